// moto, the AWS emulator of the Python ecosystem: one server per lane on
// 127.0.0.1 and a free port (moto_server serves every service on one port and
// picks the service from the Host header and the signature's scope). It keeps
// everything in memory; reset() empties it between test files.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { freePort } from './net.js';

// What moto is told at start: no built-in images (and the ~1,200 snapshots
// behind them, which it would list as the account's own); AWS managed IAM
// policies loaded, as an account has them.
const MOTO_ENV = { MOTO_EC2_LOAD_DEFAULT_AMIS: 'false', MOTO_IAM_LOAD_MANAGED_POLICIES: 'true' };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const MISSING = "moto is not installed: scripts/install-deps.sh installs it (pip install 'moto[server]')";

// The installed moto's version, or null when there is none.
export async function motoVersion() {
  try {
    const { stdout } = await promisify(execFile)('python3', ['-c', 'import moto; print(moto.__version__)'], { timeout: 20000 });
    return stdout.trim() || null;
  } catch {
    return null;
  }
}

async function answers(url) {
  try { return (await fetch(url, { signal: AbortSignal.timeout(2000) })).ok; } catch { return false; }
}

// Starts moto_server and waits until it answers. Answers { port, url, reset(), stop() }.
export async function startMoto(logFile, { timeoutMs = 60000 } = {}) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const log = fs.openSync(logFile, 'a');
  const child = spawn('moto_server', ['-H', '127.0.0.1', '-p', String(port)], {
    stdio: ['ignore', log, log],
    env: { ...process.env, ...MOTO_ENV, PYTHONUNBUFFERED: '1' },
  });
  fs.closeSync(log);
  let exited = null;
  const gone = new Promise((resolve) => child.once('exit', (code, sig) => { exited = code ?? sig; resolve(); }));
  const stop = async () => {
    if (exited !== null) return;
    child.kill('SIGTERM');
    const timer = setTimeout(() => { try { child.kill('SIGKILL'); } catch { /* gone */ } }, 3000);
    await gone;
    clearTimeout(timer);
  };
  let spawnError = null;
  child.once('error', (e) => { spawnError = e; });
  const deadline = Date.now() + timeoutMs;
  while (!(await answers(`${url}/moto-api/`))) {
    if (spawnError) throw new Error(spawnError.code === 'ENOENT' ? MISSING : `could not start moto_server: ${spawnError.message}`);
    if (exited !== null) throw new Error(`moto_server exited with ${exited} before it answered (see ${logFile})`);
    if (Date.now() > deadline) { await stop(); throw new Error(`moto_server did not answer on ${url} within ${timeoutMs} ms (see ${logFile})`); }
    await sleep(100);
  }
  const reset = async () => {
    const res = await fetch(`${url}/moto-api/reset`, { method: 'POST' });
    if (!res.ok) throw new Error(`moto reset: ${res.status}`);
  };
  return { port, url, reset, stop };
}
