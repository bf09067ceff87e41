// Network faults in the real window, played by the routing proxy: the far end
// dying in the middle of a request, a proxy that accepts and then hangs, a
// certificate the system does not trust, a refused connection and an answer cut
// off in the middle of its body. For each: the page's red banner shows the
// shell's text, nothing keeps spinning, every request ended within the shell's
// bounds, and once the network is back the Refresh button brings the list back.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { seedBucket, seedQueue, seedTable, seedTopic, uniqueName } from '../harness/seed.js';
import { fakeAdmin, proxyAdmin } from '../harness/stack.js';
import { banners, clickWhenThere, DEFAULT_PROFILE, openService, path, signIn, tableRows } from './console-pages.js';

const TABLE = uniqueName('e2e-fault-table');
const QUEUE = uniqueName('e2e-fault-queue');
const TOPIC = uniqueName('e2e-fault-topic');
const BUCKET = uniqueName('e2e-fault-bucket');

// The shell's connect bound (http_client.hpp) and what a page may add on top.
const CONNECT_BOUND_MS = 15000;

const spinners = (app) => app.driver.executeScript('return document.querySelectorAll("main .animate-spin").length');
const listed = async (app, name) => (await tableRows(app)).some((r) => r.some((cell) => cell.includes(name)));

async function refresh(app) {
  await clickWhenThere(app, By.css('aside button[title="Refresh data"]'));
}

async function openList(app, service, route, name) {
  await app.waitFor(async () => {
    if ((await path(app)) === route) return true;
    await openService(app, service);
    return (await path(app)) === route;
  }, { what: `the ${service} list` });
  await app.waitFor(() => listed(app, name), { timeoutMs: 20000, what: `${name} in the ${service} list` });
  assert.deepEqual((await banners(app)).error, []);
}

// Arms the fault, reloads the page's list and waits for its red banner; then
// clears the fault and reloads again. Answers the banner's text.
async function throughFault(app, { fault, name, label, boundMs = 30000 }) {
  await proxyAdmin.fault(fault);
  const started = Date.now();
  await refresh(app);
  await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: boundMs + 15000, what: `the red banner (${label})` });
  const took = Date.now() - started;
  const shown = (await banners(app)).error.join('\n');
  await app.waitFor(async () => (await spinners(app)) === 0, { what: 'no spinner left' });
  await app.screenshot(`faults-${label}`);
  assert.ok(took < boundMs + 10000, `${label}: the page answered after ${took} ms`);
  assert.ok(!(await listed(app, name)), `${label}: no stale rows under the banner`);

  await proxyAdmin.clear();
  await refresh(app);
  await app.waitFor(() => listed(app, name), { timeoutMs: 20000, what: `${name} back after the fault (${label})` });
  assert.deepEqual((await banners(app)).error, [], `${label}: the banner is gone once the service answers`);
  return shown;
}

describe('network faults in the real window', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await proxyAdmin.clear();
    await seedTable(TABLE, { hash: ['id', 'S'] });
    await seedQueue(QUEUE);
    await seedTopic(TOPIC);
    await seedBucket(BUCKET, { 'a.txt': 'a' });
    app = await launchProgram({ name: 'faults-network', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  afterEach(async () => { await proxyAdmin.clear(); });
  after(async () => { await app?.stop(); });

  it('the far end dying in the middle of a request: the shell\'s text, then the list again', async () => {
    await openList(app, 'DynamoDB', '/dynamodb', TABLE);
    const shown = await throughFault(app, { fault: { kind: 'reset', host: 'dynamodb.us-east-1.amazonaws.com' }, name: TABLE, label: 'reset' });
    assert.match(shown, /reset|empty reply|recv failure|connection died|closed/i);
  });

  it('a proxy that accepts and then hangs: the connect bound ends the request', async () => {
    await openList(app, 'SNS', '/sns', TOPIC);
    const shown = await throughFault(app, {
      fault: { kind: 'stall', host: 'sns.us-east-1.amazonaws.com' }, name: TOPIC, label: 'stall', boundMs: CONNECT_BOUND_MS,
    });
    assert.match(shown, /timeout|timed out/i);
  });

  it('a certificate the system does not trust: the TLS failure in the banner', async () => {
    await openList(app, 'SQS', '/sqs', QUEUE);
    const shown = await throughFault(app, { fault: { kind: 'tls', host: 'sqs.us-east-1.amazonaws.com' }, name: QUEUE, label: 'tls' });
    assert.match(shown, /certificate/i);
  });

  it('a refused connection: the shell says it could not connect', async () => {
    await openList(app, 'DynamoDB', '/dynamodb', TABLE);
    const shown = await throughFault(app, { fault: { kind: 'refuse' }, name: TABLE, label: 'refused' });
    assert.match(shown, /connect/i);
  });

  it('an answer cut off in the middle of its body: no half list, the shell\'s text', async () => {
    await openList(app, 'S3', '/s3', BUCKET);
    const shown = await throughFault(app, { fault: { kind: 'cut', hostPattern: '^s3[.-]' }, name: BUCKET, label: 'cut' });
    assert.match(shown, /transfer closed with \d+ bytes remaining to read/);
  });
});
