// The secrets of a run (secret keys, session tokens, private keys, secret
// values) and where they must never show up.
//
// Secrets are registered as they come into being: the test HOMEs' AWS files
// (home.js), what the fake AWS hands out or is given (fake/server.js), the
// suite's own SDK credentials (run.js) and whatever a test types
// (registerSecrets). The register is a file of the run outside its output
// (PELLMORAN_E2E_SECRETS, set by run.js, removed at the end), shared by the
// runner and the test processes. The checks name the place a secret showed
// up and its kind, never the secret.
import fs from 'node:fs';
import path from 'node:path';
import { stack } from './stack.js';

// Fields whose text values are secrets, in the AWS wire shapes, the AWS files
// and the fake's seeds.
const SECRET_FIELDS = new Map([
  ['SecretAccessKey', 'secret access key'], ['secretAccessKey', 'secret access key'], ['aws_secret_access_key', 'secret access key'],
  ['SessionToken', 'session token'], ['sessionToken', 'session token'], ['aws_session_token', 'session token'],
  ['Token', 'session token'], ['accessToken', 'access token'], ['refreshToken', 'refresh token'], ['clientSecret', 'client secret'],
  ['KeyMaterial', 'private key'], ['keyMaterial', 'private key'], ['PrivateKey', 'private key'],
  ['SecretString', 'secret value'], ['SecretBinary', 'secret value'],
]);
// Shorter texts are too common to tell a leak from a coincidence.
const MIN_LENGTH = 8;

// Every secret in a value: the text values of the secret fields, anywhere in it.
export function secretsIn(value, out = []) {
  if (Array.isArray(value)) {
    for (const v of value) secretsIn(v, out);
  } else if (value && typeof value === 'object' && !Buffer.isBuffer(value)) {
    for (const [k, v] of Object.entries(value)) {
      if (typeof v === 'string' && SECRET_FIELDS.has(k)) out.push({ kind: SECRET_FIELDS.get(k), value: v });
      else secretsIn(v, out);
    }
  }
  return out;
}

const XML_ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };
const unescapeXml = (t) => t.replace(/&(lt|gt|amp|quot|apos|#\d+|#x[0-9a-f]+);/gi, (m, e) =>
  XML_ENTITIES[e] ?? String.fromCodePoint(e[1].toLowerCase() === 'x' ? parseInt(e.slice(2), 16) : Number(e.slice(1))));

// Every secret in a request's or an answer's text as it crossed the wire: a
// JSON document, an XML answer or a form body (what passes to and from moto).
export function secretsInText(text) {
  const t = text.trim();
  if (t.startsWith('{') || t.startsWith('[')) {
    try { return secretsIn(JSON.parse(t)); } catch { /* not JSON after all */ }
  }
  const out = [];
  if (t.startsWith('<')) {
    for (const m of t.matchAll(/<([A-Za-z]+)>([^<]*)<\/\1>/g)) {
      const name = m[1][0].toUpperCase() + m[1].slice(1);
      if (SECRET_FIELDS.has(m[1]) || SECRET_FIELDS.has(name)) out.push({ kind: SECRET_FIELDS.get(m[1]) ?? SECRET_FIELDS.get(name), value: unescapeXml(m[2]) });
    }
    return out;
  }
  if (/^[\w.%-]+=/.test(t)) {
    for (const [k, v] of new URLSearchParams(t)) {
      const last = k.split('.').pop();
      if (SECRET_FIELDS.has(last)) out.push({ kind: SECRET_FIELDS.get(last), value: v });
    }
  }
  return out;
}

// Adds secrets to the run's register: texts, or { kind, value }.
export function registerSecrets(secrets, kind = 'secret') {
  const file = process.env.PELLMORAN_E2E_SECRETS;
  if (!file) return;
  const lines = [];
  for (const s of secrets) {
    const entry = typeof s === 'string' ? { kind, value: s } : s;
    if (typeof entry.value !== 'string' || entry.value.length < MIN_LENGTH) continue;
    lines.push(`${entry.kind.replace(/\s/g, '_')} ${Buffer.from(entry.value, 'utf8').toString('base64')}\n`);
  }
  if (lines.length) fs.appendFileSync(file, lines.join(''), { mode: 0o600 });
}

// The register so far: [{ kind, value }], each secret once.
export function runSecrets() {
  const file = process.env.PELLMORAN_E2E_SECRETS;
  if (!file || !fs.existsSync(file)) return [];
  const seen = new Map();
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const [kind, b64] = line.split(' ');
    if (!b64) continue;
    const value = Buffer.from(b64, 'base64').toString('utf8');
    if (!seen.has(value)) seen.set(value, kind.replace(/_/g, ' '));
  }
  return [...seen].map(([value, kind]) => ({ kind, value }));
}

// The forms in which a secret may be written down: as it is, URL-encoded,
// JSON-escaped, and for a key of several lines each of its lines.
function needles(secret) {
  const forms = new Set([secret, encodeURIComponent(secret), JSON.stringify(secret).slice(1, -1)]);
  if (secret.includes('\n')) {
    for (const line of secret.split('\n').map((l) => l.trim())) if (line.length >= 20 && !line.startsWith('-----')) forms.add(line);
  }
  // Files may hold text as UTF-8 or UTF-16 (the web view's storage).
  return [...forms].flatMap((f) => [Buffer.from(f, 'utf8'), Buffer.from(f, 'utf16le')]);
}

// The indexes of the secrets that the bytes hold.
export function secretsInBytes(bytes, secrets) {
  const found = [];
  secrets.forEach((s, i) => {
    const value = typeof s === 'string' ? s : s.value;
    if (value && needles(value).some((n) => bytes.includes(n))) found.push(i);
  });
  return found;
}

function describe(s, i) {
  return typeof s === 'string' ? `secret #${i + 1}` : `a ${s.kind} (#${i + 1})`;
}

// Every regular file below `dir`, skipping what `skip(relative path)` answers true for.
export function filesBelow(dir, skip = () => false) {
  const out = [];
  const walk = (d) => {
    let entries = [];
    try { entries = fs.readdirSync(d, { withFileTypes: true }); } catch { return; }
    for (const e of entries) {
      const full = path.join(d, e.name);
      const rel = path.relative(dir, full);
      if (skip(rel)) continue;
      if (e.isDirectory()) walk(full);
      else if (e.isFile()) out.push(full);
    }
  };
  walk(dir);
  return out;
}

// The places among `files` ([label, file]) that hold any of the secrets.
export function placesIn(files, secrets) {
  const places = [];
  for (const [label, file] of files) {
    let bytes;
    try { bytes = fs.readFileSync(file); } catch { continue; }
    for (const i of secretsInBytes(bytes, secrets)) places.push(`${describe(secrets[i], i)} in ${label}`);
  }
  return places;
}

// Names the places where any of the secrets (texts, or { kind, value }) shows
// up for one program: its output, the page's console lines and the proxy log.
export function placesHoldingSecrets(program, secrets) {
  const files = [['the program\'s output', program.logPath]];
  if (program.consoleLogPath) files.push(['the page\'s console', program.consoleLogPath]);
  const s = stack();
  if (s) files.push(['the proxy log', s.proxyLog]);
  return placesIn(files.filter(([, f]) => f && fs.existsSync(f)), secrets);
}

// The files of a test HOME that must hold no secret: all but the AWS folder
// (where the program keeps keys on purpose) and the files the test itself put there.
export function homeFilesToScan(home, ownFiles = []) {
  const own = new Set(ownFiles.map((f) => path.normalize(f)));
  return filesBelow(home, (rel) => rel === '.aws' || rel.startsWith(`.aws${path.sep}`) || own.has(path.normalize(rel)))
    .map((f) => [`the HOME file ${path.relative(home, f)}`, f]);
}

// The AWS files' secrets of a HOME, as the program left them (it saves typed keys there).
export function secretsOfAwsFiles(home) {
  const out = [];
  for (const name of ['credentials', 'config']) {
    const file = path.join(home, '.aws', name);
    if (!fs.existsSync(file)) continue;
    for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
      const m = /^\s*([A-Za-z_]+)\s*=\s*(.*?)\s*$/.exec(line);
      if (m && SECRET_FIELDS.has(m[1])) out.push({ kind: SECRET_FIELDS.get(m[1]), value: m[2] });
    }
  }
  return out;
}

// The run's findings file: places found while the suite ran (HOMEs are gone by the end).
export function findingsFile(outputDir) {
  return path.join(outputDir, 'secret-findings.log');
}

// What a run wrote into its output folder: the programs' output and console
// lines, the proxy log, the logs beside the screenshots (not the pictures), and
// the stack description. Not the emulators' own logs nor the test CAs.
export function runOutputToScan(outDir) {
  const skipped = new Set(['ca', 'untrusted-ca', 'emulators', 'secret-findings.log']);
  return filesBelow(outDir, (rel) => skipped.has(rel) || rel.endsWith('.png'))
    .map((f) => [path.relative(outDir, f), f]);
}
