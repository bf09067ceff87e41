// Starting a web-view program under WebKitWebDriver for a benchmark, with the
// moment of its exec written down, and reading what all its processes hold.
//
// The driver starts a small stand-in script instead of the binary; the script
// writes the wall-clock time (EPOCHREALTIME, a shell builtin: nothing is started
// for it) and execs the binary in its own place, so the program keeps the
// script's process and its time is the program's exec.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { childrenOf } from '../../tests/e2e/harness/procs.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

// Runs `script` again with `args` as the benchmark's inner part: under an X
// server of its own (xvfb-run), in a private mount namespace where the system
// certificate bundle is `caBundle` when given (so the program trusts the
// benchmark's CA), in a process group that is killed whole when it ends, is
// interrupted or takes longer than `minutes`. Answers its exit code.
export async function runInner(script, args, { env, caBundle, what, minutes }) {
  const xvfb = ['xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', process.execPath, script, ...args.map(String)];
  const mountAndRun = 'mount --bind "$0" "$1" && shift && exec "$@"';
  const cmd = caBundle ? ['sh', '-c', mountAndRun, caBundle, SYSTEM_BUNDLE, ...xvfb] : xvfb;
  const child = spawn('unshare', ['-m', '--', ...cmd], { stdio: 'inherit', env, detached: true });
  const stopChild = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } };
  const onSignal = () => { stopChild(); process.exit(1); };
  for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, onSignal);
  const code = await new Promise((resolve) => {
    const timer = setTimeout(() => { console.log(`${what}: took longer than ${minutes} minutes`); stopChild(); }, minutes * 60 * 1000);
    child.once('exit', (c) => { clearTimeout(timer); resolve(c ?? 1); });
    child.once('error', (e) => { clearTimeout(timer); console.log(`could not start: ${e.message}`); resolve(1); });
  });
  stopChild();
  for (const sig of ['SIGINT', 'SIGTERM']) process.off(sig, onSignal);
  return code;
}

export async function webviewTools(e2eRoot) {
  const load = (rel) => import(pathToFileURL(path.join(e2eRoot, rel)).href);
  const [{ makeHome }, { freePort, waitForPort }, selenium] = await Promise.all([
    load('harness/home.js'), load('harness/net.js'), load('node_modules/selenium-webdriver/index.js'),
  ]);
  return { makeHome, freePort, waitForPort, selenium };
}

function descendants(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length) {
    const p = queue.shift();
    all.push(p);
    queue.push(...childrenOf(p));
  }
  return all;
}

function commandOf(pid) {
  try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return '?'; }
}

// PSS in KiB of one process; null once it is gone.
export function pssOf(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return null;
  }
}

// PSS in KiB of a process and all its descendants, by process name.
export function pssTree(pid) {
  const by = {};
  let total = 0;
  for (const p of descendants(pid)) {
    const kib = pssOf(p);
    if (kib === null) continue;
    const name = commandOf(p);
    by[name] = (by[name] ?? 0) + kib;
    total += kib;
  }
  return { total, by };
}

// Waits until the tree's PSS stops moving (two readings 300 ms apart within
// 0.5 %), at most `limitMs`; answers the last reading.
export async function settledPss(pid, limitMs = 6000) {
  const deadline = Date.now() + limitMs;
  let last = pssTree(pid);
  while (Date.now() < deadline) {
    await sleep(300);
    const now = pssTree(pid);
    if (Math.abs(now.total - last.total) <= last.total * 0.005) return now;
    last = now;
  }
  return last;
}

// opts: { binary, browserName, env (added to a bare environment), home (makeHome result), logFile }
export async function launchStamped(tools, opts) {
  const { freePort, waitForPort, selenium } = tools;
  const { home } = opts;
  const stampFile = path.join(home.home, '.exec-time');
  const standIn = path.join(home.home, '.exec-stamped');
  fs.writeFileSync(standIn, '#!/bin/bash\nprintf %s "$EPOCHREALTIME" > "$PELLMORAN_BENCH_STAMP"\nexec "$PELLMORAN_BENCH_TARGET" "$@"\n', { mode: 0o755 });
  const env = {
    PATH: process.env.PATH,
    HOME: home.home,
    XDG_RUNTIME_DIR: home.runtimeDir,
    LANG: 'C.UTF-8',
    PELLMORAN_AUTOMATION: '1',
    PELLMORAN_BENCH_STAMP: stampFile,
    PELLMORAN_BENCH_TARGET: opts.binary,
    ...opts.env,
    // Settings of an experiment, for both programs: a JSON object of variables.
    ...JSON.parse(process.env.PELLMORAN_BENCH_EXTRA_ENV || '{}'),
  };
  for (const k of ['DISPLAY', 'XAUTHORITY']) if (process.env[k]) env[k] = process.env[k];
  const port = await freePort();
  const log = fs.openSync(opts.logFile, 'a');
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', log, log], env, detached: true });
  fs.closeSync(log);
  const driverExit = new Promise((resolve) => driverProcess.once('exit', resolve));
  let driver;
  let pid;
  const stop = async () => {
    const pids = pid ? descendants(pid) : descendants(driverProcess.pid).slice(1);
    if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(5000)]);
    try { process.kill(-driverProcess.pid, 'SIGTERM'); } catch { /* gone */ }
    await Promise.race([driverExit, sleep(3000)]);
    try { process.kill(-driverProcess.pid, 'SIGKILL'); } catch { /* gone */ }
    for (const p of pids) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
  };
  try {
    await waitForPort(port, { what: 'WebKitWebDriver' });
    const caps = new selenium.Capabilities({
      browserName: opts.browserName,
      'webkitgtk:browserOptions': { binary: standIn, args: [] },
      unhandledPromptBehavior: 'ignore',
    });
    driver = await new selenium.Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    const real = fs.realpathSync(opts.binary);
    for (let i = 0; i < 100 && !pid; i++) {
      pid = childrenOf(driverProcess.pid).find((p) => { try { return fs.readlinkSync(`/proc/${p}/exe`) === real; } catch { return false; } });
      if (!pid) await sleep(50);
    }
    if (!pid) throw new Error(`the driver started no ${opts.binary}`);
    await driver.manage().setTimeouts({ script: 120000, pageLoad: 30000 });
  } catch (e) {
    await stop();
    throw e;
  }
  const execMs = () => Number(fs.readFileSync(stampFile, 'utf8').replace(',', '.')) * 1000;
  return { driver, pid, stop, execMs };
}

// Waits (polling, which measures nothing) until the page holds the mark, then
// answers the page's own times: exec to the mark, to the first contentful
// paint, to the navigation's start and its DOMContentLoaded, and the scripts
// it had asked for by then.
export async function pageTimes(app, mark, { timeoutMs = 30000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let seen = null;
    try {
      seen = await app.driver.executeScript(`
        const m = performance.getEntriesByName(arguments[0], 'mark')[0];
        if (!m) return null;
        const nav = performance.getEntriesByType('navigation')[0];
        const fcp = performance.getEntriesByName('first-contentful-paint')[0];
        // The scripts asked for so far: the page's module preloads (the engine
        // keeps no resource timing of the program's own scheme).
        const early = [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => new URL(l.href, location.href).pathname);
        return { origin: performance.timeOrigin, mark: m.startTime, fcp: fcp ? fcp.startTime : null,
          domContentLoaded: nav ? nav.domContentLoadedEventEnd : null, early };`, mark);
    } catch { /* the page is still loading */ }
    if (seen) {
      const exec = app.execMs();
      const since = (t) => (t === null ? null : seen.origin + t - exec);
      return {
        toMark: since(seen.mark), toFcp: since(seen.fcp), toNavigation: seen.origin - exec,
        navToMark: seen.mark, toDomContentLoaded: since(seen.domContentLoaded), early: seen.early,
      };
    }
    if (Date.now() > deadline) throw new Error(`the page set no mark "${mark}" within ${timeoutMs} ms`);
    await sleep(50);
  }
}

// Where a process's PSS lies, by mapping (file, [heap], anonymous, ...), in KiB.
export function pssByMapping(pid) {
  const by = {};
  let current = '';
  try {
    for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
      const head = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/.exec(line);
      if (head) { current = head[1] || '[anonymous]'; continue; }
      const m = /^Pss:\s+(\d+) kB/.exec(line);
      if (m) by[current] = (by[current] ?? 0) + Number(m[1]);
    }
  } catch { /* gone */ }
  return by;
}

export function processTree(pid) {
  return descendants(pid).map((p) => ({ pid: p, name: commandOf(p) }));
}
