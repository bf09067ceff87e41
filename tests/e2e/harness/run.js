// The end-to-end run: starts the test CA, the emulators, and a fake AWS and a
// proxy per lane; runs the test files in lanes side by side, each lane with an
// X server of its own and each file under node --test inside a private mount
// namespace whose system certificate bundle also trusts the test CA; and stops
// everything it started, also when a test fails or the run is interrupted.
//   node harness/run.js [test files...]      (default: tests/*.test.js)
//
// Lanes: PELLMORAN_E2E_LANES, else half the processors, at most three (one on a
// two-core machine). Files that use the same emulator never run at the same
// time (which emulators a file uses is read from its text: the SDK clients and
// seed helpers it names, the console routes it opens); moto, fauxqs, the fake
// AWS, the proxy and the X server (its pointer and keyboard focus) are a lane's
// own, and the lane's moto is emptied before each file that uses it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TEST_CREDENTIALS } from './sdk.js';
import { findingsFile, placesIn, registerSecrets, runOutputToScan, runSecrets } from './secrets.js';
import { motoVersion } from './moto.js';
import { startStack } from './stack.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outputRoot = path.join(root, 'output');
// Each run writes a folder of its own (runs may overlap on a shared work tree);
// output/latest points at the newest. Runs older than a day are removed.
const runId = `run-${new Date().toISOString().replace(/[:.]/g, '-')}-${process.pid}`;
const outDir = path.join(outputRoot, runId);
// How long each file took last time: the longest start first.
const timingsFile = path.join(outputRoot, 'timings.json');
const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
const SUITE_TIMEOUT_MS = Number(process.env.PELLMORAN_E2E_TIMEOUT_MS || 20 * 60 * 1000);

function testFiles(args) {
  if (args.length) return args.map((a) => path.resolve(a));
  return fs.readdirSync(path.join(root, 'tests')).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join(root, 'tests', f));
}

function laneCount(files) {
  const asked = Number(process.env.PELLMORAN_E2E_LANES);
  const cores = os.availableParallelism?.() ?? os.cpus().length;
  const lanes = Number.isInteger(asked) && asked > 0 ? asked : Math.min(3, Math.floor(cores / 2));
  return Math.max(1, Math.min(lanes, files));
}

// What in a file's text shows that it uses an emulator (its state: seeds,
// lists, deletions), by the emulator's name in harness/emulators.js, and moto
// (each lane has its own: its files are not kept apart, but each starts with
// an empty moto).
const MOTO_CONSOLES = ['EC2', 'IAM', 'Lambda', 'Secrets Manager', 'CloudFormation', 'CloudFront', 'CloudWatch', 'SES', 'Elastic Beanstalk', 'Step Functions'];
const EMULATOR_MARKS = {
  moto: [
    /\b(EC2Client|IAMClient|LambdaClient|SecretsManagerClient|CloudFormationClient|CloudFrontClient|CloudWatchClient|CloudWatchLogsClient|ElasticBeanstalkClient|SESClient|STSClient|SFNClient|motoAdmin)\b/,
    /\bseed(Instances|SecurityGroup|Metrics|Alarms|LogGroups|Users|Iam|Functions|Secrets|Stacks|Beanstalk|Distributions|SesIdentities|StateMachine)\b/,
    new RegExp(`openService\\(app, '(${MOTO_CONSOLES.join('|')})'\\)`), /['"`]\/(ec2|iam|lambda|secretsmanager|cloudformation|cloudfront|cloudwatch|ses|elasticbeanstalk|stepfunctions)\b/,
  ],
  fauxqs: [/\b(S3Client|SNSClient|seedBucket|seedTopic)\b/, /openService\(app, '(S3|SNS)'\)/, /['"`]\/(s3|sns)\b/],
  dynalite: [/\b(DynamoDBClient|seedTable)\b/, /openService\(app, 'DynamoDB'\)/, /['"`]\/dynamodb\b/],
  'local-aws-sqs': [/\b(SQSClient|seedQueue)\b/, /openService\(app, 'SQS'\)/, /['"`]\/sqs\b/],
  // Step Functions runs on moto unless a file seeds the fake's (routes.js):
  // such a file names the emulator.
  'stepfunctions-local': [/\bstepfunctions-local\b/],
  'aws-ses-v2-local': [/\b(SESClient|SESv2Client)\b/, /openService\(app, 'SES'\)/, /['"`]\/ses\b/, /\/store\b/],
};

// Emulators of a lane's own: files that use them may run side by side. Each
// lane's fauxqs keeps what the lane's files made, as the one shared fauxqs kept
// what every file made (the S3 scenarios name their buckets uniquely).
const LANE_OWN = new Set(['moto', 'fauxqs']);

export function emulatorsOf(text) {
  return Object.entries(EMULATOR_MARKS).filter(([, marks]) => marks.some((m) => m.test(text))).map(([name]) => name);
}

// The emulators' versions as installed, for the run's log.
async function emulatorVersions() {
  const npm = ['dynalite', 'fauxqs', 'local-aws-sqs', 'stepfunctions-local', 'aws-ses-v2-local'].map((name) => {
    try { return `${name} ${JSON.parse(fs.readFileSync(path.join(root, 'node_modules', name, 'package.json'), 'utf8')).version}`; } catch { return `${name} ?`; }
  });
  return [`moto ${await motoVersion() ?? '?'}`, ...npm].join(', ');
}

// An X server of the lane's own; Xvfb picks a free display itself (no race
// with other runs on the machine). Answers { display, stop }.
function startXvfb(logFile) {
  return new Promise((resolve, reject) => {
    const log = fs.openSync(logFile, 'a');
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: ['ignore', log, log, 'pipe'] });
    fs.closeSync(log);
    let text = '';
    const stop = () => new Promise((done) => {
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once('exit', () => done());
      child.kill('SIGTERM');
      setTimeout(() => { try { child.kill('SIGKILL'); } catch { /* gone */ } }, 3000).unref();
    });
    child.once('error', (e) => reject(new Error(`could not start Xvfb: ${e.message}`)));
    child.once('exit', (c) => reject(new Error(`Xvfb exited with ${c} before it was ready (see ${logFile})`)));
    child.stdio[3].on('data', (chunk) => {
      text += chunk;
      const m = /^(\d+)\n/.exec(text);
      if (m) resolve({ display: `:${m[1]}`, stop });
    });
  });
}

// Runs one test file: node --test in its own process group inside a private
// mount namespace. Answers { code, output, ms, counts }.
function runFile(file, { env, stackFile, display, caBundle }, running) {
  const mountAndRun = 'mount --bind "$0" "$1" && shift && exec "$@"';
  const isRoot = process.getuid?.() === 0;
  const cmd = ['unshare', ...(isRoot ? ['-m'] : ['--map-root-user', '-m']), '--', 'sh', '-c', mountAndRun, caBundle, SYSTEM_BUNDLE,
    process.execPath, '--test', '--test-concurrency=1', '--test-timeout=180000', file];
  const t0 = Date.now();
  return new Promise((resolve) => {
    const chunks = [];
    const child = spawn(cmd[0], cmd.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], env: { ...env, DISPLAY: display, PELLMORAN_E2E_STACK: stackFile }, detached: true });
    const group = { kill: (sig) => { try { process.kill(-child.pid, sig); } catch { /* gone */ } } };
    running.add(group);
    child.stdout.on('data', (c) => chunks.push(c));
    child.stderr.on('data', (c) => chunks.push(c));
    const finish = (code) => {
      // Whatever the file left behind in its process group (drivers, programs).
      group.kill('SIGKILL');
      running.delete(group);
      const output = Buffer.concat(chunks).toString('utf8');
      const count = (what) => Number(new RegExp(`^# ${what} (\\d+)$`, 'm').exec(output)?.[1] ?? 0);
      resolve({ code, output, ms: Date.now() - t0, counts: { tests: count('tests'), pass: count('pass'), fail: count('fail') } });
    };
    child.once('error', (e) => { chunks.push(Buffer.from(`e2e: could not start ${file}: ${e.message}\n`)); finish(1); });
    child.once('close', (c, sig) => finish(c ?? (sig ? 128 : 1)));
  });
}

async function main() {
  fs.mkdirSync(outDir, { recursive: true });
  for (const old of fs.readdirSync(outputRoot)) {
    const p = path.join(outputRoot, old);
    if (old.startsWith('run-') && p !== outDir && Date.now() - fs.statSync(p).mtimeMs > 24 * 3600 * 1000) fs.rmSync(p, { recursive: true, force: true });
  }
  const latest = path.join(outputRoot, 'latest');
  fs.rmSync(latest, { force: true });
  fs.symlinkSync(runId, latest);
  const files = testFiles(process.argv.slice(2));
  const lanes = laneCount(files.length);

  // The register of the run's secrets, outside its output and removed at its end
  // (harness/secrets.js): the fakes (in this process) and the tests add to it.
  const secretsDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-secrets-'));
  fs.chmodSync(secretsDir, 0o700);
  process.env.PELLMORAN_E2E_SECRETS = path.join(secretsDir, 'register');
  process.on('exit', () => fs.rmSync(secretsDir, { recursive: true, force: true }));
  registerSecrets([TEST_CREDENTIALS.secretAccessKey], 'secret access key');

  console.log(`e2e: starting the test CA, emulators, and ${lanes === 1 ? 'the fake AWS and proxy' : `${lanes} fake AWS and proxies`}`);
  const t0 = Date.now();
  const services = await startStack(outDir, { lanes });
  console.log(`e2e: services up in ${Date.now() - t0} ms: ${JSON.stringify(services.info.emulators)}, moto ${services.lanes.map((l) => l.info.motoUrl).join(' ')}, fake ${services.info.fakeUrl}, proxy ${services.info.proxyUrl}`);
  console.log(`e2e: emulator versions: ${await emulatorVersions()}`);

  // The suite's temporary files (HOMEs, stand-in programs) live in one folder
  // of the run, removed at its end whatever the tests left behind.
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-run-'));
  const env = { ...process.env, PELLMORAN_E2E_OUTPUT: outDir, TMPDIR: tmpDir };
  // libcurl here ignores these, and this machine presets them: nothing may depend on them.
  for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE', 'XAUTHORITY']) delete env[k];
  // The suite's own SDK clients (seeding, self-test) trust the test CA too.
  env.NODE_EXTRA_CA_CERTS = services.info.caCert;

  let timings = {};
  try { timings = JSON.parse(fs.readFileSync(timingsFile, 'utf8')); } catch { /* first run */ }
  const name = (file) => path.relative(root, file);
  const pending = files.map((file) => ({ file, emulators: emulatorsOf(fs.readFileSync(file, 'utf8')), last: timings[name(file)] ?? 20000 }));
  // The files of one emulator run one after the other: the emulator whose files
  // take longest together goes first, then the longest file.
  const chain = {};
  const shared = (p) => p.emulators.filter((e) => !LANE_OWN.has(e));
  for (const p of pending) for (const e of shared(p)) chain[e] = (chain[e] ?? 0) + p.last;
  const weight = (p) => Math.max(p.last, ...shared(p).map((e) => chain[e]));
  pending.sort((a, b) => weight(b) - weight(a) || b.last - a.last || a.file.localeCompare(b.file));

  const running = new Set();
  const inUse = new Set();
  let stopping = false;
  // Lanes waiting for an emulator that a running file uses.
  const waiting = new Set();
  const wakeAll = () => { for (const w of [...waiting]) w(); waiting.clear(); };
  const results = [];
  const xservers = [];
  // No file starts after this; the running ones are asked to end.
  const stop = (why) => {
    console.error(`e2e: ${why}`);
    stopping = true;
    wakeAll();
    for (const g of running) g.kill('SIGTERM');
  };
  const onSignal = (sig) => stop(`${sig}: stopping`);
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  const timer = setTimeout(() => {
    stop(`the suite took longer than ${SUITE_TIMEOUT_MS / 1000} s: stopping it`);
    setTimeout(() => { for (const g of running) g.kill('SIGKILL'); }, 5000).unref();
  }, SUITE_TIMEOUT_MS);

  async function lane(n, { file: stackFile, moto }) {
    const x = await startXvfb(path.join(outDir, `xvfb-${n}.log`));
    xservers.push(x);
    // Whether a file has run on the lane's moto since it was emptied.
    let motoUsed = false;
    while (!stopping) {
      const i = pending.findIndex((p) => shared(p).every((e) => !inUse.has(e)));
      if (i < 0) {
        if (pending.length === 0) return;
        // Every waiting file needs an emulator that a running file uses.
        await new Promise((r) => waiting.add(r));
        continue;
      }
      const [next] = pending.splice(i, 1);
      for (const e of shared(next)) inUse.add(e);
      if (next.emulators.includes('moto') && motoUsed) {
        await moto.reset();
        motoUsed = false;
      }
      const r = await runFile(next.file, { env, stackFile, display: x.display, caBundle: services.info.caBundle }, running);
      // Every file signs in (STS) or lands on a console that moto serves.
      motoUsed = true;
      for (const e of shared(next)) inUse.delete(e);
      results.push({ ...r, file: next.file });
      const status = r.code === 0 ? 'passed' : `FAILED (exit ${r.code})`;
      wakeAll();
      process.stdout.write(`\ne2e: ${name(next.file)} (lane ${n}${next.emulators.length ? `, ${next.emulators.join(', ')}` : ''}) ${status} in ${(r.ms / 1000).toFixed(1)} s\n${r.output}`);
    }
  }

  const started = Date.now();
  try {
    console.log(`e2e: ${files.length} files in ${lanes} lane${lanes === 1 ? '' : 's'}`);
    // A lane that cannot start (its X server) leaves its files to the others.
    const outcomes = await Promise.allSettled(services.lanes.map((l, i) => lane(i + 1, l)));
    for (const o of outcomes) {
      if (o.status === 'rejected') {
        console.error(`e2e: a lane stopped: ${o.reason?.message ?? o.reason}`);
        results.push({ code: 1, file: '(a lane)', ms: 0, counts: { tests: 0, pass: 0, fail: 0 } });
      }
    }
  } finally {
    clearTimeout(timer);
    for (const g of running) g.kill('SIGKILL');
    await Promise.all(xservers.map((x) => x.stop()));
    await services.stop();
    fs.rmSync(tmpDir, { recursive: true, force: true });
  }

  // The secret scan: every secret of the run against everything the run wrote
  // (the programs' output, the page's console lines, the proxy logs, the logs
  // beside the screenshots), and what the programs' HOMEs held when they stopped.
  let secretsFound = false;
  try {
    const secrets = runSecrets();
    const findings = fs.existsSync(findingsFile(outDir)) ? fs.readFileSync(findingsFile(outDir), 'utf8').split('\n').filter(Boolean) : [];
    const places = [...new Set([...findings, ...placesIn(runOutputToScan(outDir), secrets)])];
    if (places.length) {
      console.error(`e2e: secret scan FAILED: ${places.length} place(s) hold a secret of the run:`);
      for (const p of places) console.error(`  ${p}`);
      secretsFound = true;
    } else {
      console.log(`e2e: secret scan: none of the run's ${secrets.length} secrets in its output, console lines or HOMEs`);
    }
  } finally {
    fs.rmSync(secretsDir, { recursive: true, force: true });
  }

  for (const r of results) if (r.code === 0 && r.file.endsWith('.js')) timings[name(r.file)] = r.ms;
  try { fs.writeFileSync(timingsFile, JSON.stringify(timings, null, 2)); } catch { /* only an ordering hint */ }
  const failed = results.filter((r) => r.code !== 0);
  const notRun = pending.length;
  const sum = (k) => results.reduce((a, r) => a + r.counts[k], 0);
  console.log(`\ne2e: ${results.length} files in ${((Date.now() - started) / 1000).toFixed(0)} s (${lanes} lane${lanes === 1 ? '' : 's'}): ${sum('tests')} tests, ${sum('pass')} passed, ${sum('fail')} failed`
    + `${failed.length ? `; files failed: ${failed.map((r) => name(r.file)).join(', ')}` : ''}${notRun ? `; ${notRun} files not run` : ''}`);
  console.log(`e2e: output (logs, screenshots, proxy log) in ${path.relative(process.cwd(), outDir) || outDir}`);
  return failed.length || notRun || secretsFound ? 1 : 0;
}

// Run as the runner, not when a test imports emulatorsOf.
if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().then((code) => process.exit(code), (e) => {
    console.error('e2e:', e);
    process.exit(1);
  });
}
