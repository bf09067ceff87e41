// The Elastic Beanstalk console against moto: the environment and application
// lists. Then against the fake Elastic Beanstalk and CloudWatch and the S3
// emulator: environments paged, the application list and page, the environment
// page restarted after OK with its green box, a terminate the fake refuses shown
// in the red box, a cancelled question that sends nothing, and the version page
// whose source bundle the web view downloads into the HOME. These are the
// fake's: moto makes every environment Ready and Grey with an empty
// EnvironmentId, pages no list, and answers DescribeApplicationVersions and the
// environment actions with an HTML 500.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DeleteObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { DescribeApplicationsCommand, ElasticBeanstalkClient } from '@aws-sdk/client-elastic-beanstalk';
import { HttpsProxyAgent } from 'https-proxy-agent';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedBeanstalk, seedBucket, seedMetrics, uniqueName } from '../harness/seed.js';
import { fakeAdmin, requireStack } from '../harness/stack.js';
import { answerConfirmation, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path as pathOf, signIn, tableRows, waitForText } from './console-pages.js';

const APP = 'e2e-shop';
const PROD = { EnvironmentId: 'e-e2eprod01', EnvironmentName: 'e2e-shop-prod', ApplicationName: APP, VersionLabel: 'v7', Status: 'Ready', Health: 'Green', HealthStatus: 'Ok',
  PlatformArn: 'arn:aws:elasticbeanstalk:us-east-1::platform/Node.js 20 running on 64bit Amazon Linux 2023/6.2.1', EndpointURL: 'e2e-shop-prod.us-east-1.elasticbeanstalk.com' };
const STAGING = { EnvironmentId: 'e-e2estag01', EnvironmentName: 'e2e-shop-staging', ApplicationName: APP, Status: 'Updating', Health: 'Yellow' };
const WORKER = { EnvironmentId: 'e-e2ework01', EnvironmentName: 'e2e-jobs-worker', ApplicationName: 'e2e-jobs', Status: 'Ready', Health: 'Red' };
const REFUSAL = 'User: arn:aws:iam::123456789012:user/e2e is not authorized to perform: elasticbeanstalk:TerminateEnvironment';
const BUNDLE_KEY = `apps/${APP}/${uniqueName('shop-v7')}.zip`;
// A zip file's first bytes and some that are no UTF-8, so a text conversion anywhere would show.
const BUNDLE = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00, 0xff, 0xfe, 0x00, 0x80, ...Buffer.from('e2e source bundle\n')]);

async function ebCalls(action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'elasticbeanstalk' && c.action === action);
}

// The boxes under the environment or version page's header.
async function boxes(app) {
  return app.driver.executeScript(`
    const text = (kind) => [...document.querySelectorAll('main [data-box="' + kind + '"]')].map((e) => e.textContent.trim());
    return { success: text('success'), failure: text('failure') };`);
}

async function headerButton(app, label) {
  return app.driver.findElement(By.xpath(`//main//button[normalize-space()="${label}"]`));
}

// A query-protocol request to the fake through the proxy, as the SDK would send it.
function query(body) {
  const s = requireStack();
  return new Promise((resolve, reject) => {
    const req = https.request({
      host: 'elasticbeanstalk.us-east-1.amazonaws.com', path: '/', method: 'POST',
      agent: new HttpsProxyAgent(s.proxyUrl, { ca: fs.readFileSync(s.caCert), keepAlive: false }),
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
    }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(new URLSearchParams({ Version: '2010-12-01', ...body }).toString());
  });
}

// Every file under a folder, as paths relative to it.
function filesUnder(root) {
  const out = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p); else out.push(path.relative(root, p));
    }
  };
  walk(root);
  return out;
}

// The service may sit below the fold of the service list: narrow the list
// first, and choose it again until the page is the service's own (the landing
// after the sign-in may still be on its way).
async function openBeanstalk(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('Beanstalk');
  await app.waitFor(async () => {
    if ((await pathOf(app)) === '/elasticbeanstalk/environment' || (await pathOf(app)) === '/elasticbeanstalk') return true;
    await openService(app, 'Elastic Beanstalk');
    return false;
  }, { what: 'the Elastic Beanstalk page' });
}

describe('Elastic Beanstalk lists on moto', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedBeanstalk({
      applications: [{ ApplicationName: 'e2e-moto-shop', Description: 'The shop on moto' }, { ApplicationName: 'e2e-moto-jobs' }],
      environments: [{ EnvironmentName: 'e2e-moto-prod', ApplicationName: 'e2e-moto-shop' }, { EnvironmentName: 'e2e-moto-worker', ApplicationName: 'e2e-moto-jobs' }],
    });
    app = await launchProgram({ name: 'elasticbeanstalk-moto', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the environments and the applications moto holds', async () => {
    await openBeanstalk(app);
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the environments' });
    assert.deepEqual(await tableRows(app), [
      ['e2e-moto-prod', 'e2e-moto-shop', '🟢 Ready', '⚪ Grey'],
      ['e2e-moto-worker', 'e2e-moto-jobs', '🟢 Ready', '⚪ Grey'],
    ]);
    await app.screenshot('elasticbeanstalk-moto-environments');

    await openTab(app, 'Application');
    await app.waitFor(async () => (await pathOf(app)) === '/elasticbeanstalk/application', { what: 'the application list' });
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the applications' });
    const held = (await awsClient(ElasticBeanstalkClient).send(new DescribeApplicationsCommand({}))).Applications;
    const shown = await Promise.all(held.map(async (a) => [
      a.ApplicationName, a.Description ?? '-',
      ...(await Promise.all([a.DateCreated, a.DateUpdated].map((d) => (d ? app.driver.executeScript('return new Date(arguments[0]).toLocaleString()', d.toISOString()) : '')))),
    ]));
    assert.deepEqual((await tableRows(app)).map((r) => r.slice(0, 4)), shown);
    assert.deepEqual(shown.map((r) => r[0]), ['e2e-moto-shop', 'e2e-moto-jobs']);
    const calls = (await fakeAdmin.calls()).filter((c) => c.service === 'elasticbeanstalk');
    assert.deepEqual(calls.map((c) => [c.action, c.status]), [['DescribeEnvironments', 200], ['DescribeApplications', 200]]);
  });
});

describe('Elastic Beanstalk applications, environments and versions', () => {
  let app;
  let bucket;
  before(async () => {
    bucket = uniqueName('e2e-eb-bundles');
    await seedBucket(bucket, { [BUNDLE_KEY]: Uint8Array.from(BUNDLE) });
    await fakeAdmin.reset();
    await fakeAdmin.seed({
      elasticbeanstalk: {
        pageSize: 2,
        applications: [
          { ApplicationName: APP, Description: 'The e2e web shop', DateCreated: '2024-03-01T10:00:00Z', DateUpdated: '2024-03-02T11:00:00Z' },
          { ApplicationName: 'e2e-jobs', DateCreated: '2024-03-05T10:00:00Z' },
        ],
        environments: [PROD, STAGING, WORKER],
        versions: [
          { ApplicationName: APP, VersionLabel: 'v7', Description: 'Checkout fix', Status: 'Processed', DateCreated: '2024-03-02T11:00:00Z', SourceBundle: { S3Bucket: bucket, S3Key: BUNDLE_KEY } },
          { ApplicationName: APP, VersionLabel: 'v6', Status: 'Processed', DateCreated: '2024-02-20T11:00:00Z' },
        ],
      },
    });
    await fakeAdmin.fault({ service: 'elasticbeanstalk', action: 'TerminateEnvironment', status: 403, code: 'InsufficientPrivilegesException', message: REFUSAL });
    await seedMetrics([
      ['EnvironmentHealth', 1], ['ApplicationRequestsTotal', 1200], ['ApplicationRequests4xx', 12], ['ApplicationRequests5xx', 3],
    ].map(([MetricName, value]) => ({ Namespace: 'AWS/ElasticBeanstalk', MetricName, Dimensions: [{ Name: 'EnvironmentName', Value: PROD.EnvironmentName }], every: { seconds: 300, value } })));
    app = await launchProgram({ name: 'elasticbeanstalk-console', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('the fake answers the query protocol with lists, tokens and errors', async () => {
    const first = await query({ Action: 'DescribeEnvironments' });
    assert.equal(first.status, 200);
    assert.match(first.text, /<DescribeEnvironmentsResult><Environments><member>.*<EnvironmentId>e-e2eprod01<\/EnvironmentId>.*<\/Environments><NextToken>2<\/NextToken>/s);
    const byId = await query({ Action: 'DescribeEnvironments', 'EnvironmentIds.member.1': WORKER.EnvironmentId });
    assert.match(byId.text, /e2e-jobs-worker/);
    assert.doesNotMatch(byId.text, /e2e-shop-prod/);
    const refused = await query({ Action: 'TerminateEnvironment', EnvironmentId: PROD.EnvironmentId });
    assert.equal(refused.status, 403);
    assert.match(refused.text, /<Code>InsufficientPrivilegesException<\/Code>/);
    const unknown = await query({ Action: 'RestartAppServer', EnvironmentId: 'e-nothere' });
    assert.equal(unknown.status, 400);
    assert.match(unknown.text, /No Environment found for EnvironmentId = &apos;e-nothere&apos;\./);
  });

  it('lists the environments two to a page, with Next and Previous', async () => {
    await openBeanstalk(app);
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the first page of environments' });
    assert.deepEqual(await tableRows(app), [
      ['e2e-shop-prod', APP, '🟢 Ready', '🟢 Green'],
      ['e2e-shop-staging', APP, '🟠 Updating', '🟡 Yellow'],
    ]);
    await app.screenshot('elasticbeanstalk-environments');
    await app.driver.findElement(By.css('main button[aria-label="Next page"]')).click();
    await app.waitFor(async () => (await tableRows(app))[0]?.[0] === 'e2e-jobs-worker', { what: 'the second page' });
    assert.deepEqual(await tableRows(app), [['e2e-jobs-worker', 'e2e-jobs', '🟢 Ready', '🔴 Red']]);
    await app.driver.findElement(By.css('main button[aria-label="Previous page"]')).click();
    await app.waitFor(async () => (await tableRows(app))[0]?.[0] === 'e2e-shop-prod', { what: 'the first page again' });
  });

  it('browses from the application list to the application page and on to an environment', async () => {
    await openTab(app, 'Application');
    await app.waitFor(async () => (await pathOf(app)) === '/elasticbeanstalk/application', { what: 'the application list' });
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the applications' });
    const rows = await tableRows(app);
    assert.deepEqual(rows.map((r) => r.slice(0, 2)), [[APP, 'The e2e web shop'], ['e2e-jobs', '-']]);
    assert.equal(rows[1][3], '', 'an application without an update date shows an empty cell');
    await clickWhenThere(app, By.xpath(`//main//tbody//button[normalize-space()="${APP}"]`));
    await app.waitFor(async () => (await pathOf(app)) === `/elasticbeanstalk/application/${APP}`, { what: 'the application page' });
    await waitForText(app, 'The e2e web shop');
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the application\'s environments' });
    assert.deepEqual(await tableRows(app), [['e2e-shop-prod', '🟢 Ready', '🟢 Green'], ['e2e-shop-staging', '🟠 Updating', '🟡 Yellow']]);
    const text = await app.documentText();
    assert.ok(text.includes('Versions') && text.includes('2'), 'the Versions card counts the application\'s versions');
    await app.screenshot('elasticbeanstalk-application');

    await clickWhenThere(app, By.xpath('//main//tbody//button[normalize-space()="e2e-shop-prod"]'));
    await app.waitFor(async () => (await pathOf(app)) === `/elasticbeanstalk/environment/${PROD.EnvironmentId}`, { what: 'the environment page' });
    await waitForText(app, `App: ${APP} | ID: ${PROD.EnvironmentId}`);
    for (const t of ['Ready', 'Green', 'Ok', 'v7', '6.2.1', 'Endpoint URL', `${PROD.EndpointURL} ↗`, 'Environment Metrics']) {
      assert.ok((await app.documentText()).includes(t), `the environment page shows ${t}`);
    }
    const endpoint = await app.driver.findElement(By.xpath(`//main//a[normalize-space()="${PROD.EndpointURL} ↗"]`));
    assert.equal(await endpoint.getAttribute('href'), `http://${PROD.EndpointURL}/`);
    assert.equal(await (await headerButton(app, 'Abort Update')).isEnabled(), false);
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 4, { what: 'four drawn charts' });
    const metrics = (await fakeAdmin.calls()).filter((c) => c.service === 'cloudwatch' && c.action === 'GetMetricStatistics');
    assert.deepEqual(metrics.map((c) => c.status), [200, 200, 200, 200]);
    await app.screenshot('elasticbeanstalk-environment');
  });

  it('sends nothing when the question is cancelled', async () => {
    const restartsBefore = (await ebCalls('RestartAppServer')).length;
    await answerConfirmation(app, async () => (await headerButton(app, 'Restart App Server')).click(), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal((await ebCalls('RestartAppServer')).length, restartsBefore);
    assert.deepEqual((await fakeAdmin.state('elasticbeanstalk')).actions, []);
    assert.deepEqual(await boxes(app), { success: [], failure: [] });
  });

  it('restarts the app server after OK, shows the green box and loads the environment again', async () => {
    const describesBefore = (await ebCalls('DescribeEnvironments')).length;
    await answerConfirmation(app, async () => (await headerButton(app, 'Restart App Server')).click(), 'Return');
    await app.waitFor(async () => (await boxes(app)).success.includes('App server restart initiated successfully.'), { what: 'the green box' });
    assert.deepEqual((await fakeAdmin.state('elasticbeanstalk')).actions, [{ action: 'RestartAppServer', EnvironmentId: PROD.EnvironmentId }]);
    await app.waitFor(async () => (await ebCalls('DescribeEnvironments')).length === describesBefore + 1, { what: 'the environment loaded again' });
    assert.deepEqual((await boxes(app)).failure, []);
    await app.screenshot('elasticbeanstalk-environment-restarted');
  });

  it('shows the refused terminate in the red box and keeps the environment', async () => {
    await answerConfirmation(app, async () => (await headerButton(app, 'Terminate')).click(), 'Return');
    await app.waitFor(async () => (await boxes(app)).failure.includes(REFUSAL), { what: 'the red box' });
    assert.deepEqual((await boxes(app)).success, [], 'the green box of the restart is gone');
    assert.equal((await ebCalls('TerminateEnvironment')).at(-1).status, 403);
    assert.ok((await app.documentText()).includes('e2e-shop-prod'));
    await app.screenshot('elasticbeanstalk-environment-terminate-refused');
  });

  it('opens the version from its card and downloads the source bundle into the HOME through the web view', async () => {
    await clickWhenThere(app, By.xpath('//main//a[normalize-space()="v7"]'));
    await app.waitFor(async () => (await pathOf(app)) === `/elasticbeanstalk/versions/${encodeURIComponent(`${APP}::v7`)}`, { what: 'the version page' });
    await waitForText(app, 'Source Bundle Location');
    const text = await app.documentText();
    for (const t of [`App: ${APP}`, 'Processed', 'Checkout fix', bucket, BUNDLE_KEY, `s3://${bucket}/${BUNDLE_KEY}`]) assert.ok(text.includes(t), `the version page shows ${t}`);
    await app.screenshot('elasticbeanstalk-version');

    const name = path.basename(BUNDLE_KEY);
    const before = new Set(filesUnder(app.home));
    await (await headerButton(app, 'Download Source Bundle')).click();
    const saved = await app.waitFor(() => {
      const found = filesUnder(app.home).filter((f) => !before.has(f) && path.basename(f) === name);
      return found.length === 1 && fs.readFileSync(path.join(app.home, found[0])).equals(BUNDLE) ? found[0] : null;
    }, { timeoutMs: 20000, what: 'the downloaded bundle' });
    // With no XDG download folder configured, the web view saves into HOME itself.
    assert.equal(saved, name);
    assert.deepEqual((await boxes(app)).failure, []);
    assert.equal(await pathOf(app), `/elasticbeanstalk/versions/${encodeURIComponent(`${APP}::v7`)}`, 'the page itself stays');

    // A second download finds the name taken: it lands beside the first, which stays whole.
    await (await headerButton(app, 'Download Source Bundle')).click();
    const second = name.replace(/\.zip$/, ' (1).zip');
    await app.waitFor(() => fs.existsSync(path.join(app.home, second)) && fs.readFileSync(path.join(app.home, second)).equals(BUNDLE), {
      timeoutMs: 20000,
      what: 'the second download under a free name',
    });
    assert.ok(fs.readFileSync(path.join(app.home, name)).equals(BUNDLE), 'the first download is still there, unchanged');
  });
  // A link followed inside the page (the page stays, the route moves on), as a bookmark's is.
  const follow = (href) => app.driver.executeScript(`
    const a = document.createElement('a'); a.href = arguments[0]; document.querySelector('main').append(a); a.click(); a.remove();`, href);

  it('shows the green box of one environment on that one only', async () => {
    await follow(`/elasticbeanstalk/environment/${PROD.EnvironmentId}`);
    await waitForText(app, `App: ${APP} | ID: ${PROD.EnvironmentId}`);
    await answerConfirmation(app, async () => (await headerButton(app, 'Restart App Server')).click(), 'Return');
    await app.waitFor(async () => (await boxes(app)).success.includes('App server restart initiated successfully.'), { what: 'the green box' });
    await follow(`/elasticbeanstalk/environment/${STAGING.EnvironmentId}`);
    await waitForText(app, `App: ${APP} | ID: ${STAGING.EnvironmentId}`);
    assert.deepEqual(await boxes(app), { success: [], failure: [] });
    assert.equal(await (await headerButton(app, 'Restart App Server')).isEnabled(), true);
    await app.screenshot('elasticbeanstalk-environment-other');
  });

  it('shows a source bundle S3 no longer has in the red box of the version page', async () => {
    await awsClient(S3Client).send(new DeleteObjectCommand({ Bucket: bucket, Key: BUNDLE_KEY }));
    await follow(`/elasticbeanstalk/versions/${encodeURIComponent(`${APP}::v7`)}`);
    await app.waitFor(async () => (await pathOf(app)) === `/elasticbeanstalk/versions/${encodeURIComponent(`${APP}::v7`)}`, { what: 'the version page' });
    await waitForText(app, 'Source Bundle Location');
    const before = new Set(filesUnder(app.home));
    await (await headerButton(app, 'Download Source Bundle')).click();
    const refusal = `The source bundle s3://${bucket}/${BUNDLE_KEY} does not exist (S3 answered 404 Not Found).`;
    await app.waitFor(async () => (await boxes(app)).failure.includes(refusal), { what: 'the red box' });
    assert.equal(await (await headerButton(app, 'Download Source Bundle')).isEnabled(), true);
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(filesUnder(app.home).filter((f) => !before.has(f) && f.endsWith('.zip')), []);
    await app.screenshot('elasticbeanstalk-version-bundle-missing');
  });
});
