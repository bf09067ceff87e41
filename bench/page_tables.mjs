// Large lists in the real executable: the EC2 instance list fed 1,000, 5,000
// and 10,000 instances by an EC2 answer of the benchmark's own (made once per
// list, so that the figures hold the page's work and not an emulator's), as a
// person uses it. For each size it
// times, by the page's own clock (performance.now at the action, then the
// second animation frame after the rows are in the page, i.e. once they are
// painted):
//   - first paint: a click on a link to the list until its rows are painted
//     (the request, the SDK's reading of the answer and the table), beside
//     the list's request alone taken in the same round (their ratio round by
//     round), and where its time went: the page's own marks of the steps
//     (web/core/aws/timing.ts, which the benchmark turns on);
//   - sort: a click on the "Instance ID" header until the sorted rows are painted;
//   - filter: a text typed into the filter box until the matching rows are painted;
//   - clear: the filter's "✕" until every row is painted again;
// beside a reference taken in the same rounds: one cell recoloured on the
// same page (what a frame costs);
// and the web process's memory (PSS) before the lists, after all of them with
// the last list on display, and after leaving the page.
//
//   node bench/page_tables.mjs [rounds] [sizes]      (default: 10 1000,5000,10000)
//
// The sizes are interleaved (1,000, 5,000, 10,000, then 5,000, 10,000, 1,000, ...);
// each figure is the median of the rounds with their minimum and maximum. Like
// the end-to-end suite it needs root, Xvfb and WebKitWebDriver, and starts moto,
// the fake AWS and the routing proxy with a CA of its own; its logs
// go to a temporary folder. It never fails on a slow result: it prints. When a
// tool it needs is missing it prints "skipped" and why, and exits 0.
//
// Environment: PELLMORAN_BINARY (default build-native/pellmoran-aws).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { describe, ratio, summary } from './lib/stats.mjs';
import { processTree, pssOf, runInner } from './lib/webview.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const e2e = path.join(repo, 'tests', 'e2e');
const binary = process.env.PELLMORAN_BINARY || path.join(repo, 'build-native', 'pellmoran-aws');

const rounds = Number(process.argv[2] ?? 10);
const sizes = String(process.argv[3] ?? '1000,5000,10000').split(',').map(Number);
const LIST = '/ec2/instances';
const AWAY = '/ec2/key-pairs';
// Matches the names bench-00100 to bench-00199 and nothing else of a row.
const FILTER = 'h-001';
const FILTERED = 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function skip(why) {
  console.log(`table benchmark: skipped (${why})`);
  process.exit(0);
}

function have(tool) {
  return spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;
}

// The instances of a list of n, in an order that the sort has to change.
function instances(n) {
  const order = Array.from({ length: n }, (_, i) => i);
  let seed = 12345;
  for (let i = n - 1; i > 0; i--) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    const j = seed % (i + 1);
    [order[i], order[j]] = [order[j], order[i]];
  }
  return order.map((k) => ({
    InstanceId: `i-0be${k.toString(16).padStart(14, '0')}`,
    State: k % 3 === 0 ? 'stopped' : 'running',
    InstanceType: ['t3.micro', 't3.small', 'm5.large', 'c5.xlarge'][k % 4],
    Tags: [{ Key: 'Name', Value: `bench-${String(k).padStart(5, '0')}` }],
    PrivateIpAddress: `10.${(k >> 16) & 255}.${(k >> 8) & 255}.${k & 255}`,
    AvailabilityZone: `us-east-1${'abc'[k % 3]}`,
  }));
}

// --- in the page --------------------------------------------------------------

// Runs `act` in the page and watches the page's changes: once `ready` holds,
// it lays the page out (the rows' style and layout), which is the figure
// "laid out", then waits for the second animation frame after it, when the
// rows are painted ("painted"). Answers both, in milliseconds since the action.
// The two are written into the script (the page's policy allows no eval).
const timedScript = (act, ready) => `
  const [arg, done] = arguments;
  const act_ = (arg) => { ${act} };
  const ready_ = (arg) => { ${ready} };
  let seen = false;
  let answered = false;
  const finish = (answer) => { if (answered) return; answered = true; observer.disconnect(); clearTimeout(timer); done(answer); };
  const check = () => {
    if (seen || answered || !ready_(arg)) return;
    seen = true;
    const inPage = performance.now() - t0;
    void document.body.offsetHeight;
    const laidOut = performance.now() - t0;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => finish({ t0, inPage, laidOut, painted: performance.now() - t0 })));
  };
  const observer = new MutationObserver(check);
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  const timer = setTimeout(() => finish({ error: 'the page did not get there' }), 120000);
  const t0 = performance.now();
  try { act_(arg); } catch (e) { finish({ error: String(e) }); }
  check();`;

const NAVIGATE = `
  const a = document.createElement('a');
  a.href = arg.href;
  document.body.append(a);
  a.click();
  a.remove();`;
const FOOTER_SAYS = `
  const f = document.querySelector('main [data-testid="table-footer"]');
  return location.pathname === arg.href && !!f && f.textContent.trim() === arg.footer;`;
const CLICK_HEADER = `
  const th = [...document.querySelectorAll('main th')].find((h) => h.textContent.trim().startsWith(arg.label));
  th.click();`;
const SORTED = `
  const th = [...document.querySelectorAll('main th')].find((h) => h.textContent.trim().startsWith(arg.label));
  const cell = document.querySelector('main tbody tr[data-row] td:nth-child(2), main tbody tr:not([aria-hidden]) td:nth-child(2)');
  return th.getAttribute('aria-sort') === 'ascending' && !!cell && cell.textContent.trim() === arg.first;`;
const TYPE_FILTER = `
  const input = document.querySelector('main input[placeholder="Filter currently loaded..."]');
  input.value = arg.text;
  input.dispatchEvent(new Event('input', { bubbles: true }));`;
const CLEAR_FILTER = `document.querySelector('main button[aria-label="Clear filter"]').click();`;
const SHOWN = `
  const f = document.querySelector('main [data-testid="table-footer"]');
  return !!f && f.textContent.trim() === arg.footer;`;

// The reference: one cell's colour changed, on the same page.
const RECOLOUR = `
  const f = document.querySelector('main [data-testid="table-footer"]');
  f.style.color = f.style.color === 'rgb(200, 200, 255)' ? 'rgb(255, 200, 200)' : 'rgb(200, 200, 255)';`;
const RECOLOURED = `return true;`;

// The list's request alone: the same DescribeInstances through the shell's
// HTTP facility (web/core/shell/http.ts as the interface bundles it), its
// answer read whole; what the first paint adds to it is the SDK reading the
// answer and the page drawing it.
const ANSWER_ALONE = `
  const [key, done] = arguments;
  const t0 = performance.now();
  window.__benchHttp.shellFetch('POST', 'https://ec2.us-east-1.amazonaws.com/',
    [['content-type', 'application/x-www-form-urlencoded; charset=utf-8'],
     ['authorization', 'AWS4-HMAC-SHA256 Credential=' + key + '/20240101/us-east-1/ec2/aws4_request, SignedHeaders=host, Signature=0']],
    'Action=DescribeInstances&Version=2016-11-15')
    .then((res) => done({ status: res.status, bytes: res.body.length, ms: performance.now() - t0 }), (e) => done({ error: String(e) }));`;

// The page's marks of the list's request (web/core/aws/timing.ts), in
// milliseconds since t0: the last of each step, each before the next.
const MARKS_ON = `window.__PELLMORAN_MARKS__ = true; performance.clearMarks();`;
const READ_MARKS = `
  const [t0] = arguments;
  const steps = ['aws:request-sent', 'aws:answered', 'aws:xml-start', 'aws:xml-end', 'aws:rows-start', 'aws:rows-end'];
  const marks = performance.getEntriesByType('mark');
  const at = {};
  let before = Infinity;
  for (const step of steps.slice().reverse()) {
    const m = marks.filter((e) => e.name === step && e.startTime <= before).pop();
    if (!m) return null;
    at[step] = m.startTime - t0;
    before = m.startTime;
  }
  performance.clearMarks();
  return at;`;

const footerOf = (n, filtered = false) => `Displaying ${n} items (Page View)${filtered ? ' — Filtered' : ''}`;

// PSS of a process in MB; null once it is gone.
function pssMb(pid) {
  const kib = pssOf(pid);
  return kib === null ? null : kib / 1024;
}

function webProcessOf(programPid) {
  return processTree(programPid).find((p) => p.name.startsWith('WebKitWebProces'))?.pid;
}

// The web process's PSS once it stops falling. The engine frees what a left
// page held some seconds later, on its own timer: this waits until the figure
// is back within a tenth of `level` (when given), or has not fallen for 20 s,
// at most `ms`.
async function settledPss(pid, ms, level) {
  let now = pssMb(pid);
  let low = now;
  let flat = 0;
  const deadline = Date.now() + ms;
  while (now !== null && Date.now() < deadline) {
    if (level !== undefined && now <= level * 1.1) break;
    if (flat >= 10) break;
    await sleep(2000);
    now = pssMb(pid);
    if (now === null) break;
    if (now < low - 2) { low = now; flat = 0; } else flat++;
  }
  return now;
}

async function inner() {
  const { launchProgram } = await import(pathToFileURL(path.join(e2e, 'harness', 'program.js')).href);
  // The list the benchmark's EC2 answers (set in the outer process).
  const list = (instancesOrNone) => fetch(`${process.env.PELLMORAN_BENCH_EC2}/instances`, { method: 'PUT', body: JSON.stringify(instancesOrNone) });
  const { DEFAULT_PROFILE, signIn } = await import(pathToFileURL(path.join(e2e, 'tests', 'console-pages.js')).href);

  const app = await launchProgram({ name: 'bench-tables', aws: DEFAULT_PROFILE });
  const timed = async (act, ready, arg) => {
    const r = await app.driver.executeAsyncScript(timedScript(act, ready), arg);
    if (r.error) throw new Error(`${r.error} (${JSON.stringify(arg)})`);
    return r;
  };
  const figures = new Map(sizes.map((n) => [n, { paint: [], steps: [], sort: [], filter: [], clear: [], reference: [], answer: [], bytes: 0 }]));
  const esbuild = await import(pathToFileURL(path.join(repo, 'node_modules', 'esbuild', 'lib', 'main.js')).href);
  const bundled = await esbuild.build({
    entryPoints: [path.join(repo, 'web', 'core', 'shell', 'http.ts')],
    bundle: true, format: 'iife', globalName: '__benchHttp', write: false, target: 'es2022', logLevel: 'silent',
  });
  const shellFetchScript = `${bundled.outputFiles[0].text}\nwindow.__benchHttp = __benchHttp;`;
  const memory = {};
  try {
    await list([]);
    await app.driver.manage().setTimeouts({ script: 180000 });
    await signIn(app);
    // The level: the list page visited once with a few rows, then left (its code is loaded and compiled).
    await list(instances(200).slice(0, 10));
    await timed(NAVIGATE, FOOTER_SAYS, { href: LIST, footer: footerOf(10) });
    await list([]);
    await timed(NAVIGATE, FOOTER_SAYS, { href: AWAY, footer: footerOf(0) });
    const web = webProcessOf(app.pid);
    memory.before = await settledPss(web, 60000);

    const seeded = new Map(sizes.map((n) => [n, instances(n)]));
    for (let r = 0; r < rounds; r++) {
      for (let s = 0; s < sizes.length; s++) {
        const n = sizes[(s + r) % sizes.length];
        const shown = seeded.get(n);
        await list(shown);
        const f = figures.get(n);
        const firstId = shown.map((i) => i.InstanceId).sort()[0];
        await timed(NAVIGATE, FOOTER_SAYS, { href: AWAY, footer: footerOf(0) }).catch(() => {});
        await app.driver.executeScript(MARKS_ON);
        const paint = await timed(NAVIGATE, FOOTER_SAYS, { href: LIST, footer: footerOf(n) });
        f.paint.push(paint);
        f.steps.push({ ...(await app.driver.executeScript(READ_MARKS, paint.t0)), painted: paint.painted });
        f.sort.push(await timed(CLICK_HEADER, SORTED, { label: 'Instance ID', first: firstId }));
        f.filter.push(await timed(TYPE_FILTER, SHOWN, { text: FILTER, footer: footerOf(FILTERED, true) }));
        f.clear.push(await timed(CLEAR_FILTER, SHOWN, { footer: footerOf(n) }));
        f.reference.push(await timed(RECOLOUR, RECOLOURED, {}));
        // A page script of the benchmark's own lasts until the next navigation.
        await app.driver.executeScript(shellFetchScript);
        const answer = await app.driver.executeAsyncScript(ANSWER_ALONE, DEFAULT_PROFILE.credentials.default.aws_access_key_id);
        if (answer.error || answer.status !== 200) throw new Error(`the request alone: ${answer.error ?? answer.status}`);
        f.answer.push(answer.ms);
        f.bytes = answer.bytes;
        if (process.env.PELLMORAN_BENCH_DETAIL) console.log(n, JSON.stringify({ paint: f.paint.at(-1), sort: f.sort.at(-1), filter: f.filter.at(-1), clear: f.clear.at(-1) }));
      }
    }
    memory.lists = rounds * sizes.length;
    memory.onPage = pssMb(web);
    await list([]);
    await timed(NAVIGATE, FOOTER_SAYS, { href: AWAY, footer: footerOf(0) });
    const left = Date.now();
    memory.left = await settledPss(web, 120000, memory.before);
    memory.leftAfter = (Date.now() - left) / 1000;
  } finally {
    await app.stop();
  }

  const fmt = (v) => (v >= 100 ? v.toFixed(0) : v.toFixed(1));
  const triple = (values) => {
    const s = summary(values);
    return s ? `${fmt(s.median).padStart(7)} ${fmt(s.min).padStart(7)} ${fmt(s.max).padStart(7)}` : '      no result';
  };
  const lines = [];
  lines.push(`  ms, median min max of ${rounds} rounds       laid out                painted`);
  for (const n of sizes) {
    const f = figures.get(n);
    for (const [name, values] of [['first paint', f.paint], ['sort', f.sort], ['filter', f.filter], ['clear', f.clear], ['reference', f.reference]]) {
      lines.push(`  ${String(n).padStart(6)} ${name.padEnd(12)} ${triple(values.map((v) => v.laidOut))}   ${triple(values.map((v) => v.painted))}`);
    }
  }
  lines.push('  (laid out: the action until the rows are in the page and laid out; painted: until the second frame after that;');
  lines.push('   first paint: a click on a link until the list is shown, with the request and the SDK reading its answer;');
  lines.push('   reference: one cell recoloured on the same page, the cost of a frame. Aim: each action below 100 ms at 10,000 rows.)');
  for (const n of sizes) {
    const f = figures.get(n);
    const painted = f.paint.map((v) => v.painted);
    lines.push(`  ${n} rows, click to rows painted: ${describe(painted)}`);
    lines.push(`   the list's request alone (its ${(f.bytes / 2 ** 20).toFixed(1)} MB answer read whole): ${describe(f.answer)}`);
    lines.push(`   ratio, round by round: ${ratio(painted, f.answer)}${n === Math.max(...sizes) ? '   (aim: at most 2x)' : ''}`);
    const steps = f.steps.filter((s) => s['aws:rows-end'] !== undefined);
    if (steps.length) {
      const part = (a, b) => describe(steps.map((s) => (b === 'painted' ? s.painted : s[b]) - (a === 'click' ? 0 : s[a])));
      lines.push(`   where it went (the page's marks): click to the request ${part('click', 'aws:request-sent')};`);
      lines.push(`    the request ${part('aws:request-sent', 'aws:answered')}; its body to text ${part('aws:answered', 'aws:xml-start')};`);
      lines.push(`    the XML read ${part('aws:xml-start', 'aws:xml-end')}; the SDK's objects from it ${part('aws:xml-end', 'aws:rows-start')};`);
      lines.push(`    the rows ${part('aws:rows-start', 'aws:rows-end')}; the table drawn and painted ${part('aws:rows-end', 'painted')}`);
    }
  }
  const mb = (v) => (v === null || v === undefined ? '?' : `${v.toFixed(0)} MB`);
  lines.push(`  web process PSS: ${mb(memory.before)} with the list page visited once (10 rows) and left; ${mb(memory.onPage)} after ${memory.lists} lists`);
  lines.push(`   (the last one shown); ${mb(memory.left)} ${memory.leftAfter.toFixed(0)} s after leaving the page (the engine frees a left page's memory on its own timer)`);
  console.log(lines.join('\n'));
}

// --- outside: the CA, moto, the fake AWS, the proxy, then the namespace -------

// DescribeInstances as EC2 answers it, for the list the inner process set.
function benchEc2(protocols) {
  let answer = protocols.ec2Answer('DescribeInstances', 'http://ec2.amazonaws.com/doc/2016-11-15/', { reservationSet: [] }, 'bench');
  const wire = (i) => ({
    instanceId: i.InstanceId, imageId: 'ami-0be0000000000001', instanceState: i.State === 'running' ? { code: 16, name: 'running' } : { code: 80, name: 'stopped' },
    instanceType: i.InstanceType, placement: { availabilityZone: i.AvailabilityZone, tenancy: 'default' }, privateIpAddress: i.PrivateIpAddress,
    tagSet: i.Tags.map((t) => ({ key: t.Key, value: t.Value })),
  });
  const set = (list) => {
    answer = protocols.ec2Answer('DescribeInstances', 'http://ec2.amazonaws.com/doc/2016-11-15/', {
      reservationSet: list.map((i) => ({ reservationId: `r-${i.InstanceId.slice(2)}`, ownerId: '123456789012', groupSet: [], instancesSet: [wire(i)] })),
    }, 'bench');
  };
  // Any other action (the key pairs of the page left between the lists) has an empty answer of its own.
  const route = {
    name: 'bench-ec2',
    match: (h) => h === 'ec2.us-east-1.amazonaws.com',
    forward: (req) => {
      const action = new URLSearchParams(String(req.body ?? '')).get('Action') ?? '';
      if (action === 'DescribeInstances') return { answer: { status: 200, headers: answer.headers, text: answer.body, note: 'bench DescribeInstances' } };
      const empty = protocols.ec2Answer(action, 'http://ec2.amazonaws.com/doc/2016-11-15/', {}, 'bench');
      return { answer: { status: 200, headers: empty.headers, text: empty.body, note: `bench ${action}` } };
    },
  };
  return { route, set };
}

async function outer() {
  if (!(rounds > 0) || !sizes.every((n) => n > FILTERED)) skip('usage: node bench/page_tables.mjs [rounds] [sizes, each above 100]');
  if (process.getuid?.() !== 0) skip('needs root for the private mount namespace');
  for (const tool of ['xvfb-run', 'WebKitWebDriver', 'unshare']) if (!have(tool)) skip(`${tool} is not installed`);
  if (!fs.existsSync(binary)) skip(`${binary} is missing: build the program first`);
  if (!fs.existsSync(path.join(e2e, 'node_modules', 'selenium-webdriver'))) skip('tests/e2e/node_modules is missing: npm ci in tests/e2e');
  if (!fs.existsSync(path.join(repo, 'node_modules', 'esbuild'))) skip('node_modules is missing: npm ci');

  const { createCa, createHostCertificates } = await import(pathToFileURL(path.join(e2e, 'harness', 'ca.js')).href);
  const { startProxy } = await import(pathToFileURL(path.join(e2e, 'harness', 'proxy.js')).href);
  const { buildRoutes } = await import(pathToFileURL(path.join(e2e, 'harness', 'routes.js')).href);
  const { startFake } = await import(pathToFileURL(path.join(e2e, 'fake', 'server.js')).href);
  const { startMoto } = await import(pathToFileURL(path.join(e2e, 'harness', 'moto.js')).href);
  const protocols = await import(pathToFileURL(path.join(e2e, 'fake', 'protocols.js')).href);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-bench-tables-'));
  let moto;
  try {
    moto = await startMoto(path.join(dir, 'moto.log'));
  } catch (e) {
    skip(e.message);
  }
  const ca = createCa(path.join(dir, 'ca'));
  const fake = await startFake({ upstreams: { moto: moto.port } });
  const ec2 = benchEc2(protocols);
  const control = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => { ec2.set(JSON.parse(Buffer.concat(chunks).toString('utf8'))); res.end('{}'); });
  });
  await new Promise((resolve) => control.listen(0, '127.0.0.1', resolve));
  const proxy = await startProxy({ certificateFor: createHostCertificates(ca), routes: [ec2.route, ...buildRoutes({ emulators: {}, fake, moto })], logFile: path.join(dir, 'proxy.log') });
  const stackFile = path.join(dir, 'stack.json');
  fs.writeFileSync(stackFile, JSON.stringify({
    outDir: dir, proxyUrl: `http://127.0.0.1:${proxy.port}`, proxyLog: path.join(dir, 'proxy.log'),
    caCert: ca.certPath, caBundle: ca.bundlePath, fakeUrl: `http://127.0.0.1:${fake.port}`, emulators: {}, motoUrl: moto.url,
  }));

  const env = { ...process.env };
  for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE']) delete env[k];
  Object.assign(env, {
    PELLMORAN_BENCH_INNER: '1',
    PELLMORAN_E2E_STACK: stackFile,
    PELLMORAN_BENCH_EC2: `http://127.0.0.1:${control.address().port}`,
    PELLMORAN_E2E_OUTPUT: dir,
    PELLMORAN_BINARY: binary,
    TMPDIR: dir,
    NODE_EXTRA_CA_CERTS: ca.certPath,
  });
  const cpu = (os.cpus()[0]?.model ?? 'unknown CPU').replace(/\s+/g, ' ').trim();
  console.log(`table benchmark: the EC2 instance list with ${sizes.join(', ')} rows, ${rounds} interleaved rounds`);
  console.log(`  machine: ${os.cpus().length} x ${cpu}, ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB, load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const code = await runInner(fileURLToPath(import.meta.url), [rounds, sizes.join(',')], { env, caBundle: ca.bundlePath, what: 'table benchmark', minutes: 20 });
  await proxy.close();
  await fake.close();
  control.close();
  await moto.stop();
  fs.rmSync(dir, { recursive: true, force: true });
  if (code !== 0) console.log(`table benchmark: did not finish (exit ${code})`);
  process.exit(0);
}

if (process.env.PELLMORAN_BENCH_INNER) {
  inner().then(() => process.exit(0), (e) => { console.log(`table benchmark: ${e.message}`); process.exit(1); });
} else {
  outer();
}
