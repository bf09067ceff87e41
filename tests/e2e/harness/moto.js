// moto, the AWS emulator of the Python ecosystem: one server per lane on
// 127.0.0.1 (moto_server serves every service on one port and picks the
// service from the Host header and the signature's scope). It keeps everything
// in memory; reset() empties it between test files.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

// What moto is told at start: no built-in images (and the ~1,200 snapshots
// behind them, which it would list as the account's own) but the one of
// moto-images.json, an arm64 image of Amazon's (seed.js ARM64_IMAGE: moto makes
// every instance x86_64 unless its image says otherwise, and an image made from
// an instance takes the instance's architecture); AWS managed IAM policies
// loaded, as an account has them.
const MOTO_ENV = {
  MOTO_EC2_LOAD_DEFAULT_AMIS: 'false',
  MOTO_AMIS_PATH: path.join(path.dirname(fileURLToPath(import.meta.url)), 'moto-images.json'),
  MOTO_IAM_LOAD_MANAGED_POLICIES: 'true',
};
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
// moto binds a port the system picks (-p 0) and names it in its first lines
// ("Running on http://127.0.0.1:PORT"): no other process can take it between a
// choice and the bind. Its output goes on into logFile for as long as it runs.
export async function startMoto(logFile, { timeoutMs = 60000 } = {}) {
  const log = fs.createWriteStream(logFile, { flags: 'a' });
  const child = spawn('moto_server', ['-H', '127.0.0.1', '-p', '0'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...MOTO_ENV, PYTHONUNBUFFERED: '1' },
  });
  let exited = null;
  let spawnError = null;
  let port = null;
  let head = '';
  const gone = new Promise((resolve) => child.once('close', (code, sig) => { exited = code ?? sig; log.end(); resolve(); }));
  child.once('error', (e) => { spawnError = e; });
  for (const stream of [child.stdout, child.stderr]) {
    stream.on('data', (chunk) => {
      log.write(chunk);
      if (port !== null) return;
      head += chunk.toString('utf8');
      const m = /Running on http:\/\/127\.0\.0\.1:(\d+)/.exec(head);
      if (m) port = Number(m[1]);
      else if (head.length > 65536) head = head.slice(-4096);
    });
  }
  const stop = async () => {
    if (exited !== null || spawnError) return;
    child.kill('SIGTERM');
    const timer = setTimeout(() => { try { child.kill('SIGKILL'); } catch { /* gone */ } }, 3000);
    await gone;
    clearTimeout(timer);
  };
  const deadline = Date.now() + timeoutMs;
  while (port === null || !(await answers(`http://127.0.0.1:${port}/moto-api/`))) {
    if (spawnError) throw new Error(spawnError.code === 'ENOENT' ? MISSING : `could not start moto_server: ${spawnError.message}`);
    if (exited !== null) throw new Error(`moto_server exited with ${exited} before it answered (see ${logFile})`);
    if (Date.now() > deadline) { await stop(); throw new Error(`moto_server did not answer${port ? ` on port ${port}` : ''} within ${timeoutMs} ms (see ${logFile})`); }
    await sleep(100);
  }
  const url = `http://127.0.0.1:${port}`;
  const reset = async () => {
    const res = await fetch(`${url}/moto-api/reset`, { method: 'POST' });
    if (!res.ok) throw new Error(`moto reset: ${res.status}`);
  };
  return { port, url, reset, stop };
}
