// The program's page beside a bare WebKitGTK window (bench_bare_window, built
// beside the program), each figure a ratio to the bare window taken in the same
// run, the two started in turn (A B A B ...):
//
//   start    exec to the sign-in screen painted (the page's own mark, read back
//            after) and, of it, navigation to that paint; the memory (PSS) of
//            all the program's processes idle on the sign-in screen and after
//            visiting five consoles, beside the bare window drawn as the program
//            draws (without compositing where there is no graphics processor);
//            and the scripts each console's first visit loaded;
//   bridge   1,000 small calls from the page in sequence and 1,000 at once (each
//            answer checked against its call), and 1,000 shellFetch requests to a
//            local server in sequence and at once, beside the curl tool sending the
//            same requests through the same proxy.
//
//   node bench/page_bench.mjs [rounds] [start|bridge ...]     (default: 10, both)
//
// The consoles talk to moto and the end-to-end suite's fake AWS through its proxy, in a
// private mount namespace whose system bundle also trusts the run's CA (root),
// under Xvfb. Logs go to a temporary folder (PELLMORAN_BENCH_OUTPUT to keep
// them elsewhere). It prints and never fails on a slow result; when a tool it
// needs is missing it prints "skipped" and why, and exits 0.
//
// Environment: PELLMORAN_BINARY (default build-native/pellmoran-aws),
// PELLMORAN_BENCH_BARE (default bench/bench_bare_window beside the binary).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { describe, ratio, summary } from './lib/stats.mjs';
import { launchStamped, runInner, pageTimes, processTree, pssByMapping, pssTree, settledPss, webviewTools } from './lib/webview.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '..');
const e2e = path.join(repo, 'tests', 'e2e');
const BENCH_HOST = 'pellmoran-bench.execute-api.us-east-1.amazonaws.com';
const binary = process.env.PELLMORAN_BINARY || path.join(repo, 'build-native', 'pellmoran-aws');
const bareBinary = process.env.PELLMORAN_BENCH_BARE || path.join(path.dirname(binary), 'bench', 'bench_bare_window');
const webBuild = path.join(repo, 'build');

const args = process.argv.slice(2);
const rounds = Number(args.find((a) => /^\d+$/.test(a)) ?? 10);
const parts = args.filter((a) => !/^\d+$/.test(a));
const wanted = (part) => parts.length === 0 || parts.includes(part);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The program's own test: a render node means a graphics processor (shell/rendering.cpp).
const gpu = (() => {
  const soft = process.env.LIBGL_ALWAYS_SOFTWARE;
  if (soft && soft !== '0') return false;
  try { return fs.readdirSync('/dev/dri').some((f) => f.startsWith('renderD')); } catch { return false; }
})();
const mib = (kib) => kib / 1024;

function skip(why) {
  console.log(`page benchmarks: skipped (${why})`);
  process.exit(0);
}

function have(tool) {
  return spawnSync('sh', ['-c', `command -v ${tool}`], { stdio: 'ignore' }).status === 0;
}

// --- inside the namespace, under Xvfb ----------------------------------------

const PROFILE = {
  config: { default: { region: 'us-east-1' } },
  credentials: { default: { aws_access_key_id: 'AKIABENCHPAGE0000001', aws_secret_access_key: 'benchPageSecretNeverShown000000000000000' } },
};

// Five consoles as a person opens them from the sidebar, each done when a row
// of its seeded data shows.
const CONSOLES = [
  { label: 'EC2', shows: 'bench-web-1' },
  { label: 'IAM', shows: 'bench-user-1' },
  { label: 'Lambda', shows: 'bench-fn-1' },
  { label: 'CloudWatch', shows: 'bench-alarm-1' },
  { label: 'Secrets Manager', shows: 'bench/secret-1' },
];

// What the five consoles list: 20 of each, in the fake AWS and in moto (the
// services it serves), seeded through the SDK straight at moto.
async function seed(fakeUrl, motoUrl) {
  const n = (k) => Array.from({ length: 20 }, (_, i) => k(i + 1));
  const fake = {
  };
  await fetch(`${fakeUrl}/__fake/seed`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(fake) });
  const client = (C) => new C({ region: 'us-east-1', endpoint: motoUrl, credentials: { accessKeyId: 'AKIABENCHSEED0000001', secretAccessKey: 'benchSeedSecret' } });
  const sm = await import('@aws-sdk/client-secrets-manager');
  const secrets = client(sm.SecretsManagerClient);
  for (const i of n((k) => k)) await secrets.send(new sm.CreateSecretCommand({ Name: `bench/secret-${i}`, SecretString: `value-${i}` }));
  const ec2m = await import('@aws-sdk/client-ec2');
  const ec2 = client(ec2m.EC2Client);
  for (const i of n((k) => k)) {
    const { Instances: [made] } = await ec2.send(new ec2m.RunInstancesCommand({
      ImageId: 'ami-0be0000000000001', MinCount: 1, MaxCount: 1, InstanceType: 't3.small',
      TagSpecifications: [{ ResourceType: 'instance', Tags: [{ Key: 'Name', Value: `bench-web-${i}` }] }],
    }));
    if (i % 3 === 0) await ec2.send(new ec2m.StopInstancesCommand({ InstanceIds: [made.InstanceId] }));
  }
  const iamm = await import('@aws-sdk/client-iam');
  const iam = client(iamm.IAMClient);
  for (const i of n((k) => k)) await iam.send(new iamm.CreateUserCommand({ UserName: `bench-user-${i}` }));
  const { Role } = await iam.send(new iamm.CreateRoleCommand({ RoleName: 'bench-fn', AssumeRolePolicyDocument: JSON.stringify({ Version: '2012-10-17', Statement: [] }) }));
  const lm = await import('@aws-sdk/client-lambda');
  const lambda = client(lm.LambdaClient);
  const code = { ZipFile: Buffer.from('UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==', 'base64') };
  for (const i of n((k) => k)) await lambda.send(new lm.CreateFunctionCommand({ FunctionName: `bench-fn-${i}`, Runtime: 'nodejs20.x', Handler: 'index.handler', Role: Role.Arn, Code: code }));
  const cw = await import('@aws-sdk/client-cloudwatch');
  const alarms = client(cw.CloudWatchClient);
  for (const i of n((k) => k)) {
    const AlarmName = `bench-alarm-${i}`;
    await alarms.send(new cw.PutMetricAlarmCommand({ AlarmName, Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Statistic: 'Average', Period: 300, EvaluationPeriods: 1, ComparisonOperator: 'GreaterThanThreshold', Threshold: 80 }));
    await alarms.send(new cw.SetAlarmStateCommand({ AlarmName, StateValue: 'OK', StateReason: 'bench' }));
  }
}

async function waitFor(fn, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    let v = null;
    try { v = await fn(); } catch { /* the page is between documents */ }
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function scriptBytes(names) {
  let total = 0;
  for (const n of names) {
    try { total += fs.statSync(path.join(webBuild, n)).size; } catch { /* not of this build */ }
  }
  return total;
}

// The scripts the page has asked for: its module preloads (every chunk the
// router and the loaders import is announced by one).
async function loadedScripts(driver) {
  return driver.executeScript(`return [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => new URL(l.href, location.href).pathname)`);
}

// The module preloads of the start page as the program serves it.
async function startPreloads(driver) {
  return driver.executeAsyncScript(`
    const done = arguments[0];
    fetch('/').then((r) => r.text()).then((text) => {
      const page = new DOMParser().parseFromString(text, 'text/html');
      done([...page.querySelectorAll('link[rel="modulepreload"]')].map((l) => new URL(l.getAttribute('href'), location.href).pathname));
    }, () => done(null));`);
}

// Signs in with the default profile, then opens the five consoles; answers the
// scripts each first visit loaded (bytes, by the files of the web build).
async function visitConsoles(tools, app) {
  const { By } = tools.selenium;
  const { driver } = app;
  await waitFor(async () => {
    const b = await driver.findElement(By.css('form button[type="submit"]'));
    if (!(await b.isEnabled())) return false;
    await b.click();
    return true;
  }, 'the Connect button');
  await waitFor(async () => (await driver.findElements(By.css('nav[aria-label="Services"]'))).length > 0, 'the main view');
  await waitFor(async () => (await driver.executeScript('return location.pathname')) !== '/', 'the landing page');
  if (process.env.PELLMORAN_BENCH_TRACE) console.log(`   landed on ${await driver.executeScript('return location.pathname')}: ${JSON.stringify((await settledPss(app.pid)).by)}`);
  let seen = new Set(await loadedScripts(driver));
  const firstVisit = {};
  for (const c of CONSOLES) {
    const xpath = `//nav[@aria-label="Services"]//button[normalize-space()="${c.label}"]`;
    await waitFor(async () => { await (await driver.findElement(By.xpath(xpath))).click(); return true; }, `the sidebar's ${c.label}`);
    await waitFor(async () => (await driver.executeScript('return document.body.textContent')).includes(c.shows), `${c.label} showing ${c.shows}`);
    const now = await loadedScripts(driver);
    firstVisit[c.label] = scriptBytes(now.filter((n) => !seen.has(n)));
    seen = new Set(now);
    if (process.env.PELLMORAN_BENCH_TRACE) console.log(`   after ${c.label}: ${JSON.stringify((await settledPss(app.pid)).by)}`);
  }
  return firstVisit;
}

// kind: 'bare' (the bare window as the engine draws it by default), 'flat' (the
// bare window drawn without compositing, as the program draws its page on a
// machine without a graphics processor) or 'program'.
async function startRound(tools, kind, out, logDir, round) {
  const bare = kind !== 'program';
  const home = tools.makeHome(bare ? {} : PROFILE);
  const app = await launchStamped(tools, {
    binary: bare ? bareBinary : binary,
    browserName: bare ? 'bare-window' : 'pellmoran-aws',
    env: kind === 'flat' ? { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }
      : bare ? {} : { HTTPS_PROXY: process.env.PELLMORAN_BENCH_PROXY, https_proxy: process.env.PELLMORAN_BENCH_PROXY },
    home,
    logFile: path.join(logDir, `${kind}-${round}.log`),
  });
  try {
    const t = await pageTimes(app, bare ? 'painted' : 'sign-in-painted');
    out.toMark.push(t.toMark);
    out.toFcp.push(t.toFcp);
    out.toNavigation.push(t.toNavigation);
    out.navToMark.push(t.navToMark);
    // What the page needs before its first screen: the module preloads of the
    // document it starts from (by the time the mark is read back, the page may
    // already be loading what comes after that screen).
    out.early.push(bare ? t.early : (await startPreloads(app.driver)) ?? t.early);
    const idle = await settledPss(app.pid);
    if (process.env.PELLMORAN_BENCH_TRACE) {
      for (const p of processTree(app.pid)) {
        const top = Object.entries(pssByMapping(p.pid)).sort((a, b) => b[1] - a[1]).slice(0, 10);
        console.log(`   idle ${p.name}: ${top.map(([k, v]) => `${k} ${(v / 1024).toFixed(1)}`).join(', ')}`);
      }
    }
    out.idle.push(idle.total);
    out.idleBy.push(idle.by);
    if (!bare && out.consoles) {
      const firstVisit = await visitConsoles(tools, app);
      out.firstVisit.push(firstVisit);
      const after = await settledPss(app.pid);
      if (process.env.PELLMORAN_BENCH_TRACE) {
        for (const p of processTree(app.pid)) {
          const top = Object.entries(pssByMapping(p.pid)).sort((a, b) => b[1] - a[1]).slice(0, 10);
          console.log(`   ${p.name}: ${top.map(([k, v]) => `${k} ${(v / 1024).toFixed(1)}`).join(', ')}`);
        }
        for (const wait of [5000, 10000, 15000]) {
          await sleep(5000);
          console.log(`   ${wait / 1000} s later: ${JSON.stringify(pssTree(app.pid).by)}`);
        }
      }
      out.consoles.push(after.total);
      out.consolesBy.push(after.by);
    }
  } finally {
    await app.stop();
    home.remove();
  }
}

function byProcess(list) {
  const names = [...new Set(list.flatMap((b) => Object.keys(b)))];
  return names.map((n) => `${n} ${mib(summary(list.map((b) => b[n] ?? 0)).median).toFixed(0)}`).join(', ');
}

async function benchStart(tools, logDir) {
  const series = () => ({ toMark: [], toFcp: [], toNavigation: [], navToMark: [], early: [], idle: [], idleBy: [] });
  const bare = series();
  const flat = series();
  const program = { ...series(), consoles: [], consolesBy: [], firstVisit: [] };
  // One of each to warm the caches of the file system and the engine.
  await startRound(tools, 'bare', series(), logDir, 'warm');
  await startRound(tools, 'program', { ...series(), consoles: null }, logDir, 'warm');
  for (let i = 0; i < rounds; i++) {
    await startRound(tools, 'bare', bare, logDir, i);
    if (!gpu) await startRound(tools, 'flat', flat, logDir, i);
    await startRound(tools, 'program', program, logDir, i);
  }
  const earlyScripts = program.early.at(-1) ?? [];
  // The bare window as the program draws its page: without compositing where
  // there is no graphics processor (the program's own choice, shell/rendering).
  const drawnAlike = gpu ? bare : flat;
  const alike = gpu ? 'the bare window' : 'the bare window without compositing';
  console.log(`cold start, ${rounds} rounds, the bare window${gpu ? '' : ' (composited, then without compositing)'} and the program in turn:`);
  console.log(`  exec to the first screen painted (the page's own mark):`);
  console.log(`    reference, bare window (static page):  ${describe(bare.toMark)}`);
  if (!gpu) console.log(`    bare window, no compositing:           ${describe(flat.toMark)}; program to it ${ratio(program.toMark, flat.toMark)}`);
  console.log(`    program (sign-in screen):              ${describe(program.toMark)}`);
  console.log(`    ratio:                                 ${ratio(program.toMark, bare.toMark)}   (aim: at most 1.10x)`);
  console.log(`  of it, navigation to the first paint:`);
  console.log(`    reference, bare window:                ${describe(bare.navToMark)}`);
  if (!gpu) console.log(`    bare window, no compositing:           ${describe(flat.navToMark)}; program to it ${ratio(program.navToMark, flat.navToMark)}`);
  console.log(`    program:                               ${describe(program.navToMark)}`);
  console.log(`    ratio:                                 ${ratio(program.navToMark, bare.navToMark)}   (aim: at most 1.5x)`);
  console.log(`   exec to navigation:                    bare ${describe(bare.toNavigation)}; program ${describe(program.toNavigation)}`);
  if (program.toFcp.some((x) => x !== null)) console.log(`   first contentful paint:                bare ${describe(bare.toFcp)}; program ${describe(program.toFcp)}`);
  console.log(`   scripts loaded before the mark:        ${earlyScripts.length} files, ${(scriptBytes(earlyScripts) / 1024).toFixed(0)} KiB`);
  console.log(`memory, PSS of all processes (MiB), ${rounds} rounds${gpu ? '' : ' (no graphics processor here: the program draws its page without compositing)'}:`);
  console.log(`  bare window idle:                       ${describe(bare.idle.map(mib), 'MiB')}   [${byProcess(bare.idleBy)}]`);
  if (!gpu) console.log(`  bare window idle, no compositing:       ${describe(flat.idle.map(mib), 'MiB')}   [${byProcess(flat.idleBy)}]`);
  console.log(`  program idle on the sign-in screen:     ${describe(program.idle.map(mib), 'MiB')}   [${byProcess(program.idleBy)}]`);
  console.log(`    ratio to ${alike}: ${ratio(program.idle, drawnAlike.idle)}${gpu ? '' : `; to the composited one ${ratio(program.idle, bare.idle)}`}`);
  console.log(`  after five consoles:`);
  console.log(`    reference, ${alike}: ${describe(drawnAlike.idle.map(mib), 'MiB')}`);
  console.log(`    program:                               ${describe(program.consoles.map(mib), 'MiB')}   [${byProcess(program.consolesBy)}]`);
  console.log(`    ratio:                                 ${ratio(program.consoles, drawnAlike.idle)}   (aim: at most 1.2x)${gpu ? '' : `; to the composited one ${ratio(program.consoles, bare.idle)}`}`);
  if (program.firstVisit.length) {
    const last = program.firstVisit.at(-1);
    console.log(`  scripts of each console's first visit: ${Object.entries(last).map(([k, v]) => `${k} ${(v / 1024).toFixed(0)} KiB`).join(', ')}`);
  }
}

// --- the bridge ---------------------------------------------------------------

const PROGRAM_CALLS = `
  const [n, atOnce, done] = arguments;
  const call = (i) => window.__SHELL__.invoke('plugin:path|basename', { path: '/calls/' + i });
  window.__benchCalls(n, atOnce, call).then(done, (e) => done({ error: String(e) }));`;
const BARE_CALLS = `
  const [n, atOnce, done] = arguments;
  const call = (i) => window.webkit.messageHandlers.bench.postMessage('/calls/' + i).then((t) => t.slice(7));
  window.__benchCalls(n, atOnce, call).then(done, (e) => done({ error: String(e) }));`;
const FETCHES = `
  const [n, atOnce, url, done] = arguments;
  const call = (i) => window.__benchHttp.shellFetch('GET', url + '?i=' + i, [], null)
    .then((r) => (r.status === 200 ? new TextDecoder().decode(r.body).trim() : 'status ' + r.status));
  window.__benchCalls(n, atOnce, call).then(done, (e) => done({ error: String(e) }));`;
// Runs n calls in sequence or all at once; each answer must name its own call,
// and every call must be answered once (a lost one shows after 60 s).
const CALLS_HELPER = `
  window.__benchCalls = async (n, atOnce, call) => {
    const answered = new Array(n).fill(0);
    let wrong = 0, failed = 0, failure = '';
    const one = (i) => call(i).then((v) => { answered[i]++; if (String(v) !== String(i)) wrong++; },
      (e) => { answered[i]++; failed++; failure = failure || String(e); });
    const t0 = performance.now();
    if (atOnce) {
      const all = Promise.all(Array.from({ length: n }, (_, i) => one(i)));
      await Promise.race([all, new Promise((r) => setTimeout(r, 60000))]);
    } else {
      for (let i = 0; i < n; i++) await one(i);
    }
    const ms = performance.now() - t0;
    return { ms, wrong, failed, failure, lost: answered.filter((a) => a === 0).length, twice: answered.filter((a) => a > 1).length };
  };`;

// libcurl alone (the curl tool, one process) on the same requests through the
// same proxy: in sequence over one connection, or 16 at once as the program
// sends them. Milliseconds for all n, or NaN when curl is missing or fails.
function curlAlone(url, n, atOnce, dir) {
  const config = path.join(dir, `curl-${atOnce ? 'all' : 'seq'}.txt`);
  fs.writeFileSync(config, Array.from({ length: n }, (_, i) => `url = "${url}?i=${i}"\noutput = "/dev/null"\n`).join(''));
  const args = ['-s', '--fail', '--proxy', process.env.PELLMORAN_BENCH_PROXY, '--config', config, ...(atOnce ? ['--parallel', '--parallel-max', '16'] : [])];
  const t0 = performance.now();
  const r = spawnSync('curl', args, { stdio: 'ignore', timeout: 120000 });
  return r.status === 0 ? performance.now() - t0 : NaN;
}

async function benchBridge(tools, logDir) {
  const n = Number(process.env.PELLMORAN_BENCH_CALLS || 1000);
  const esbuild = await import(pathToFileURL(path.join(repo, 'node_modules', 'esbuild', 'lib', 'main.js')).href);
  const bundled = await esbuild.build({
    entryPoints: [path.join(repo, 'web', 'core', 'shell', 'http.ts')],
    bundle: true, format: 'iife', globalName: '__benchHttp', write: false, target: 'es2022', logLevel: 'silent',
  });
  const proxy = process.env.PELLMORAN_BENCH_PROXY;
  const homes = [tools.makeHome({}), tools.makeHome(PROFILE)];
  const bare = await launchStamped(tools, { binary: bareBinary, browserName: 'bare-window', env: {}, home: homes[0], logFile: path.join(logDir, 'bridge-bare.log') });
  let program;
  const faults = [];
  const check = (what, r) => {
    if (r.error) throw new Error(`${what}: ${r.error}`);
    if (r.wrong || r.lost || r.twice || r.failed) {
      faults.push(`${what}: ${r.lost} lost, ${r.wrong} wrong, ${r.twice} twice, ${r.failed} failed${r.failed ? ` ("${r.failure}")` : ''}`);
    }
    return r.ms;
  };
  const s = { bareSeq: [], bareAll: [], seq: [], all: [], fetchSeq: [], fetchAll: [], curlSeq: [], curlAll: [] };
  const haveCurl = have('curl');
  try {
    program = await launchStamped(tools, { binary, browserName: 'pellmoran-aws', env: { HTTPS_PROXY: proxy, https_proxy: proxy }, home: homes[1], logFile: path.join(logDir, 'bridge-program.log') });
    await pageTimes(bare, 'painted');
    await pageTimes(program, 'sign-in-painted');
    await bare.driver.executeScript(CALLS_HELPER);
    await program.driver.executeScript(CALLS_HELPER + '\n' + bundled.outputFiles[0].text + '\nwindow.__benchHttp = __benchHttp;');
    const url = `https://${BENCH_HOST}/small`;
    // One round of each to warm up (connections, code paths).
    for (const r of [0, 1]) {
      check('warm-up', await bare.driver.executeAsyncScript(BARE_CALLS, 100, r === 1));
      check('warm-up', await program.driver.executeAsyncScript(PROGRAM_CALLS, 100, r === 1));
      check('warm-up', await program.driver.executeAsyncScript(FETCHES, 50, r === 1, url));
    }
    for (let i = 0; i < rounds; i++) {
      s.bareSeq.push(check('bare, in sequence', await bare.driver.executeAsyncScript(BARE_CALLS, n, false)));
      s.seq.push(check('program, in sequence', await program.driver.executeAsyncScript(PROGRAM_CALLS, n, false)));
      s.bareAll.push(check('bare, at once', await bare.driver.executeAsyncScript(BARE_CALLS, n, true)));
      s.all.push(check('program, at once', await program.driver.executeAsyncScript(PROGRAM_CALLS, n, true)));
      s.fetchSeq.push(check('shellFetch, in sequence', await program.driver.executeAsyncScript(FETCHES, n, false, url)));
      s.fetchAll.push(check('shellFetch, at once', await program.driver.executeAsyncScript(FETCHES, n, true, url)));
      if (haveCurl) {
        s.curlSeq.push(curlAlone(url, n, false, logDir));
        s.curlAll.push(curlAlone(url, n, true, logDir));
      }
    }
  } finally {
    await program?.stop();
    await bare.stop();
    for (const h of homes) h.remove();
  }
  const per = (v) => v.map((x) => x / n);
  console.log(`the bridge, ${n} calls a round, ${rounds} rounds (time per call; the program and the bare window in turn):`);
  console.log(`  small call in sequence:  program ${describe(per(s.seq), 'ms', 3)}; bare window ${describe(per(s.bareSeq), 'ms', 3)}`);
  console.log(`   ratio to the bare window:        ${ratio(s.seq, s.bareSeq)}   (aim: a call at most 0.2 ms on a quiet machine)`);
  console.log(`  small calls at once:     program ${describe(per(s.all), 'ms', 3)}; bare window ${describe(per(s.bareAll), 'ms', 3)}`);
  console.log(`   at once / in sequence:           program ${ratio(s.all, s.seq)}; bare window ${ratio(s.bareAll, s.bareSeq)}   (aim: at most 1)`);
  console.log(`  one shellFetch in sequence (small answer): ${describe(per(s.fetchSeq), 'ms', 3)}`);
  if (haveCurl) console.log(`   curl on one connection (libcurl alone):   ${describe(per(s.curlSeq), 'ms', 3)}; ratio ${ratio(s.fetchSeq, s.curlSeq)}   (aim: at most 3x)`);
  console.log(`  shellFetch at once:      ${describe(per(s.fetchAll), 'ms', 3)}`);
  if (haveCurl) console.log(`   libcurl alone (curl), 16 at once:     ${describe(per(s.curlAll), 'ms', 3)}; ratio ${ratio(s.fetchAll, s.curlAll)}`);
  console.log(`   at once / in sequence:           ${ratio(s.fetchAll, s.fetchSeq)}   (aim: at most 1)`);
  console.log(faults.length ? `  FAULTS: ${faults.join('; ')}` : '  every call was answered once, with its own answer');
}

async function inner() {
  const tools = await webviewTools(e2e);
  const logDir = process.env.PELLMORAN_BENCH_LOGS;
  if (wanted('start')) await benchStart(tools, logDir);
  if (wanted('bridge')) await benchBridge(tools, logDir);
}

// --- outside: the CA, moto, the fake AWS and its proxy, then the namespace ----

async function outer() {
  if (!(rounds > 0)) skip('usage: node bench/page_bench.mjs [rounds] [start|bridge ...]');
  if (process.getuid?.() !== 0) skip('needs root for the private mount namespace');
  for (const tool of ['xvfb-run', 'WebKitWebDriver', 'unshare']) if (!have(tool)) skip(`${tool} is not installed`);
  if (!fs.existsSync(binary)) skip(`${binary} is missing: build the program first`);
  if (!fs.existsSync(bareBinary)) skip(`${bareBinary} is missing: build the benchmarks (cmake --build build-native)`);
  if (!fs.existsSync(path.join(e2e, 'node_modules', 'selenium-webdriver'))) skip('tests/e2e/node_modules is missing: npm ci in tests/e2e');
  if (!fs.existsSync(path.join(repo, 'node_modules', 'esbuild'))) skip('node_modules is missing: npm ci');

  const load = (rel) => import(pathToFileURL(path.join(e2e, rel)).href);
  const [{ createCa, createHostCertificates }, { startFake }, { startProxy }, { buildRoutes }, { startMoto }] = await Promise.all([
    load('harness/ca.js'), load('fake/server.js'), load('harness/proxy.js'), load('harness/routes.js'), load('harness/moto.js'),
  ]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-page-bench-'));
  const logDir = process.env.PELLMORAN_BENCH_OUTPUT || path.join(dir, 'logs');
  fs.mkdirSync(logDir, { recursive: true });
  let moto;
  try {
    moto = await startMoto(path.join(logDir, 'moto.log'));
  } catch (e) {
    skip(e.message);
  }
  const ca = createCa(path.join(dir, 'ca'));
  const fake = await startFake({ upstreams: { moto: moto.port } });
  await seed(`http://127.0.0.1:${fake.port}`, moto.url);
  // The bridge's shellFetch requests are answered by the proxy itself.
  const benchRoute = { name: 'bench', match: (h) => h === BENCH_HOST, forward: (req) => ({ answer: { status: 200, text: `${new URL(req.path, 'https://x').searchParams.get('i')}\n`, note: 'bench' } }) };
  const proxy = await startProxy({
    certificateFor: createHostCertificates(ca),
    routes: [benchRoute, ...buildRoutes({ emulators: {}, fake, moto })],
    logFile: path.join(logDir, 'proxy.log'),
  });

  const env = { ...process.env };
  for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE', 'PELLMORAN_E2E_STACK']) delete env[k];
  Object.assign(env, {
    PELLMORAN_BENCH_INNER: '1',
    PELLMORAN_BENCH_PROXY: `http://127.0.0.1:${proxy.port}`,
    PELLMORAN_BENCH_LOGS: logDir,
    TMPDIR: dir,
  });
  const code = await runInner(fileURLToPath(import.meta.url), args, { env, caBundle: ca.bundlePath, what: 'page benchmarks', minutes: 15 });
  await proxy.close();
  await fake.close();
  await moto.stop();
  if (code !== 0) {
    console.log(`page benchmarks: did not finish (exit ${code}); the programs' logs are in ${logDir}`);
    fs.rmSync(path.join(dir, 'ca'), { recursive: true, force: true });
  } else {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.exit(code);
}

if (process.env.PELLMORAN_BENCH_INNER) {
  inner().then(() => process.exit(0), (e) => { console.log(`page benchmarks: ${e.message}`); process.exit(1); });
} else {
  outer();
}
