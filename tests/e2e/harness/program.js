// Launches the real executable under WebKitWebDriver (one driver per program)
// with a temporary HOME, and offers what tests do with it: calls through the
// page bridge, the X window's title, screenshots, stopping everything.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder, Capabilities } from 'selenium-webdriver';
import { makeHome, reuseHome } from './home.js';
import { freePort, waitForPort } from './net.js';
import { childrenOf } from './procs.js';
import { findingsFile, homeFilesToScan, placesIn, registerSecrets, runSecrets, secretsOfAwsFiles } from './secrets.js';
import { stack } from './stack.js';

// X tools never get to hang a test.
const run = (file, args) => promisify(execFile)(file, args, { timeout: 10000 });
const e2eRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const repoRoot = path.resolve(e2eRoot, '..', '..');
// The run's folder (set by the runner), else output/ itself.
export const outputDir = process.env.PELLMORAN_E2E_OUTPUT || path.join(e2eRoot, 'output');

export const BINARY = process.env.PELLMORAN_BINARY || path.join(repoRoot, 'build-native', 'pellmoran-aws');
export const BROWSER_NAME = 'pellmoran-aws';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const safeName = (s) => s.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 80);

// The page's console lines, kept for the secret scan: a recorder in the page
// (installed after every load the harness sees; lines of a load before it are
// not seen) that the harness empties into programs/<name>.console.log.
const CONSOLE_RECORDER = `
  if (!window.__e2eConsole) {
    const lines = window.__e2eConsole = [];
    const text = (a) => {
      try {
        if (typeof a === 'string') return a;
        if (a instanceof Error) return String(a.stack || a);
        return JSON.stringify(a) ?? String(a);
      } catch { return String(a); }
    };
    for (const level of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
      const original = console[level];
      console[level] = function (...args) { lines.push(level + ': ' + args.map(text).join(' ')); return original.apply(this, args); };
    }
    addEventListener('error', (e) => lines.push('uncaught: ' + text(e.error ?? e.message)));
    addEventListener('unhandledrejection', (e) => lines.push('unhandled rejection: ' + text(e.reason)));
  }`;
const TAKE_CONSOLE = `const taken = window.__e2eConsole ? window.__e2eConsole.splice(0) : []; ${CONSOLE_RECORDER}; return taken;`;
// What the page's Content-Security-Policy refused, as the engine says it on the
// program's output (the program writes the page's console there under
// automation, load-time lines included): the lines since the last look, as
// the error of the test that saw them.
function policyRefusals(program) {
  let bytes;
  try { bytes = fs.readFileSync(program.logPath); } catch { return []; }
  const fresh = bytes.subarray(program.policyChecked).toString('utf8');
  program.policyChecked = bytes.length;
  const refused = fresh.split('\n').filter((l) => /CONSOLE SECURITY \w+ .*Content Security Policy/.test(l));
  return refused.length ? new Error(`the page's Content-Security-Policy refused:\n${refused.join('\n')}`) : null;
}

// Programs still running when a test file ends (a test that forgot stop()) must
// neither keep the file's process alive nor outlive it.
const running = new Set();
process.on('exit', () => {
  for (const pid of running) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
});

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch { return false; }
}

// The environment the driver (and so the program) gets: built from nothing so
// that no AWS_*, SSL_* or proxy setting of the machine leaks into the program.
function programEnv({ home, runtimeDir }, extra) {
  const s = stack();
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_RUNTIME_DIR: runtimeDir,
    LANG: 'C.UTF-8',
    PELLMORAN_AUTOMATION: '1',
    // GLib's settings from a file of the HOME (there is no D-Bus session for dconf).
    GSETTINGS_BACKEND: 'keyfile',
  };
  for (const k of ['DISPLAY', 'XAUTHORITY']) if (process.env[k]) env[k] = process.env[k];
  if (s) {
    env.HTTPS_PROXY = s.proxyUrl;
    env.https_proxy = s.proxyUrl;
  }
  for (const [k, v] of Object.entries(extra ?? {})) {
    if (v === undefined || v === null) delete env[k]; else env[k] = v;
  }
  return env;
}

// opts: { name, aws: { config, credentials }, env, files: { 'relative/path': text or (home) => text },
//   keepHome: stop() leaves the HOME in place, home: the HOME of an earlier program to start in again
//   (a restart: its AWS files and local storage stay; it is removed on stop() unless keepHome),
//   binary: another executable to start (a copy without the web-process module, say) }
export async function launchProgram(opts = {}) {
  const binary = opts.binary ?? BINARY;
  if (!fs.existsSync(binary)) throw new Error(`the executable ${binary} is missing: build it first (cmake --build build-native)`);
  const name = safeName(opts.name ?? 'program');
  const logDir = path.join(outputDir, 'programs');
  fs.mkdirSync(logDir, { recursive: true });
  const logPath = path.join(logDir, `${name}.log`);
  const consoleLogPath = path.join(logDir, `${name}.console.log`);
  const home = opts.home ? reuseHome(opts.home) : makeHome(opts.aws, opts.files);
  const port = await freePort();
  const log = fs.openSync(logPath, 'a');
  // The program inherits the driver's standard output and error: both land in logPath.
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    stdio: ['ignore', log, log],
    env: programEnv(home, opts.env),
  });
  fs.closeSync(log);
  driverProcess.unref();
  running.add(driverProcess.pid);
  const driverExit = new Promise((resolve) => driverProcess.once('exit', resolve));

  let driver;
  const program = {
    name, home: home.home, logPath, consoleLogPath, driverProcess, policyChecked: fs.statSync(logPath).size,
    get driver() { return driver; },
    pid: undefined,
    async stop() { await stopAll(); },
  };
  const stopAll = async () => {
    const pids = program.pid ? [program.pid] : childrenOf(driverProcess.pid);
    let refused;
    if (driver) await program.takeConsole?.().catch((e) => { refused = e; });
    if (driver) {
      await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
    }
    if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
      driverProcess.kill('SIGTERM');
      await Promise.race([driverExit, sleep(3000)]);
      if (driverProcess.exitCode === null && driverProcess.signalCode === null) driverProcess.kill('SIGKILL');
    }
    for (const pid of pids) if (alive(pid)) { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
    running.delete(driverProcess.pid);
    for (const pid of pids) running.delete(pid);
    scanHome();
    if (!opts.keepHome) home.remove();
    refused ??= policyRefusals(program);  // written as the program ended
    if (refused) throw refused;
  };
  // The files the program left in its HOME (all but the AWS files) hold no secret
  // of the run; keys it saved into the AWS files are secrets of the run from now on.
  const scanHome = () => {
    try {
      const saved = secretsOfAwsFiles(home.home);
      registerSecrets(saved);
      const places = placesIn(homeFilesToScan(home.home, home.ownFiles), [...runSecrets(), ...saved]);
      if (places.length) fs.appendFileSync(findingsFile(outputDir), places.map((p) => `${name}: ${p}\n`).join(''));
    } catch (e) {
      fs.appendFileSync(findingsFile(outputDir), `${name}: the HOME could not be scanned: ${e.message}\n`);
    }
  };

  try {
    const exitedEarly = driverExit.then((c) => { throw new Error(`WebKitWebDriver exited with ${c} (see ${logPath})`); });
    exitedEarly.catch(() => {}); // its normal exit at stop() is no failure
    await Promise.race([waitForPort(port, { what: 'WebKitWebDriver' }), exitedEarly]);
    const caps = new Capabilities({
      browserName: BROWSER_NAME,
      'webkitgtk:browserOptions': { binary, args: [] },
      // A prompt the page opens stays open until the test answers it: a command
      // that meets it fails instead of dismissing it.
      unhandledPromptBehavior: 'ignore',
    });
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    for (let i = 0; i < 50 && !program.pid; i++) {
      program.pid = childrenOf(driverProcess.pid).find((pid) => {
        try { return fs.readlinkSync(`/proc/${pid}/exe`) === fs.realpathSync(binary); } catch { return false; }
      });
      if (!program.pid) await sleep(100);
    }
    if (program.pid) running.add(program.pid);
    await driver.manage().setTimeouts({ script: 30000, pageLoad: 30000 });
    // A full load drops the page's console recorder: keep what it has, load, record again.
    const get = driver.get.bind(driver);
    driver.get = async (url) => {
      await program.takeConsole();
      await get(url);
      await program.takeConsole();
    };
  } catch (e) {
    await stopAll();
    throw e;
  }
  Object.assign(program, helpers(program));
  await program.takeConsole().catch(async (e) => { await stopAll().catch(() => {}); throw e; });
  return program;
}

function helpers(program) {
  return {
    // Moves the page's console lines so far to programs/<name>.console.log.
    async takeConsole() {
      try {
        const lines = await program.driver.executeScript(TAKE_CONSOLE);
        if (lines?.length) fs.appendFileSync(program.consoleLogPath, lines.map((l) => `${l}\n`).join(''));
      } catch { /* an open prompt, or a page that is loading: taken next time */ }
      // The test that saw the page's policy refuse something fails with the engine's words.
      const refused = policyRefusals(program);
      if (refused) throw refused;
    },
    // A call through the page bridge: { value } or { error } (the rejection text).
    async invoke(command, args) {
      return program.driver.executeAsyncScript(`
        const [command, args, done] = arguments;
        const toPlain = (v) => v instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(v)) }
          : ArrayBuffer.isView(v) ? { bytes: Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength)) } : { value: v };
        try {
          window.__SHELL__.invoke(command, args).then((v) => done(toPlain(v)), (e) => done({ error: String(e), errorType: typeof e }));
        } catch (e) {
          done({ error: 'threw: ' + String(e), errorType: 'exception' });
        }`, command, args === undefined ? undefined : args);
    },
    // The X window of the program (the first one its process maps).
    async windowId() {
      for (let i = 0; i < 50; i++) {
        try {
          const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(program.pid)]);
          const ids = stdout.trim().split(/\s+/).filter(Boolean);
          if (ids.length) return ids[0];
        } catch { /* not mapped yet */ }
        await sleep(100);
      }
      throw new Error(`no visible X window of process ${program.pid}`);
    },
    async windowTitle() {
      const id = await this.windowId();
      const { stdout } = await run('xprop', ['-id', id, '_NET_WM_NAME', 'WM_NAME']);
      const m = /_NET_WM_NAME\(UTF8_STRING\) = "(.*)"/.exec(stdout) || /WM_NAME\([A-Z_]+\) = "(.*)"/.exec(stdout);
      return m ? m[1].replace(/\\(.)/g, '$1') : null;
    },
    // Saves a screenshot of the page (the window's content) as output/screenshots/<label>.png.
    // Answers the file, or null when an open prompt of the page keeps the driver from it.
    async screenshot(label) {
      const dir = path.join(outputDir, 'screenshots');
      fs.mkdirSync(dir, { recursive: true });
      const file = path.join(dir, `${safeName(label)}.png`);
      try {
        // Let the web view paint what the DOM holds now. (A page that is navigating
        // meanwhile cannot answer: take what is shown.)
        await program.driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));')
          .catch((e) => { if (e.name === 'UnexpectedAlertOpenError') throw e; return sleep(300); });
        // The driver's screenshot waits for the web view's next update, and a page
        // drawn without compositing (the program's choice without a graphics
        // processor, as here) sends none while nothing changes: a dot of the
        // corner flickers at 1 % for a moment so that one comes.
        await program.driver.executeScript(`
          const dot = document.createElement('div');
          dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
          document.documentElement.append(dot);
          let n = 0;
          const flicker = setInterval(() => {
            dot.style.background = n++ % 2 ? 'transparent' : 'rgba(0,0,0,0.01)';
            if (n > 150) { clearInterval(flicker); dot.remove(); }
          }, 16);`).catch(() => {});
        fs.writeFileSync(file, Buffer.from(await program.driver.takeScreenshot(), 'base64'));
        await program.takeConsole();
      } catch (e) {
        if (e.name !== 'UnexpectedAlertOpenError') throw e;
        console.error(`screenshot ${label}: a prompt of the page is open`);
        return null;
      }
      return file;
    },
    async documentText() {
      return program.driver.executeScript('return document.body ? document.body.textContent : ""');
    },
    // Waits until fn() (run in the test) returns a truthy value.
    async waitFor(fn, { timeoutMs = 15000, what = 'condition' } = {}) {
      const deadline = Date.now() + timeoutMs;
      let last;
      for (let round = 1; Date.now() < deadline; round++) {
        try { last = await fn(); if (last) return last; } catch (e) { last = e; }
        if (round % 30 === 0) await program.takeConsole();
        await sleep(100);
      }
      throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    },
    async origin() {
      // URL.origin is "null" for a scheme of our own: build it from its parts.
      const u = new URL(await program.driver.getCurrentUrl());
      return `${u.protocol}//${u.host}`;
    },
  };
}
