// Instances of the executable found by their environment, e.g. the detached
// window that Fork starts (it is no child of the driver, so nothing else stops it).
import fs from 'node:fs';
import { BINARY } from './program.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function environOf(pid) {
  return Object.fromEntries(fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').filter(Boolean)
    .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]));
}

// Running processes of our executable whose environment passes `match(env)`: [{ pid, env }].
export function instancesWhere(match) {
  const exe = fs.realpathSync(BINARY);
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (fs.readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      const env = environOf(entry);
      if (match(env)) found.push({ pid: Number(entry), env });
    } catch { /* ended meanwhile, or not ours */ }
  }
  return found;
}

export async function waitForInstance(match, { timeoutMs = 10000, what = 'an instance' } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const [found] = instancesWhere(match);
    if (found) return found;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Ends an instance and waits until it is gone (or only a zombie is left of it).
export async function endInstance(pid, timeoutMs = 5000) {
  const state = () => { try { return /\) (\S)/.exec(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))[1]; } catch { return null; } };
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline && state() !== null && state() !== 'Z') await sleep(100);
  if (state() !== null && state() !== 'Z') { try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ } }
}
