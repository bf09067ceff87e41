// The script the page loads, from the web build's manifest: what the start-up
// loads before the sign-in screen (the entry, the root layout, the first page
// and every chunk they import), and what the first visit of each console adds
// (its pages' chunks and the chunk of its SDK client, which the page loads on
// first use), in bytes as built (not compressed: the program serves them from
// memory as they are).
//
//   node bench/script_sizes.mjs [client output folder]
//                               (default .svelte-kit/output/client, written by npm run build)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] ?? path.join(repo, '.svelte-kit', 'output', 'client'));
const manifestFile = path.join(out, '.vite', 'manifest.json');
const appFile = path.join(out, '..', '..', 'generated', 'client-optimized', 'app.js');

// Each console's landing route (and the one it sends the visitor on to) and its SDK clients.
const CONSOLES = {
  EC2: { routes: ['/ec2', '/ec2/instances'], clients: ['ec2'] },
  S3: { routes: ['/s3'], clients: ['s3'] },
  DynamoDB: { routes: ['/dynamodb'], clients: ['dynamodb'] },
  SQS: { routes: ['/sqs'], clients: ['sqs'] },
  SNS: { routes: ['/sns'], clients: ['sns'] },
  Lambda: { routes: ['/lambda'], clients: ['lambda'] },
  IAM: { routes: ['/iam', '/iam/users'], clients: ['iam'] },
  'Secrets Manager': { routes: ['/secretsmanager'], clients: ['secrets-manager'] },
  CloudWatch: { routes: ['/cloudwatch', '/cloudwatch/alarms'], clients: ['cloudwatch'] },
  CloudFront: { routes: ['/cloudfront'], clients: ['cloudfront'] },
  CloudFormation: { routes: ['/cloudformation'], clients: ['cloudformation'] },
  'Elastic Beanstalk': { routes: ['/elasticbeanstalk', '/elasticbeanstalk/application'], clients: ['elastic-beanstalk'] },
  SES: { routes: ['/ses'], clients: ['ses'] },
};

if (!fs.existsSync(manifestFile) || !fs.existsSync(appFile)) {
  console.log(`script sizes: skipped (${manifestFile} is missing: npm run build first)`);
  process.exit(0);
}
const manifest = JSON.parse(fs.readFileSync(manifestFile, 'utf8'));
// The router's table: route -> [page node, layout nodes...]; node 0 is the root layout, 1 its error page.
const dictionary = {};
const table = /export const dictionary = \{([\s\S]*?)\n\t\};/.exec(fs.readFileSync(appFile, 'utf8'));
for (const m of (table?.[1] ?? '').matchAll(/"([^"]+)":\s*\[([^\]]*)\]/g)) dictionary[m[1]] = m[2].split(',').map((s) => Number(s.trim())).filter(Number.isFinite);

const nodeKey = (n) => Object.keys(manifest).find((k) => k.endsWith(`client-optimized/nodes/${n}.js`));
const entryKey = (re) => Object.keys(manifest).find((k) => manifest[k].isEntry && re.test(manifest[k].file));

// A key and every chunk it imports (not the ones it imports later, on demand).
function closure(keys, seen = new Set()) {
  for (const k of keys) {
    if (!k || seen.has(k) || !manifest[k]) continue;
    seen.add(k);
    closure(manifest[k].imports ?? [], seen);
  }
  return seen;
}
const size = (keys) => [...keys].reduce((n, k) => n + fs.statSync(path.join(out, manifest[k].file)).size, 0);
const kib = (bytes) => `${(bytes / 1024).toFixed(0)} KiB`;
const nodesOf = (route) => (dictionary[route] ?? []).map(Math.abs);

const start = closure([entryKey(/entry\/start\./), entryKey(/entry\/app\./), nodeKey(0), nodeKey(1), ...nodesOf('/').map(nodeKey)]);
const cssStart = [...start].flatMap((k) => manifest[k].css ?? []);
console.log(`scripts of the web build (${path.relative(process.cwd(), out) || out}):`);
console.log(`  start-up, before the sign-in screen: ${start.size} files, ${kib(size(start))}` +
  `   (and ${cssStart.length} style sheet${cssStart.length === 1 ? '' : 's'}, ${kib(cssStart.reduce((n, f) => n + fs.statSync(path.join(out, f)).size, 0))})`);

const visits = Object.entries(CONSOLES).map(([name, c]) => {
  const pages = c.routes.flatMap(nodesOf).map(nodeKey);
  const clients = c.clients.map((id) => Object.keys(manifest).find((k) => k.endsWith(`node_modules/@aws-sdk/client-${id}/dist-es/index.js`)));
  return [name, new Set([...closure([...pages, ...clients])].filter((k) => !start.has(k)))];
});
// What every console loads (the SDK's core, the list and its controls): once, at the first console.
const shared = new Set([...visits[0][1]].filter((k) => visits.every(([, v]) => v.has(k))));
console.log(`  first visit of each console, added to the start-up (its pages and its SDK client);`);
console.log(`  ${shared.size} files, ${kib(size(shared))}, are common to all (the SDK's core and the shared pieces), loaded at the first:`);
for (const [name, added] of visits) {
  const own = new Set([...added].filter((k) => !shared.has(k)));
  console.log(`    ${name.padEnd(18)} ${kib(size(added)).padStart(8)} at the first console, ${kib(size(own)).padStart(8)} after another`);
}

const biggest = Object.entries(manifest).filter(([, v]) => v.file.endsWith('.js'))
  .map(([, v]) => [v.file, fs.statSync(path.join(out, v.file)).size]).sort((a, b) => b[1] - a[1]).slice(0, 6);
console.log(`  largest chunks: ${biggest.map(([f, n]) => `${path.basename(f)} ${kib(n)}`).join(', ')}`);
