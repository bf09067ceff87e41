// One large S3 object moved through the real program, beside libcurl alone:
//   download: an object of the S3 emulator (fauxqs) through the object page's
//     Download (the SDK signs the GetObject, the outgoing-HTTP facility writes
//     the body into the file) into the download folder; libcurl alone fetches
//     it to a file;
//   upload: a file through the object browser's Upload (GTK's file chooser,
//     answered with the keyboard through xdotool; the SDK's multipart upload in
//     parts of 8 MiB, eight at a time, each a range of the chosen file that the
//     shell reads as it sends it, the request handler, the facility) to this
//     benchmark's own local HTTPS server, which stands in for the bucket (it
//     keeps a sample of each part and checks them all against the file when
//     the upload is completed; the emulator keeps every byte in its memory);
//     libcurl alone sends the same parts there the same way (8 MiB, eight at a
//     time on connections of their own, each read from the file as it goes).
//     The upload's time runs from the page's having the chosen file (its
//     Upload button turns busy) to the completion's arrival, as libcurl's runs
//     from its being given the file; what GTK's chooser takes from the Return
//     on the typed path to answering is printed apart. Where the time goes:
//     from the page's having the file to CreateMultipartUpload, to the first
//     part, the parts (and how long no part at all was arriving), to the
//     completion, as the stand-in bucket saw them.
// For each direction it prints the times (median, minimum and maximum) and
// their ratio run by run, the processor time used (libcurl's own, and all the
// program's processes' over the transfer), and the peak
// resident memory of all the program's processes (the program, its web and
// network processes) over the object's size: the sum of each process's own
// peak, the highest sum seen at once (sampled every 20 ms, with the growth of
// the system's shared memory, where the page's bodies cross to the program),
// and how much of that came on top of what the processes held when the run
// began (the page's script engine frees the buffers of earlier transfers only
// when it collects, so a run may begin with them still held). The runs are
// interleaved (libcurl, program, libcurl, program, ...) after one warm-up round
// that is not counted (before the first size only).
//
//   node bench/s3_object_transfer.mjs [MiB] [runs]      (default 64 MiB, 10 runs)
//   node bench/s3_object_transfer.mjs MiB:runs ...      (several sizes in one start of
//                                                         the program: 64:5 256:3 1024:2)
//
// Like the end-to-end suite it starts the emulators, the fake AWS and the
// routing proxy (tests/e2e/harness), runs the program under Xvfb and
// WebKitWebDriver in a private mount namespace whose system bundle also trusts
// the run's CAs (root), and reaches the benchmark's server through a tunnel of
// its own in front of the suite's proxy. It never fails on a slow result: it
// prints. When a tool it needs is missing it prints "skipped" and why, and exits 0.
//
// Environment: PELLMORAN_BINARY (default build-native/pellmoran-aws),
// PELLMORAN_BENCH_CURL (default bench/curl_file_transfer beside the binary).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { describe, ratio, summary } from './lib/stats.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const e2e = path.join(repo, 'tests', 'e2e');
const harness = (file) => import(pathToFileURL(path.join(e2e, 'harness', file)).href);
const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
const binary = process.env.PELLMORAN_BINARY || path.join(repo, 'build-native', 'pellmoran-aws');
const curlTool = process.env.PELLMORAN_BENCH_CURL || path.join(path.dirname(binary), 'bench', 'curl_file_transfer');

// What to measure: sizes in MiB, each with its rounds ("64:10 256:5 1024:3"),
// or one size and its rounds as two numbers ("64 10").
const args = process.argv.slice(2);
const plan = args.some((a) => a.includes(':'))
  ? args.map((a) => a.split(':').map(Number)).map(([mib, runs]) => ({ mib, runs }))
  : [{ mib: Number(args[0] ?? 64), runs: Number(args[1] ?? 10) }];

const REGION = 'us-east-1';
const DOWNLOAD_BUCKET = `pellmoran-bench-${Date.now().toString(36)}`;
const UPLOAD_BUCKET = 'pellmoran-bench-upload';
const UPLOAD_HOST = new RegExp(`^${UPLOAD_BUCKET}\\.s3(\\.${REGION})?\\.amazonaws\\.com$`);
const PART = 8 * 1024 * 1024;
// The upload's parts, as the object browser sends a file of these sizes (upload.ts): libcurl's the same.
const UPLOAD_PART = 8 * 1024 * 1024;
const UPLOAD_IN_FLIGHT = 8;

function skip(why) {
  console.log(`S3 object transfer benchmark: skipped (${why})`);
  process.exit(0);
}

const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;
const median = (v) => summary(v).median;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const MiB = (bytes) => `${(bytes / 1048576).toFixed(0)} MiB`;

// The object's bytes: i*7 + (i >> 13), low byte; a sample of every 65,521st byte checks them.
function pattern(n) {
  const b = Buffer.allocUnsafe(n);
  for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >>> 13)) & 0xff;
  return b;
}
const STEP = 65521;
function sampler() {
  let at = 0;
  let sample = 0;
  return {
    add(chunk) {
      let i = (STEP - (at % STEP)) % STEP;
      for (; i < chunk.length; i += STEP) sample = (sample * 31 + chunk[i]) >>> 0;
      at += chunk.length;
    },
    get value() { return sample; },
    get bytes() { return at; },
  };
}
function sampleOf(buffer) {
  const s = sampler();
  s.add(buffer);
  return s.value;
}
// The same of a file, read piece by piece.
function sampleOfFile(file) {
  const s = sampler();
  const fd = fs.openSync(file, 'r');
  try {
    const piece = Buffer.allocUnsafe(8 << 20);
    for (let n; (n = fs.readSync(fd, piece, 0, piece.length, null)) > 0;) s.add(piece.subarray(0, n));
  } finally {
    fs.closeSync(fd);
  }
  return s.value;
}

// --- the parts of a multipart upload ------------------------------------------
// A part's place in the object is known only once all have arrived: each part
// keeps every PROBE-th byte of its own, checked against the pattern when the
// upload is completed.
const PROBE = 4096;
function partProbe() {
  let at = 0;
  const bytes = [];
  return {
    add(chunk) {
      for (let i = (PROBE - (at % PROBE)) % PROBE; i < chunk.length; i += PROBE) bytes.push(chunk[i]);
      at += chunk.length;
    },
    get part() { return { length: at, bytes }; },
  };
}
// Whether the parts (number -> { length, bytes }), in order from 1, are the pattern's bytes; and how many.
function partsHoldPattern(parts) {
  const numbers = [...parts.keys()].sort((a, b) => a - b);
  if (!numbers.every((n, i) => n === i + 1)) return { ok: false, bytes: 0 };
  let offset = 0;
  let ok = true;
  for (const n of numbers) {
    const { length, bytes } = parts.get(n);
    bytes.forEach((b, k) => {
      const i = offset + k * PROBE;
      if (b !== ((i * 7 + (i >>> 13)) & 0xff)) ok = false;
    });
    offset += length;
  }
  return { ok, bytes: offset };
}

// --- memory of the program's processes ----------------------------------------

function descendants(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    try {
      for (const tid of fs.readdirSync(`/proc/${out[i]}/task`)) {
        const text = fs.readFileSync(`/proc/${out[i]}/task/${tid}/children`, 'utf8').trim();
        if (text) out.push(...text.split(/\s+/).map(Number));
      }
    } catch { /* gone */ }
  }
  return out;
}

// The processor time (user and system) the processes under `root` have used, in milliseconds.
const TICK_MS = 1000 / Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout.trim() || 100);
function cpuMs(root) {
  return descendants(root).reduce((n, pid) => {
    try {
      // The fields after the command's name: state is the first, utime the 12th, stime the 13th.
      const f = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
      return n + (Number(f[11]) + Number(f[12])) * TICK_MS;
    } catch {
      return n;
    }
  }, 0);
}

function statusKb(pid, field) {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

const shmemKb = () => Number(/^Shmem:\s+(\d+) kB/m.exec(fs.readFileSync('/proc/meminfo', 'utf8'))?.[1] ?? 0);
const comm = (pid) => { try { return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return String(pid); } };

// Watches the program's processes during one transfer.
function watchMemory(rootPid) {
  const pids = descendants(rootPid);
  // Each process's peak starts again from what it holds now.
  for (const pid of pids) { try { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); } catch { /* not ours to reset */ } }
  const shmem0 = shmemKb();
  const start = pids.reduce((n, pid) => n + statusKb(pid, 'VmRSS'), 0);
  let together = 0;
  const tick = () => {
    const rss = pids.reduce((n, pid) => n + statusKb(pid, 'VmRSS'), 0);
    together = Math.max(together, rss + Math.max(0, shmemKb() - shmem0));
  };
  tick();
  const timer = setInterval(tick, 20);
  return {
    stop() {
      clearInterval(timer);
      tick();
      const peaks = pids.map((pid) => ({ name: comm(pid), kb: statusKb(pid, 'VmHWM') }));
      return { sumOfPeaks: peaks.reduce((n, p) => n + p.kb, 0) * 1024, together: together * 1024, start: start * 1024, peaks };
    },
  };
}

// --- inside the namespace, under Xvfb ----------------------------------------

async function inner() {
  const { createCa, createHostCertificates } = await harness('ca.js');
  const { requireStack } = await harness('stack.js');
  const stackInfo = requireStack();
  const dir = process.env.PELLMORAN_BENCH_DIR;

  // A CA of the benchmark's own for its server, trusted beside the suite's.
  const ca = createCa(path.join(dir, 'bench-ca'));
  const bundle = path.join(dir, 'bundle.crt');
  fs.writeFileSync(bundle, fs.readFileSync(stackInfo.caBundle, 'utf8') + ca.certPem);
  const mounted = spawnSync('mount', ['--bind', bundle, SYSTEM_BUNDLE], { encoding: 'utf8' });
  if (mounted.status !== 0) throw new Error(`mount: ${mounted.stderr}`);
  const certificateFor = createHostCertificates(ca);

  // The stand-in bucket: its region, an empty listing, PUTs counted and sampled,
  // multipart uploads (their parts probed, and checked when completed: `holdsPattern`).
  let onUpload = null;
  const uploads = new Map(); // uploadId -> { key, parts: Map(number -> part) }
  let nextUploadId = 1;
  const server = https.createServer({
    ...certificateFor(`${UPLOAD_BUCKET}.s3.${REGION}.amazonaws.com`),
    SNICallback: (name, cb) => cb(null, tls.createSecureContext(certificateFor(name))),
  }, (req, res) => {
    const url = new URL(req.url, 'https://bucket');
    const xml = (body) => {
      res.writeHead(200, { 'content-type': 'application/xml', 'content-length': Buffer.byteLength(body) });
      res.end(body);
    };
    const ns = 'xmlns="http://s3.amazonaws.com/doc/2006-03-01/"';
    const key = decodeURIComponent(url.pathname.slice(1));
    const uploadId = url.searchParams.get('uploadId');
    if (req.method === 'POST' && url.searchParams.has('uploads')) {
      req.resume();
      const id = `bench-${nextUploadId++}`;
      uploads.set(id, { key, parts: new Map(), begun: performance.now(), sending: 0, first: Infinity, last: 0, busy: 0, since: 0 });
      return xml(`<?xml version="1.0" encoding="UTF-8"?><InitiateMultipartUploadResult ${ns}><Bucket>${UPLOAD_BUCKET}</Bucket><Key>${key}</Key><UploadId>${id}</UploadId></InitiateMultipartUploadResult>`);
    }
    if (req.method === 'PUT' && uploadId !== null) {
      // libcurl's parts name an upload of their own that nobody began.
      if (!uploads.has(uploadId)) uploads.set(uploadId, { key, parts: new Map(), begun: performance.now(), sending: 0, first: Infinity, last: 0, busy: 0, since: 0 });
      const number = Number(url.searchParams.get('partNumber'));
      const probe = partProbe();
      // When parts arrive: the first begins, the last ends, and how long none was arriving in between.
      const upload = uploads.get(uploadId);
      const now = performance.now();
      upload.first = Math.min(upload.first, now);
      if (upload.sending++ === 0) upload.since = now;
      req.on('data', (chunk) => probe.add(chunk));
      req.on('end', () => {
        const end = performance.now();
        upload.last = end;
        if (--upload.sending === 0) upload.busy += end - upload.since;
        upload.parts.set(number, probe.part);
        res.writeHead(200, { etag: `"part-${number}"`, 'content-length': '0' });
        res.end();
      });
      return;
    }
    if (req.method === 'POST' && uploadId !== null) {
      let listed = '';
      req.on('data', (chunk) => (listed += chunk));
      req.on('end', () => {
        const at = performance.now();
        const upload = uploads.get(uploadId);
        uploads.delete(uploadId);
        const named = [...listed.matchAll(/<PartNumber>(\d+)<\/PartNumber>/g)].map((m) => Number(m[1]));
        const held = upload ? partsHoldPattern(upload.parts) : { ok: false, bytes: 0 };
        // The completion lists the parts in order (libcurl's names none).
        const inOrder = named.length === 0 || (named.length === upload?.parts.size && named.every((n, i) => n === i + 1));
        xml(`<?xml version="1.0" encoding="UTF-8"?><CompleteMultipartUploadResult ${ns}><Bucket>${UPLOAD_BUCKET}</Bucket><Key>${key}</Key><ETag>"bench-${named.length}"</ETag></CompleteMultipartUploadResult>`);
        const times = upload ? { begun: upload.begun, first: upload.first, last: upload.last, idle: upload.last - upload.first - upload.busy } : null;
        onUpload?.({ key: upload?.key ?? key, bytes: held.bytes, holdsPattern: held.ok && inOrder, parts: upload?.parts.size ?? 0, at, times });
      });
      return;
    }
    if (req.method === 'DELETE' && uploadId !== null) {
      req.resume();
      uploads.delete(uploadId);
      res.writeHead(204);
      return res.end();
    }
    if (req.method === 'PUT') {
      const s = sampler();
      req.on('data', (chunk) => s.add(chunk));
      req.on('end', () => {
        const at = performance.now();
        res.writeHead(200, { etag: '"bench"', 'content-length': '0' });
        res.end();
        onUpload?.({ key, bytes: s.bytes, sample: s.value, parts: 0, at });
      });
      return;
    }
    req.resume();
    if (url.searchParams.has('location')) return xml(`<?xml version="1.0" encoding="UTF-8"?><LocationConstraint ${ns}></LocationConstraint>`);
    if (url.searchParams.get('list-type') === '2') {
      return xml(`<?xml version="1.0" encoding="UTF-8"?><ListBucketResult ${ns}><Name>${UPLOAD_BUCKET}</Name><Prefix></Prefix><KeyCount>0</KeyCount><MaxKeys>100</MaxKeys><Delimiter>/</Delimiter><IsTruncated>false</IsTruncated></ListBucketResult>`);
    }
    res.writeHead(200, { 'content-length': '0' });
    res.end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const nextUpload = () => new Promise((resolve) => { onUpload = (u) => { onUpload = null; resolve(u); }; });

  // The tunnel the program and libcurl use: the stand-in bucket to the server, every other host on to the suite's proxy.
  const upstream = new URL(stackInfo.proxyUrl);
  const tunnel = http.createServer((req, res) => res.writeHead(403).end());
  tunnel.on('connect', (req, socket, head) => {
    socket.on('error', () => {});
    const [host] = req.url.split(':');
    if (UPLOAD_HOST.test(host)) {
      const up = net.connect(server.address().port, '127.0.0.1', () => {
        socket.write('HTTP/1.1 200 Connection Established\r\n\r\n');
        if (head?.length) up.write(head);
        socket.pipe(up).pipe(socket);
      });
      up.on('error', () => socket.destroy());
      return;
    }
    const up = net.connect(Number(upstream.port), upstream.hostname, () => up.write(`CONNECT ${req.url} HTTP/1.1\r\nHost: ${req.url}\r\n\r\n`));
    up.on('error', () => socket.destroy());
    let answer = Buffer.alloc(0);
    const onData = (chunk) => {
      answer = Buffer.concat([answer, chunk]);
      const end = answer.indexOf('\r\n\r\n');
      if (end < 0) return;
      up.off('data', onData);
      socket.write(answer.subarray(0, end + 4));
      if (!/^HTTP\/1\.[01] 200/.test(answer.toString('latin1', 0, 16))) return socket.end();
      if (answer.length > end + 4) socket.write(answer.subarray(end + 4));
      if (head?.length) up.write(head);
      socket.pipe(up).pipe(socket);
    };
    up.on('data', onData);
  });
  await new Promise((r) => tunnel.listen(0, '127.0.0.1', r));
  const proxy = `http://127.0.0.1:${tunnel.address().port}`;

  const { awsClient } = await harness('sdk.js');
  const sdk = createRequire(path.join(e2e, 'package.json'))('@aws-sdk/client-s3');
  const s3 = awsClient(sdk.S3Client, { region: REGION });
  await s3.send(new sdk.CreateBucketCommand({ Bucket: DOWNLOAD_BUCKET }));
  // The object of one size, put into the emulator in parts.
  const seedObject = async (key, body) => {
    const { UploadId } = await s3.send(new sdk.CreateMultipartUploadCommand({ Bucket: DOWNLOAD_BUCKET, Key: key }));
    const parts = [];
    for (let at = 0, n = 1; at < body.length; at += PART, n++) {
      const { ETag } = await s3.send(new sdk.UploadPartCommand({ Bucket: DOWNLOAD_BUCKET, Key: key, UploadId, PartNumber: n, Body: body.subarray(at, Math.min(body.length, at + PART)) }));
      parts.push({ ETag, PartNumber: n });
    }
    await s3.send(new sdk.CompleteMultipartUploadCommand({ Bucket: DOWNLOAD_BUCKET, Key: key, UploadId, MultipartUpload: { Parts: parts } }));
  };

  const { launchProgram } = await harness('program.js');
  const { chooseFile } = await harness('chooser.js');
  const { waitForLanding } = await harness('landing.js');
  const { By } = await import(pathToFileURL(path.join(e2e, 'node_modules', 'selenium-webdriver', 'index.js')).href);
  const app = await launchProgram({
    name: 'bench-s3-objects',
    aws: { credentials: { bench: { aws_access_key_id: 'AKIABENCHOBJECTS0001', aws_secret_access_key: 'benchSecretNeverShown000000000000000000' } }, config: { 'profile bench': { region: REGION } } },
    env: { HTTPS_PROXY: proxy, https_proxy: proxy },
  });
  const downloads = path.join(app.home, 'bench downloads');
  fs.mkdirSync(downloads);
  try {
    await waitForLanding(app);
    await app.driver.manage().setTimeouts({ script: 600000 });
    await app.driver.executeScript('localStorage.setItem("aws_console_settings", arguments[0])',
      JSON.stringify({ downloadFolder: downloads, downloadFolderId: '', downloadFolderName: '', downloadConflictMode: 'overwrite' }));
    await app.driver.navigate().refresh();
    await waitForLanding(app);
    const follow = async (href, ready) => {
      await app.driver.executeScript(`
        const a = document.createElement('a');
        a.href = arguments[0];
        document.querySelector('main').append(a);
        a.click();
        a.remove();`, href);
      await app.waitFor(() => app.driver.executeScript(ready), { what: href, timeoutMs: 60000 });
    };
    const uploadPage = () => follow(`/s3/bucket/${UPLOAD_BUCKET}/objects`,
      'return document.body.textContent.includes("No results found.") && !!document.querySelector(\'main input[type="file"]\')');

    // libcurl alone in a process of its own; this one keeps serving the tunnel meanwhile.
    const curl = (method, url, file, size, ...more) => new Promise((resolve, reject) => {
      const child = spawn(curlTool, [method, url, file, ...more], { env: { PATH: process.env.PATH, https_proxy: proxy } });
      let out = '';
      let err = '';
      child.stdout.on('data', (d) => (out += d));
      child.stderr.on('data', (d) => (err += d));
      child.once('error', reject);
      child.once('exit', (code) => {
        if (code !== 0) return reject(new Error(`curl_file_transfer ${method}: ${err || code}`));
        const [ms, bytes, cpu] = out.trim().split(' ').map(Number);
        if (bytes !== size) return reject(new Error(`libcurl moved ${bytes} bytes, not ${size}`));
        resolve({ ms, cpu });
      });
    });

    for (const [at, { mib, runs }] of plan.entries()) {
      const size = Math.round(mib * 1024 * 1024);
      const key = `bench/object-${mib}.bin`;
      let body = pattern(size);
      const expected = sampleOf(body);
      await seedObject(key, body);
      const uploadFile = path.join(dir, 'upload.bin');
      fs.writeFileSync(uploadFile, body);
      body = null;  // the program's memory is measured, not this process's
      const objectPage = () => follow(`/s3/bucket/${DOWNLOAD_BUCKET}/objects/detail/${key}`,
        'return document.body.textContent.includes("Binary content cannot be previewed.")');
      const objectUrl = `https://${DOWNLOAD_BUCKET}.s3.${REGION}.amazonaws.com/${key}`;
      const saved = path.join(downloads, path.basename(key));
      const down = { curl: [], page: [], sumOfPeaks: [], together: [], growth: [], peaks: null, cpu: [], curlCpu: [] };
      const up = { curl: [], page: [], sumOfPeaks: [], together: [], growth: [], peaks: null, cpu: [], curlCpu: [], stages: [], curlStages: [], chooser: [] };
      await objectPage();
      const base = descendants(app.pid).reduce((n, pid) => n + statusKb(pid, 'VmRSS'), 0) * 1024;

      // One round that is not counted warms the program, the emulator and the
      // connections up; the later sizes find them warm.
      for (let round = at === 0 ? 0 : 1; round <= runs; round++) {
        const counted = round > 0;
        // --- download: libcurl alone, then the object page ---
        const curlFile = path.join(dir, 'curl-download.bin');
        const curlDown = await curl('get', objectUrl, curlFile, size);
        if (sampleOfFile(curlFile) !== expected) throw new Error('libcurl fetched other bytes than the object holds');
        fs.rmSync(curlFile);

        const watch = watchMemory(app.pid);
        const downCpu = cpuMs(app.pid);
        const r = await app.driver.executeAsyncScript(`
          const done = arguments[arguments.length - 1];
          const button = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Download');
          const box = document.querySelector('[data-testid="toasts"]');
          const seen = new Set(box.children);
          const t0 = performance.now();
          const watch = new MutationObserver(() => {
            for (const el of box.children) {
              if (seen.has(el)) continue;
              const text = el.querySelector('.break-words')?.textContent ?? '';
              if (text.startsWith('Downloaded ') || text.startsWith('Download failed')) {
                watch.disconnect();
                done({ ms: performance.now() - t0, text });
                return;
              }
            }
          });
          watch.observe(box, { childList: true, subtree: true });
          button.click();`);
        const memory = watch.stop();
        const downCpuMs = cpuMs(app.pid) - downCpu;
        if (!r.text.startsWith('Downloaded ')) throw new Error(`the download failed: ${r.text}`);
        if (fs.statSync(saved).size !== size || sampleOfFile(saved) !== expected) throw new Error('the program saved other bytes than the object holds');
        fs.rmSync(saved);
        if (counted) {
          down.curl.push(curlDown.ms);
          down.page.push(r.ms);
          down.curlCpu.push(curlDown.cpu);
          down.cpu.push(downCpuMs);
          down.sumOfPeaks.push(memory.sumOfPeaks);
          down.together.push(memory.together);
          down.growth.push(memory.together - memory.start);
          down.peaks = memory.peaks;
        }

        // --- upload: libcurl alone (the same parts the same way), then the object browser's Upload ---
        const got = nextUpload();
        const curlUp = await curl('put-parts', `https://${UPLOAD_BUCKET}.s3.${REGION}.amazonaws.com/curl.bin`, uploadFile, size,
          String(UPLOAD_PART), String(UPLOAD_IN_FLIGHT));
        const curlSeen = await got;
        if (curlSeen.bytes !== size || !curlSeen.holdsPattern) throw new Error('libcurl uploaded other bytes');

        await uploadPage();
        const upload = await app.driver.findElement(By.xpath('//main//button[normalize-space()="Upload"]'));
        // When the page has the chosen file: its Upload button turns busy (in the page's clock, since its origin).
        await app.driver.executeScript(`
          const button = arguments[0];
          delete window.__benchUploadBegan;
          const watch = new MutationObserver(() => {
            if (!button.disabled) return;
            window.__benchUploadBegan = performance.timeOrigin + performance.now();
            watch.disconnect();
          });
          watch.observe(button, { attributes: true, attributeFilter: ['disabled'] });`, upload);
        const arrived = nextUpload();
        // Watched from the moment the chooser is on screen (what the dialog itself takes is the desktop's).
        let upWatch;
        const returned = await chooseFile(app, () => upload.click(), uploadFile, { onShown: () => { upWatch = watchMemory(app.pid); } });
        // The processor time from the chooser's closing (its own work left out).
        const upCpu = cpuMs(app.pid);
        const seen = await arrived;
        const began = (await app.driver.executeScript('return window.__benchUploadBegan ?? null')) - performance.timeOrigin;
        if (!Number.isFinite(began) || began < returned) throw new Error('the page did not show the upload begin after the chooser\'s Return');
        // From the page's having the file, as libcurl's time is from its being given the file's path.
        const upMs = seen.at - began;
        // The page's work ends when its Upload button is ready again.
        await app.waitFor(() => app.driver.executeScript(
          'return [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Upload" && !b.disabled)'), { what: 'the upload to end', timeoutMs: 600000 });
        const upMemory = upWatch.stop();
        const upCpuMs = cpuMs(app.pid) - upCpu;
        // A file of one part goes up in one PUT (sampled), a larger one in parts (probed).
        const parts = size > UPLOAD_PART ? Math.ceil(size / UPLOAD_PART) : 0;
        const whole = parts === 0 ? seen.sample === expected : seen.holdsPattern;
        if (seen.key !== path.basename(uploadFile) || seen.bytes !== size || !whole) throw new Error('the program uploaded other bytes than the file holds');
        if (seen.parts !== parts) throw new Error(`the program uploaded ${seen.parts} parts, not ${parts}`);
        if (counted) {
          up.curl.push(curlUp.ms);
          up.page.push(upMs);
          up.curlCpu.push(curlUp.cpu);
          up.cpu.push(upCpuMs);
          up.sumOfPeaks.push(upMemory.sumOfPeaks);
          up.together.push(upMemory.together);
          up.growth.push(upMemory.together - upMemory.start);
          up.peaks = upMemory.peaks;
          up.chooser.push(began - returned);
          if (seen.times) up.stages.push({ ...stagesOf(seen, seen.times), before: seen.times.begun - began });
          if (curlSeen.times) up.curlStages.push(stagesOf(curlSeen, curlSeen.times));
        }
        if (round < runs) await objectPage();
      }
      console.log(report(mib, runs, at === 0, size, base, down, up));
      fs.rmSync(uploadFile);
      await s3.send(new sdk.DeleteObjectCommand({ Bucket: DOWNLOAD_BUCKET, Key: key }));
    }
  } finally {
    await app.stop();
    server.close();
    tunnel.close();
  }
}

function report(mib, runs, warmedUp, size, base, down, up) {
  const lines = [`S3 object transfer benchmark: ${mib} MiB, median of ${runs} interleaved runs${warmedUp ? ' after one warm-up' : ''}; the program's processes held ${MiB(base)} before`];
  const block = (title, figures) => {
    const peak = median(figures.sumOfPeaks);
    const together = median(figures.together);
    const byProcess = (figures.peaks ?? []).filter((p) => p.kb > 4096).map((p) => `${p.name} ${MiB(p.kb * 1024)}`).join(', ');
    lines.push(` ${title}`);
    lines.push(`  libcurl alone:      ${describe(figures.curl)}`);
    lines.push(`  the program:        ${describe(figures.page)}`);
    lines.push(`  time ratio:         ${ratio(figures.page, figures.curl)}   (aim: within 1.5)`);
    lines.push(`  peak memory, sum of each process's peak: ${MiB(peak)} = ${(peak / size).toFixed(2)} x the object`);
    lines.push(`  peak memory, all at once with shared memory: ${MiB(together)} = ${(together / size).toFixed(2)} x the object`);
    lines.push(`  of that, above what the processes held when the run began: ${describe(figures.growth.map((b) => b / 1048576), 'MiB')} (aim: below 128 MiB)`);
    if (byProcess) lines.push(`  peaks of the last run by process: ${byProcess}`);
    lines.push(`  processor time (user and system): libcurl ${median(figures.curlCpu).toFixed(0)} ms, the program's processes ${median(figures.cpu).toFixed(0)} ms (medians)`);
    const stages = (list, who) => {
      if (!list?.length) return;
      const m = (k) => median(list.map((x) => x[k])).toFixed(0);
      lines.push(`  ${who}: ${list[0].before !== undefined ? `${m('before')} ms from the page's having the file to the upload's beginning, ` : ''}`
        + `${m('toFirst')} ms to the first part, ${m('parts')} ms of parts (none arriving for ${m('idle')} ms of it), ${m('toComplete')} ms to the completion`);
    };
    if (figures.chooser?.length) lines.push(`  GTK's chooser, from the Return on the path to the page's having the file (not counted): ${describe(figures.chooser)}`);
    stages(figures.curlStages, 'where the time goes, libcurl');
    stages(figures.stages, 'where the time goes, the program');
  };
  block('download: the S3 emulator -> the object page\'s Download -> a file on disk', down);
  block('upload: a file -> the object browser\'s Upload -> a local HTTPS server', up);
  return lines.join('\n');
}

// The stages of a multipart upload as the stand-in bucket saw them (ms).
function stagesOf(seen, times) {
  return { toFirst: times.first - times.begun, parts: times.last - times.first, idle: times.idle, toComplete: seen.at - times.last };
}

// --- outside: the suite's services, then the namespace ------------------------

async function outer() {
  if (!plan.every(({ mib, runs }) => mib > 0 && runs > 0)) skip('usage: node bench/s3_object_transfer.mjs [MiB] [runs] | MiB:runs ...');
  if (process.getuid?.() !== 0) skip('needs root for the private mount namespace');
  for (const tool of ['xvfb-run', 'WebKitWebDriver', 'unshare', 'mount', 'xdotool']) if (!have(tool)) skip(`${tool} is not installed`);
  if (!fs.existsSync(binary)) skip(`${binary} is missing: build the program first`);
  if (!fs.existsSync(curlTool)) skip(`${curlTool} is missing: build the benchmarks first`);
  if (!fs.existsSync(path.join(e2e, 'node_modules', 'selenium-webdriver'))) skip('tests/e2e/node_modules is missing: npm ci in tests/e2e');

  const { startStack } = await harness('stack.js');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-bench-s3-'));
  let services;
  let code = 1;
  try {
    services = await startStack(dir);
    const env = { ...process.env };
    for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE']) delete env[k];
    Object.assign(env, {
      PELLMORAN_BENCH_INNER: '1',
      PELLMORAN_BENCH_DIR: dir,
      PELLMORAN_E2E_STACK: services.file,
      PELLMORAN_E2E_OUTPUT: path.join(dir, 'output'),
      NODE_EXTRA_CA_CERTS: services.info.caCert,
      TMPDIR: dir,
      // The seeding client's notice about the Node version is no figure of the benchmark.
      AWS_SDK_JS_NODE_VERSION_SUPPORT_WARNING_DISABLED: 'true',
    });
    const child = spawn('unshare', ['-m', '--', 'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24',
      process.execPath, fileURLToPath(import.meta.url), ...args], { stdio: 'inherit', env, detached: true });
    const stopChild = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } };
    for (const sig of ['SIGINT', 'SIGTERM']) process.on(sig, () => { stopChild(); services?.stop().finally(() => process.exit(1)); });
    code = await new Promise((resolve) => {
      const timer = setTimeout(() => { console.log('S3 object transfer benchmark: took longer than 20 minutes'); stopChild(); }, 20 * 60 * 1000);
      child.once('exit', (c) => { clearTimeout(timer); resolve(c ?? 1); });
      child.once('error', (e) => { clearTimeout(timer); console.log(`could not start: ${e.message}`); resolve(1); });
    });
    stopChild();
  } catch (e) {
    console.log(`S3 object transfer benchmark: ${e.message}`);
  } finally {
    await services?.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (code !== 0) console.log(`S3 object transfer benchmark: did not finish (exit ${code})`);
  process.exit(code);
}

if (process.env.PELLMORAN_BENCH_INNER) {
  inner().then(() => process.exit(0), (e) => { console.log(`S3 object transfer benchmark: ${e.stack || e.message}`); process.exit(1); });
} else {
  outer();
}
