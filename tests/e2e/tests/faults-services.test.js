// Service failures in the real window: an HTTP 500 and a throttling answer
// (ThrottlingException, 429) in the service's own format, the fake dying
// before its answer, an item edit whose save meets the far end dying and a
// service error, and a download whose answer is cut off. For each: the banner
// shows the service's message or the shell's text, nothing keeps spinning, an
// edit stays in its editor unsaved, a download leaves no half file, and the
// next action works once the service is back.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import nodePath from 'node:path';
import { after, afterEach, before, describe, it } from 'node:test';
import { DynamoDBClient, GetItemCommand } from '@aws-sdk/client-dynamodb';
import { By } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedAlarms, seedBucket, seedInstances, seedLogGroups, seedTable, uniqueName } from '../harness/seed.js';
import { fakeAdmin, proxyAdmin } from '../harness/stack.js';
import {
  banners, clickWhenThere, DEFAULT_PROFILE, editorText, openService, openTab, path, row, signIn, tableRows, typeInEditor, waitForMessage,
} from './console-pages.js';

const TABLE = uniqueName('e2e-fault-items');
const ITEM = { id: { S: 'order-1' }, note: { S: 'as stored' } };
const EDITED = '{"id": "order-1", "note": "edited while the network failed"}';

const spinners = (app) => app.driver.executeScript('return document.querySelectorAll("main .animate-spin").length');
const listed = async (app, name) => (await tableRows(app)).some((r) => r.some((cell) => cell.includes(name)));
const calls = async (service, action) => (await fakeAdmin.calls()).filter((c) => c.service === service && c.action === action);
const refresh = (app) => clickWhenThere(app, By.css('aside button[title="Refresh data"]'));

// Waits for a red banner whose text matches (any text by default).
async function redBanner(app, what, match = /./) {
  await app.waitFor(async () => match.test((await banners(app)).error.join('\n')), { timeoutMs: 45000, what: `the red banner (${what})` });
  await app.waitFor(async () => (await spinners(app)) === 0, { what: 'no spinner left' });
  return (await banners(app)).error.join('\n');
}

async function backAfterFault(app, name, what) {
  await refresh(app);
  await app.waitFor(() => listed(app, name), { timeoutMs: 20000, what: `${name} back after ${what}` });
  assert.deepEqual((await banners(app)).error, []);
}

describe('service failures in the real window', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await proxyAdmin.clear();
    await seedInstances([{ Name: 'e2e-fault-web', InstanceType: 't3.micro' }]);
    await seedLogGroups([{ logGroupName: 'e2e-fault-group' }]);
    await seedAlarms([{ AlarmName: 'e2e-fault-alarm', StateValue: 'OK', Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', ComparisonOperator: 'GreaterThanThreshold', Threshold: 80 }]);
    await seedTable(TABLE, { hash: ['id', 'S'] }, [ITEM]);
    app = await launchProgram({ name: 'faults-services', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  afterEach(async () => { await fakeAdmin.clearFaults(); await proxyAdmin.clear(); });
  after(async () => { await app?.stop(); });

  it('an HTTP 500: the service\'s message after the client\'s retries, then the list again', async () => {
    await openService(app, 'CloudWatch');
    await openTab(app, 'Alarms');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/alarms', { what: 'the alarm list' });
    await row(app, 'e2e-fault-alarm');
    await fakeAdmin.fault({ service: 'cloudwatch', action: 'DescribeAlarms', status: 500, code: 'InternalFailure', message: 'The request processing has failed because of an unknown error.' });
    const before = (await calls('cloudwatch', 'DescribeAlarms')).length;
    await refresh(app);
    const shown = await redBanner(app, '500');
    assert.match(shown, /The request processing has failed because of an unknown error\./);
    assert.ok((await calls('cloudwatch', 'DescribeAlarms')).length - before >= 2, 'the client tried again before it gave up');
    await app.screenshot('faults-http-500');
    await fakeAdmin.clearFaults();
    await backAfterFault(app, 'e2e-fault-alarm', 'the 500');
  });

  it('a throttling answer (ThrottlingException, 429): "Rate exceeded", then the list again', async () => {
    await openTab(app, 'Log Groups');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/logs', { what: 'the log group list' });
    await row(app, 'e2e-fault-group');
    await fakeAdmin.fault({ service: 'logs', action: 'DescribeLogGroups', status: 429, code: 'ThrottlingException', message: 'Rate exceeded' });
    await refresh(app);
    const shown = await redBanner(app, 'throttling');
    assert.match(shown, /Rate exceeded/);
    await app.screenshot('faults-throttling');
    await fakeAdmin.clearFaults();
    await backAfterFault(app, 'e2e-fault-group', 'the throttling');
  });

  it('the fake dying before its answer: a failure in the banner, then the list again', async () => {
    await openService(app, 'EC2');
    await app.waitFor(async () => (await path(app)) === '/ec2/instances', { what: 'the instance list' });
    await row(app, 'e2e-fault-web');
    await fakeAdmin.fault({ service: 'ec2', action: 'DescribeInstances', die: true });
    await refresh(app);
    const shown = await redBanner(app, 'the fake dying');
    assert.ok(shown.length > 0);
    assert.ok((await calls('ec2', 'DescribeInstances')).some((c) => c.fault === 'die'));
    await app.screenshot('faults-fake-died');
    await fakeAdmin.clearFaults();
    await backAfterFault(app, 'e2e-fault-web', 'the fake died');
  });

  it('an edit whose save meets a dying connection and a service error stays in its editor, and saves once the service is back', async () => {
    await openService(app, 'DynamoDB');
    await app.waitFor(async () => (await path(app)) === '/dynamodb', { what: 'the table list' });
    await (await (await row(app, TABLE)).findElement(By.xpath(`.//button[normalize-space()="${TABLE}"]`))).click();
    await app.waitFor(async () => (await path(app)) === `/dynamodb/table/${TABLE}/explore`, { what: 'the item explorer' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Run"]'));
    await row(app, 'order-1');
    await clickWhenThere(app, By.xpath('//main//tbody/tr/td[normalize-space()="order-1"]'));
    await app.driver.wait(async () => (await app.driver.findElements(By.css('[role="dialog"] .cm-content'))).length > 0, 10000);
    await typeInEditor(app, '[role="dialog"]', EDITED);
    const text = () => editorText(app, '[role="dialog"]');
    await app.waitFor(async () => (await text()) === EDITED, { what: 'the edit in the editor' });
    const typed = await text();
    const save = By.xpath('//div[@role="dialog"]//button[normalize-space()="Save"]');

    for (const [what, fault, match] of [
      ['the connection dying', { kind: 'reset', host: 'dynamodb.us-east-1.amazonaws.com', operation: 'PutItem' }, /reset|empty reply|recv failure|connection died|closed/i],
      ['a service error', {
        kind: 'status', host: 'dynamodb.us-east-1.amazonaws.com', operation: 'PutItem', status: 500,
        headers: { 'content-type': 'application/x-amz-json-1.0', 'x-amzn-errortype': 'InternalServerError' },
        body: { __type: 'com.amazonaws.dynamodb.v20120810#InternalServerError', message: 'Internal server error' },
      }, /Internal server error/],
    ]) {
      await proxyAdmin.fault(fault);
      await clickWhenThere(app, save);
      await redBanner(app, what, match);
      assert.equal((await app.driver.findElements(By.css('[role="dialog"][aria-label="Edit Item"]'))).length, 1, `${what}: the editor stays open`);
      assert.equal(await text(), typed, `${what}: the edit stays as typed`);
      const stored = await awsClient(DynamoDBClient).send(new GetItemCommand({ TableName: TABLE, Key: { id: ITEM.id } }));
      assert.deepEqual(stored.Item, ITEM, `${what}: nothing was saved`);
      await app.screenshot(`faults-editor-${what.replace(/\W+/g, '-')}`);
      await proxyAdmin.clear();
    }

    await clickWhenThere(app, save);
    await waitForMessage(app, 'Successfully saved item.', { timeoutMs: 20000 });
    const stored = await awsClient(DynamoDBClient).send(new GetItemCommand({ TableName: TABLE, Key: { id: ITEM.id } }));
    assert.deepEqual(stored.Item, { id: { S: 'order-1' }, note: { S: 'edited while the network failed' } });
    assert.deepEqual((await banners(app)).error, []);
  });
});

describe('a download whose answer is cut off', () => {
  // No "default" profile: the page signs in with this one by itself.
  const aws = {
    credentials: { 'e2e-faults': { aws_access_key_id: 'AKIAE2EFAULTS0000001', aws_secret_access_key: 'e2eFaultsSecretNeverShown0000000000000' } },
    config: { 'profile e2e-faults': { region: 'us-east-1' } },
  };
  const BUCKET = uniqueName('e2e-fault-download');
  const BODY = Buffer.from(Array.from({ length: 4000 }, (_, i) => `${String(i).padStart(5, '0')} bytes that must arrive whole\n`).join(''));
  let app;
  let downloads;
  before(async () => {
    await proxyAdmin.clear();
    await seedBucket(BUCKET, { 'report.txt': BODY });
    app = await launchProgram({ name: 'faults-download', aws });
    await waitForLanding(app);
    downloads = nodePath.join(app.home, 'fault downloads');
    fs.mkdirSync(downloads);
    await app.driver.executeScript('localStorage.setItem("aws_console_settings", arguments[0])',
      JSON.stringify({ downloadFolder: downloads, downloadFolderId: '', downloadFolderName: '', downloadConflictMode: 'rename' }));
    await app.driver.navigate().refresh();
    await waitForLanding(app);
  });
  afterEach(async () => { await proxyAdmin.clear(); });
  after(async () => { await app?.stop(); });

  it('writes no half file, shows the shell\'s text, and downloads whole once the answer comes whole', async () => {
    await openService(app, 'S3');
    // The list may be drawn again while it settles: click until the browser opens.
    await app.waitFor(async () => {
      if ((await path(app)) === `/s3/bucket/${BUCKET}/objects`) return true;
      const bucket = await app.driver.findElements(By.xpath(`//main//tbody//button[normalize-space()="🪣 ${BUCKET}"]`));
      if (bucket.length) await app.driver.executeScript('arguments[0].click()', bucket[0]);
      return false;
    }, { timeoutMs: 20000, what: 'the object browser of the bucket' });
    await clickWhenThere(app, By.xpath('//main//tbody//button[normalize-space()="📄 report.txt"]'), { timeoutMs: 20000 });
    await app.waitFor(async () => (await path(app)) === `/s3/bucket/${BUCKET}/objects/detail/report.txt`, { what: 'the object page' });
    await app.waitFor(async () => app.driver.executeScript('return document.querySelector(\'[data-testid="object-preview"]\') !== null'), { timeoutMs: 60000, what: 'the preview' });

    await proxyAdmin.fault({ kind: 'cut', host: `${BUCKET}.s3.us-east-1.amazonaws.com`, method: 'GET' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download"]'));
    await redBanner(app, 'the cut-off download', /transfer closed with \d+ bytes remaining to read/);
    assert.deepEqual(fs.readdirSync(downloads), [], 'no file, whole or half, under any name');
    await app.screenshot('faults-download-cut');

    await proxyAdmin.clear();
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download"]'));
    // The bytes are written beside the final name first, which they take once whole.
    await app.waitFor(() => fs.readdirSync(downloads).join() === 'report.txt', { timeoutMs: 20000, what: 'the download' });
    assert.ok(fs.readFileSync(nodePath.join(downloads, 'report.txt')).equals(BODY), 'the whole file, under the name the failed download did not take');
  });
});
