// Starts the emulators as child processes on loopback, each waited for on its
// port; each writes NAME<logSuffix>.log in logDir.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort, waitForPort } from './net.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const EMULATORS = ['dynalite', 'fauxqs', 'local-aws-sqs', 'stepfunctions-local', 'aws-ses-v2-local'];

export async function startEmulators(logDir, names = EMULATORS, { logSuffix = '' } = {}) {
  fs.mkdirSync(logDir, { recursive: true });
  const running = {};
  const stopAll = async () => {
    await Promise.all(Object.values(running).map(({ child }) => new Promise((resolve) => {
      if (child.exitCode !== null || child.signalCode !== null) return resolve();
      child.once('exit', resolve);
      child.kill('SIGTERM');
      setTimeout(() => { try { child.kill('SIGKILL'); } catch { /* gone */ } }, 3000).unref();
    })));
  };
  try {
    await Promise.all(names.map(async (name) => {
      const port = await freePort();
      const log = fs.openSync(path.join(logDir, `${name}${logSuffix}.log`), 'a');
      const child = spawn(process.execPath, [path.join(here, 'emulator-main.js'), name, String(port)], {
        stdio: ['ignore', log, log],
        env: { ...process.env, DEBUG: '' },
      });
      fs.closeSync(log);
      running[name] = { port, child };
      const exited = new Promise((_, reject) => child.once('exit', (code) => reject(new Error(`${name} exited with ${code} before listening (see ${logDir}/${name}${logSuffix}.log)`))));
      exited.catch(() => {});
      await Promise.race([waitForPort(port, { what: name }), exited]);
    }));
  } catch (e) {
    await stopAll();
    throw e;
  }
  return { ports: Object.fromEntries(Object.entries(running).map(([n, r]) => [n, r.port])), stop: stopAll };
}
