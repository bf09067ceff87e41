// Reads one large HTTP body from a local HTTPS server three ways and prints the
// times: libcurl alone, the outgoing-HTTP facility called natively
// (bench_http_body --url), and the page of the real executable calling
// shellFetch (web/core/shell/http.ts, bundled as it is and put into the page)
// over the command bridge. The page's time is compared with libcurl alone.
//
//   node bench/page_http_body.mjs [MiB] [rounds]          (default: 64 MiB, 10 rounds)
//
// The server presents a certificate of a host on the HTTP allow-list
// (*.amazonaws.com) signed by a CA made for this run; the program reaches it
// through HTTPS_PROXY (a plain CONNECT tunnel to the server). Like the
// end-to-end suite, it runs the program under Xvfb and WebKitWebDriver in a
// private mount namespace where the system bundle also trusts that CA (root).
// Its logs go to a temporary folder (PELLMORAN_BENCH_OUTPUT names another).
// It never fails on a slow result: it prints. When a tool it needs is missing
// it prints "skipped" and why, and exits 0.
//
// Environment: PELLMORAN_BINARY (default build-native/pellmoran-aws),
// PELLMORAN_BENCH_HTTP (default bench/bench_http_body beside the binary).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { runInner } from './lib/webview.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const e2e = path.join(repo, 'tests', 'e2e');
const HOST = 'pellmoran-bench.s3.us-east-1.amazonaws.com';
const binary = process.env.PELLMORAN_BINARY || path.join(repo, 'build-native', 'pellmoran-aws');
const nativeBench = process.env.PELLMORAN_BENCH_HTTP || path.join(path.dirname(binary), 'bench', 'bench_http_body');

const mib = Number(process.argv[2] ?? 64);
const rounds = Number(process.argv[3] ?? 10);

function skip(why) {
  console.log(`page HTTP body benchmark: skipped (${why})`);
  process.exit(0);
}

function have(tool) {
  return spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;
}

// --- inside the namespace, under Xvfb ----------------------------------------

// One round of libcurl alone and of the facility, natively, on the same server:
// { dropped, kept, facility } in ms, or null when the tool is missing or fails.
function nativeRound(url) {
  const r = spawnSync(nativeBench, ['--url', url, '1'], { encoding: 'utf8', env: process.env, timeout: 300000 });
  if (r.status !== 0) {
    console.log(`bench_http_body failed: ${r.stderr || r.status}`);
    return null;
  }
  const kept = /body kept in memory[\s\S]*?libcurl alone:\s+([\d.]+) ms[\s\S]*?facility \(fetch_read_body\):\s+([\d.]+) ms/.exec(r.stdout);
  const dropped = /body dropped[\s\S]*?libcurl alone:\s+([\d.]+) ms/.exec(r.stdout);
  if (!kept || !dropped) return null;
  return { kept: Number(kept[1]), facility: Number(kept[2]), dropped: Number(dropped[1]) };
}

async function inner() {
  const url = process.env.PELLMORAN_BENCH_URL;
  const size = Number(process.env.PELLMORAN_BENCH_SIZE);
  const { describe, ratio } = await import(pathToFileURL(path.join(here, 'lib', 'stats.mjs')).href);
  const haveNative = fs.existsSync(nativeBench);
  if (!haveNative) console.log(`libcurl alone and the native facility: skipped (${nativeBench} is missing)`);

  // The page: shellFetch as the interface bundles it.
  const esbuild = await import(pathToFileURL(path.join(repo, 'node_modules', 'esbuild', 'lib', 'main.js')).href);
  const bundled = await esbuild.build({
    entryPoints: [path.join(repo, 'web', 'core', 'shell', 'http.ts')],
    bundle: true, format: 'iife', globalName: '__benchHttp', write: false, target: 'es2022', logLevel: 'silent',
  });
  const shellFetchScript = bundled.outputFiles[0].text;

  const { launchProgram } = await import(pathToFileURL(path.join(e2e, 'harness', 'program.js')).href);
  const proxy = process.env.PELLMORAN_BENCH_PROXY;
  const app = await launchProgram({ name: 'bench-page-http-body', env: { HTTPS_PROXY: proxy, https_proxy: proxy } });
  const page = [], kept = [], dropped = [], facility = [];
  let trip = -1;
  try {
    await app.waitFor(async () => app.driver.executeScript('return !!window.__SHELL__'), { what: 'the page bridge' });
    await app.driver.manage().setTimeouts({ script: 300000 });
    await app.driver.executeScript(shellFetchScript + '\nwindow.__benchHttp = __benchHttp;');
    // One to warm up, then the rounds: the native ones and the page's in turn.
    for (let i = 0; i <= rounds; i++) {
      const native = haveNative && i > 0 ? nativeRound(url) : null;
      const r = await app.driver.executeAsyncScript(`
        const [url, done] = arguments;
        const t0 = performance.now();
        window.__benchHttp.shellFetch('GET', url, [], null).then((res) => {
          const ms = performance.now() - t0;
          const b = res.body;
          let sample = 0;
          for (let i = 0; i < b.length; i += 65521) sample = (sample * 31 + b[i]) >>> 0;
          done({ ms, status: res.status, length: b.length, sample });
        }, (e) => done({ error: String(e) }));`, url);
      if (r.error) throw new Error(`shellFetch failed: ${r.error}`);
      if (r.status !== 200 || r.length !== size) throw new Error(`shellFetch answered ${r.status} with ${r.length} bytes, not ${size}`);
      if (r.sample !== Number(process.env.PELLMORAN_BENCH_SAMPLE)) throw new Error('shellFetch answered other bytes than the server sent');
      if (i === 0) continue;
      page.push(r.ms);
      kept.push(native?.kept ?? NaN);
      dropped.push(native?.dropped ?? NaN);
      facility.push(native?.facility ?? NaN);
    }
    // What one call costs on its own: a small command, many times over.
    const calls = 200;
    trip = await app.driver.executeAsyncScript(`
      const [n, done] = arguments;
      const t0 = performance.now();
      (async () => { for (let i = 0; i < n; i++) await window.__SHELL__.invoke('plugin:app|version', {}); })()
        .then(() => done((performance.now() - t0) / n), (e) => done(-1));`, calls);
  } finally {
    await app.stop();
  }
  const lines = [];
  if (haveNative) {
    lines.push(` libcurl alone (256 KiB buffers), body kept:    ${describe(kept, 'ms', 1)}`);
    lines.push(` libcurl alone, body dropped:                   ${describe(dropped, 'ms', 1)}`);
    lines.push(` the facility called natively, body kept:      ${describe(facility, 'ms', 1)}`);
  }
  lines.push(` by the page (shellFetch over the command bridge, body kept): ${describe(page, 'ms', 1)}`);
  if (haveNative) {
    lines.push(`  ratio to libcurl alone, body kept:     ${ratio(page, kept)} (goal: below 2)`);
    lines.push(`  ratio to libcurl alone, body dropped:  ${ratio(page, dropped)}`);
    lines.push(`  ratio to the native facility:          ${ratio(page, facility)}`);
  }
  if (trip > 0) lines.push(` one small call by the page (plugin:app|version): ${trip.toFixed(2)} ms`);
  console.log(lines.join('\n'));
}

// --- outside: the CA, the server, the tunnel, then the namespace --------------

async function outer() {
  if (!(mib > 0) || !(rounds > 0)) skip('usage: node bench/page_http_body.mjs [MiB] [rounds]');
  if (process.getuid?.() !== 0) skip('needs root for the private mount namespace');
  for (const tool of ['xvfb-run', 'WebKitWebDriver', 'unshare']) if (!have(tool)) skip(`${tool} is not installed`);
  if (!fs.existsSync(binary)) skip(`${binary} is missing: build the program first`);
  if (!fs.existsSync(path.join(e2e, 'node_modules', 'selenium-webdriver'))) skip('tests/e2e/node_modules is missing: npm ci in tests/e2e');
  if (!fs.existsSync(path.join(repo, 'node_modules', 'esbuild'))) skip('node_modules is missing: npm ci');

  const { createCa, createHostCertificates } = await import(pathToFileURL(path.join(e2e, 'harness', 'ca.js')).href);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-bench-'));
  const ca = createCa(dir);
  const cert = createHostCertificates(ca)(HOST);

  const size = Math.round(mib * 1024 * 1024);
  const body = Buffer.alloc(size);
  for (let i = 0; i < size; i++) body[i] = (i * 7 + (i >>> 13)) & 0xff;
  let sample = 0;
  for (let i = 0; i < size; i += 65521) sample = (sample * 31 + body[i]) >>> 0;

  const server = https.createServer({ ...cert }, (req, res) => {
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(size) });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  // A plain tunnel: CONNECT to the one host, piped to the server.
  const tunnel = http.createServer((req, res) => res.writeHead(403).end());
  tunnel.on('connect', (req, socket, head) => {
    socket.on('error', () => {});
    if (req.url !== `${HOST}:443`) {
      socket.end('HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n');
      return;
    }
    const up = net.connect(server.address().port, '127.0.0.1', () => {
      socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      if (head?.length) up.write(head);
      socket.pipe(up).pipe(socket);
    });
    up.on('error', () => socket.destroy());
  });
  await new Promise((r) => tunnel.listen(0, '127.0.0.1', r));
  const sockets = new Set();
  for (const s of [server, tunnel]) s.on('connection', (c) => { sockets.add(c); c.on('close', () => sockets.delete(c)); });

  const env = { ...process.env };
  for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE', 'PELLMORAN_E2E_STACK']) delete env[k];
  // The program's log goes to a folder of this run (PELLMORAN_BENCH_OUTPUT to keep it elsewhere).
  const logDir = process.env.PELLMORAN_BENCH_OUTPUT || path.join(dir, 'output');
  fs.mkdirSync(logDir, { recursive: true });
  Object.assign(env, {
    PELLMORAN_E2E_OUTPUT: logDir,
    TMPDIR: dir,
    PELLMORAN_BENCH_INNER: '1',
    PELLMORAN_BENCH_URL: `https://${HOST}/body`,
    PELLMORAN_BENCH_SIZE: String(size),
    PELLMORAN_BENCH_SAMPLE: String(sample),
    PELLMORAN_BENCH_PROXY: `http://127.0.0.1:${tunnel.address().port}`,
    https_proxy: `http://127.0.0.1:${tunnel.address().port}`,
  });
  console.log(`page HTTP body benchmark: ${mib} MiB from a local HTTPS server, ${rounds} rounds, the native reads and the page's in turn`);
  const code = await runInner(fileURLToPath(import.meta.url), [mib, rounds], { env, caBundle: ca.bundlePath, what: 'page HTTP body benchmark', minutes: 10 });
  for (const c of sockets) c.destroy();
  server.close();
  tunnel.close();
  if (code !== 0) {
    console.log(`page HTTP body benchmark: did not finish (exit ${code}); the program's log is in ${logDir}`);
    for (const f of fs.readdirSync(dir)) if (path.join(dir, f) !== logDir) fs.rmSync(path.join(dir, f), { recursive: true, force: true });
  } else {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.exit(code);
}

if (process.env.PELLMORAN_BENCH_INNER) {
  inner().then(() => process.exit(0), (e) => { console.log(`page HTTP body benchmark: ${e.message}`); process.exit(1); });
} else {
  outer();
}
