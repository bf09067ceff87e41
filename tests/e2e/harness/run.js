// The end-to-end run: starts the test CA, the emulators, the fake AWS and the
// proxy; runs the suite with node --test under one Xvfb server inside a private
// mount namespace whose system certificate bundle also trusts the test CA; and
// stops everything it started, also when a test fails or the run is interrupted.
//   node harness/run.js [test files...]      (default: tests/*.test.js)
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { TEST_CREDENTIALS } from './sdk.js';
import { findingsFile, placesIn, registerSecrets, runOutputToScan, runSecrets } from './secrets.js';
import { startStack } from './stack.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const outputRoot = path.join(root, 'output');
// Each run writes a folder of its own (runs may overlap on a shared work tree);
// output/latest points at the newest. Runs older than a day are removed.
const runId = `run-${new Date().toISOString().replace(/[:.]/g, '-')}-${process.pid}`;
const outDir = path.join(outputRoot, runId);
const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
const SUITE_TIMEOUT_MS = Number(process.env.PELLMORAN_E2E_TIMEOUT_MS || 20 * 60 * 1000);

function testFiles(args) {
  if (args.length) return args.map((a) => path.resolve(a));
  return fs.readdirSync(path.join(root, 'tests')).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join(root, 'tests', f));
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

  // The register of the run's secrets, outside its output and removed at its end
  // (harness/secrets.js): the fake (in this process) and the tests add to it.
  const secretsDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-secrets-'));
  fs.chmodSync(secretsDir, 0o700);
  process.env.PELLMORAN_E2E_SECRETS = path.join(secretsDir, 'register');
  process.on('exit', () => fs.rmSync(secretsDir, { recursive: true, force: true }));
  registerSecrets([TEST_CREDENTIALS.secretAccessKey], 'secret access key');

  console.log('e2e: starting the test CA, emulators, fake AWS and proxy');
  const t0 = Date.now();
  const services = await startStack(outDir);
  console.log(`e2e: services up in ${Date.now() - t0} ms: ${JSON.stringify(services.info.emulators)}, fake ${services.info.fakeUrl}, proxy ${services.info.proxyUrl}`);

  // The suite's temporary files (HOMEs, stand-in programs, Xvfb's authority) live
  // in one folder of the run, removed at its end whatever the tests left behind.
  const tmpDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-run-'));
  const env = { ...process.env, PELLMORAN_E2E_STACK: services.file, PELLMORAN_E2E_OUTPUT: outDir, TMPDIR: tmpDir };
  // libcurl here ignores these, and this machine presets them: nothing may depend on them.
  for (const k of ['SSL_CERT_FILE', 'SSL_CERT_DIR', 'CURL_CA_BUNDLE']) delete env[k];
  // The suite's own SDK clients (seeding, self-test) trust the test CA too.
  env.NODE_EXTRA_CA_CERTS = services.info.caCert;

  const suite = [
    'xvfb-run', '-a', '-s', '-screen 0 1920x1080x24',
    process.execPath, '--test', '--test-concurrency=1', '--test-timeout=180000', ...files,
  ];
  const mountAndRun = 'mount --bind "$0" "$1" && shift && exec "$@"';
  const isRoot = process.getuid?.() === 0;
  const cmd = ['unshare', ...(isRoot ? ['-m'] : ['--map-root-user', '-m']), '--', 'sh', '-c', mountAndRun, services.info.caBundle, SYSTEM_BUNDLE, ...suite];

  let code = 1;
  const child = spawn(cmd[0], cmd.slice(1), { stdio: 'inherit', env, detached: true });
  const killSuite = (sig) => { try { process.kill(-child.pid, sig); } catch { /* gone */ } };
  const onSignal = (sig) => { console.error(`e2e: ${sig}: stopping`); killSuite('SIGTERM'); };
  process.on('SIGINT', onSignal);
  process.on('SIGTERM', onSignal);
  const timer = setTimeout(() => {
    console.error(`e2e: the suite took longer than ${SUITE_TIMEOUT_MS / 1000} s: stopping it`);
    killSuite('SIGTERM');
    setTimeout(() => killSuite('SIGKILL'), 5000).unref();
  }, SUITE_TIMEOUT_MS);
  try {
    code = await new Promise((resolve) => {
      child.once('error', (e) => { console.error(`e2e: could not start the suite: ${e.message}`); resolve(1); });
      child.once('exit', (c, sig) => resolve(c ?? (sig ? 128 : 1)));
    });
  } finally {
    clearTimeout(timer);
    // Whatever the suite left behind in its process group (drivers, programs, Xvfb).
    killSuite('SIGKILL');
    await services.stop();
    fs.rmSync(tmpDir, { recursive: true, force: true });
  }
  // The secret scan: every secret of the run against everything the run wrote
  // (the programs' output, the page's console lines, the proxy log, the logs
  // beside the screenshots), and what the programs' HOMEs held when they stopped.
  try {
    const secrets = runSecrets();
    const findings = fs.existsSync(findingsFile(outDir)) ? fs.readFileSync(findingsFile(outDir), 'utf8').split('\n').filter(Boolean) : [];
    const places = [...new Set([...findings, ...placesIn(runOutputToScan(outDir), secrets)])];
    if (places.length) {
      console.error(`e2e: secret scan FAILED: ${places.length} place(s) hold a secret of the run:`);
      for (const p of places) console.error(`  ${p}`);
      code = code || 1;
    } else {
      console.log(`e2e: secret scan: none of the run's ${secrets.length} secrets in its output, console lines or HOMEs`);
    }
  } finally {
    fs.rmSync(secretsDir, { recursive: true, force: true });
  }
  console.log(`e2e: output (logs, screenshots, proxy log) in ${path.relative(process.cwd(), outDir) || outDir}`);
  return code;
}

main().then((code) => process.exit(code), (e) => {
  console.error('e2e:', e);
  process.exit(1);
});
