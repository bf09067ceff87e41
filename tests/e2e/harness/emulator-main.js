// Runs one emulator on 127.0.0.1:<port> in this process: node emulator-main.js NAME PORT
// Every listening socket of this process is forced onto loopback, since some
// emulators listen on all interfaces by themselves.
import net from 'node:net';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const [name, portText] = process.argv.slice(2);
const port = Number(portText);

const originalListen = net.Server.prototype.listen;
net.Server.prototype.listen = function listenOnLoopback(...args) {
  if (args[0] !== null && typeof args[0] === 'object') {
    args[0] = { ...args[0], host: '127.0.0.1' };
  } else if (typeof args[0] === 'number' || typeof args[0] === 'string') {
    const rest = args.slice(1).filter((a) => typeof a === 'function' || typeof a === 'number');
    const cb = rest.find((a) => typeof a === 'function');
    const backlog = rest.find((a) => typeof a === 'number');
    args = [{ port: Number(args[0]), host: '127.0.0.1', ...(backlog ? { backlog } : {}) }, ...(cb ? [cb] : [])];
  }
  return originalListen.apply(this, args);
};

const starters = {
  async dynalite() {
    const dynalite = require('dynalite');
    const server = dynalite({ createTableMs: 0, deleteTableMs: 0, updateTableMs: 0 });
    await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  },
  async fauxqs() {
    const { buildApp } = await import('fauxqs');
    const app = buildApp({ logger: false, host: 'amazonaws.com' });
    await app.listen({ port, host: '127.0.0.1' });
  },
  async 'local-aws-sqs'() {
    const { createRequestHandler } = require('local-aws-sqs');
    const http = await import('node:http');
    // Queue URLs name the placeholder host; the proxy writes the real https host into answers.
    const { requestHandler } = createRequestHandler({ port: 80, hostname: 'sqs.emulator.invalid', emulateQueueCreationLifecycle: false, validateDlqDestination: true });
    await new Promise((resolve) => http.createServer(requestHandler).listen(port, '127.0.0.1', resolve));
  },
  async 'stepfunctions-local'() {
    const sfn = require('stepfunctions-local');
    sfn.start({ port, region: 'us-east-1' });
  },
  async 'aws-ses-v2-local'() {
    const mod = require('aws-ses-v2-local');
    await mod.default({ host: '127.0.0.1', port });
  },
};

if (!starters[name]) {
  console.error(`unknown emulator ${name}`);
  process.exit(2);
}
process.on('SIGTERM', () => process.exit(0));
starters[name]().then(() => console.log(`${name} listening on 127.0.0.1:${port}`), (e) => {
  console.error(`${name} failed to start:`, e);
  process.exit(1);
});
