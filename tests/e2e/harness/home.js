// A temporary HOME for one program, with the .aws folder the test describes.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { registerSecrets, secretsOfAwsFiles } from './secrets.js';

// What the test put into a HOME itself, kept beside it for a restart in the same HOME.
const OWN_FILES = '.e2e-own-files.json';

// GLib's settings as its "keyfile" backend keeps them (GSETTINGS_BACKEND=keyfile).
export const GTK_SETTINGS = '.config/glib-2.0/settings/keyfile';

// ini: { sectionHeader: { key: value } } or a string written as it is.
export function iniText(ini) {
  if (typeof ini === 'string') return ini;
  return Object.entries(ini).map(([header, keys]) => `[${header}]\n${Object.entries(keys).map(([k, v]) => `${k} = ${v}\n`).join('')}`).join('\n');
}

// files: { 'relative/path': content } written into the HOME as well.
export function makeHome({ config, credentials } = {}, files = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-home-'));
  for (const [rel, content] of Object.entries(files)) {
    const file = path.join(home, rel);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof content === 'function' ? content(home) : content, { mode: 0o755 });
  }
  if (config !== undefined || credentials !== undefined) {
    const aws = path.join(home, '.aws');
    fs.mkdirSync(aws);
    if (config !== undefined) fs.writeFileSync(path.join(aws, 'config'), iniText(config));
    if (credentials !== undefined) fs.writeFileSync(path.join(aws, 'credentials'), iniText(credentials));
  }
  // The keys of the AWS files are secrets of the run: the secret scan looks for them.
  registerSecrets(secretsOfAwsFiles(home));
  const runtime = path.join(home, '.runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  // GTK's settings, kept in a file of the HOME (see programEnv): the file
  // chooser opens in the folder the program started in, not in its "Recent"
  // view, where a path typed into its location field takes a second Return.
  fs.mkdirSync(path.dirname(path.join(home, GTK_SETTINGS)), { recursive: true });
  fs.writeFileSync(path.join(home, GTK_SETTINGS), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  // ownFiles: what the test put into the HOME itself (the secret scan leaves them out).
  const ownFiles = [...Object.keys(files), OWN_FILES, GTK_SETTINGS];
  fs.writeFileSync(path.join(home, OWN_FILES), JSON.stringify(ownFiles));
  return { home, runtimeDir: runtime, ownFiles, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

// The HOME of an earlier program, to start another one in it.
export function reuseHome(home) {
  const runtime = path.join(home, '.runtime');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  let ownFiles = [OWN_FILES];
  try { ownFiles = JSON.parse(fs.readFileSync(path.join(home, OWN_FILES), 'utf8')); } catch { /* a HOME made elsewhere */ }
  return { home, runtimeDir: runtime, ownFiles, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}
