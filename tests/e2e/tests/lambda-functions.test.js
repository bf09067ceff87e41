// The Lambda console against moto's Lambda and CloudWatch (and the fake for the
// invocations, which moto runs only in containers): the function list,
// a function invoked twice with two payloads (the shared history newest first),
// a failing function's error, the connections of a policy and a mapping, an
// environment variable and a memory size saved into Lambda, the metrics, and
// a function deleted after OK in the native dialog (Cancel first sends nothing).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { GetFunctionConfigurationCommand, LambdaClient, ListFunctionsCommand } from '@aws-sdk/client-lambda';
import { By, Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedFunctions, seedMetrics } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

const ORDERS = 'e2e-orders';
const BROKEN = 'e2e-broken';
const SPARE = 'e2e-spare';
const QUEUE_ARN = 'arn:aws:sqs:us-east-1:123456789012:e2e-order-events';
const BUCKET_ARN = 'arn:aws:s3:::e2e-uploads';
const ORDERS_ANSWER = '{"statusCode": 200, "body": "order stored"}';
const BROKEN_ANSWER = '{"errorMessage":"Cannot read properties of undefined","errorType":"TypeError"}';
const FIRST = '{"order": 1}';
const SECOND = '{"order": 2, "city": "Zürich"}';

const functions = [
  {
    FunctionName: ORDERS, Runtime: 'python3.12', MemorySize: 256, Timeout: 30, Handler: 'app.handler',
    Environment: { Variables: { STAGE: 'test' } },
    // moto writes the permission's source as AWS does: "ArnLike": {"AWS:SourceArn": ...}.
    permissions: [{ StatementId: 'e2e-s3-put', Action: 'lambda:InvokeFunction', Principal: 's3.amazonaws.com', SourceArn: BUCKET_ARN }],
  },
  { FunctionName: BROKEN, Runtime: 'nodejs20.x' },
  { FunctionName: SPARE, Runtime: 'nodejs20.x' },
];
// What each function answers when invoked (the fake's).
const answers = { [ORDERS]: { payload: ORDERS_ANSWER }, [BROKEN]: { payload: BROKEN_ANSWER, functionError: 'Unhandled' } };
const dims = [{ Name: 'FunctionName', Value: ORDERS }];
const metrics = [
  { Namespace: 'AWS/Lambda', MetricName: 'Invocations', Dimensions: dims, Unit: 'Count', every: { seconds: 3600, value: 4 } },
  { Namespace: 'AWS/Lambda', MetricName: 'Duration', Dimensions: dims, Unit: 'Milliseconds', every: { seconds: 3600, value: 120.5 } },
];

const lambdaCalls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'lambda' && c.action === action);
const lambdaState = () => fakeAdmin.state('lambda');
const fn = (FunctionName) => awsClient(LambdaClient).send(new GetFunctionConfigurationCommand({ FunctionName }));

// The service may sit below the fold of the service list: narrow the list
// first, and repeat the choice until the list page is on display.
async function openList(app) {
  const search = await app.driver.findElement(By.css('input[placeholder="Search services..."]'));
  await search.clear();
  await search.sendKeys('Lambda');
  await app.waitFor(async () => {
    if ((await path(app)) === '/lambda') return true;
    await openService(app, 'Lambda');
    return (await path(app)) === '/lambda';
  }, { what: 'the Lambda function list' });
}

async function openFunction(app, name) {
  await openList(app);
  await (await (await row(app, name)).findElement(By.xpath(`.//button[normalize-space()="${name}"]`))).click();
  await app.waitFor(async () => (await path(app)) === `/lambda/function/${name}`, { what: `the page of ${name}` });
  await waitForText(app, 'Event JSON');
}

// The tab bar scrolls with the page: bring it into view first, as a person would.
async function showTab(app, label) {
  const tab = await app.driver.findElement(By.xpath(`//main//button[@role="tab"][normalize-space()="${label}"]`));
  await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', tab);
  await tab.click();
  await app.waitFor(async () => (await tab.getAttribute('aria-selected')) === 'true', { what: `the ${label} tab` });
}
const card = (app, label) => app.driver.findElement(By.css(`main section[aria-label="${label}"]`));

// Types the payload over the editor's whole text, as a person does: select
// all, delete, type (the editor closes brackets and quotes as they are typed,
// and steps over them when the closing one is typed).
async function typePayload(app, text) {
  const content = await app.driver.findElement(By.css('main .cm-content'));
  await content.click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(Key.BACK_SPACE).perform();
  await content.sendKeys(text);
  let last = '';
  await app.waitFor(async () => (last = await editorText(app)) === text, { what: `the editor to hold ${text}` })
    .catch((e) => { throw new Error(`${e.message}; it holds ${last}`); });
}

const editorText = (app) => app.driver.executeScript('return document.querySelector("main .cm-content").textContent');

async function invoke(app) {
  const before = (await lambdaState()).invocations.length;
  await clickWhenThere(app, By.xpath('//main//button[not(@role="tab")][normalize-space()="Invoke"]'));
  await app.waitFor(async () => (await lambdaState()).invocations.length === before + 1, { what: 'the invocation at the fake' });
  await app.waitFor(async () => (await response(app)).status !== null, { what: 'the Response panel' });
  return response(app);
}

const response = (app) => app.driver.executeScript(`
  const text = (id) => document.querySelector('main [data-testid="' + id + '"]')?.textContent ?? null;
  const status = document.querySelector('main [data-testid="invoke-status"]');
  return { status: text('invoke-status'), green: status ? status.classList.contains('text-green-400') : null, error: text('invoke-error'), body: text('invoke-response') };`);

const history = (app) => app.driver.executeScript(`
  return [...document.querySelectorAll('main [data-testid="history-entry"]')].map((e) => ({
    fn: e.querySelector('[title]').textContent.trim(), payload: e.lastElementChild.textContent }));`);

describe('Lambda functions', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedFunctions(functions, { eventSourceMappings: [{ FunctionName: ORDERS, EventSourceArn: QUEUE_ARN }] });
    await fakeAdmin.seed({ lambda: { invoke: answers } });
    await seedMetrics(metrics);
    app = await launchProgram({ name: 'lambda-functions', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the functions with runtime, memory and the local time of their last change', async () => {
    await openList(app);
    await row(app, ORDERS);
    const rows = await tableRows(app);
    assert.deepEqual(rows.map((r) => r.slice(0, 3)), [[ORDERS, 'python3.12', '256'], [BROKEN, 'nodejs20.x', '128'], [SPARE, 'nodejs20.x', '128']]);
    for (const r of rows) assert.ok(r[3] !== '' && !r[3].includes('+0000'), `a local date, not "${r[3]}"`);
    assert.deepEqual((await lambdaCalls('ListFunctions')).map((c) => c.status), [200]);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('lambda-functions');
  });

  it('invokes a function twice with two payloads; the history shows the second first', async () => {
    await openFunction(app, ORDERS);
    await waitForText(app, 'No recent history.');
    await typePayload(app, FIRST);
    let shown = await invoke(app);
    assert.deepEqual(shown, { status: 'Status: 200', green: true, error: null, body: ORDERS_ANSWER });
    await typePayload(app, SECOND);
    shown = await invoke(app);
    assert.equal(shown.status, 'Status: 200');
    assert.deepEqual((await lambdaState()).invocations, [{ FunctionName: ORDERS, payload: FIRST }, { FunctionName: ORDERS, payload: SECOND }]);
    assert.deepEqual(await history(app), [{ fn: ORDERS, payload: SECOND }, { fn: ORDERS, payload: FIRST }]);
    const logs = await app.driver.findElement(By.xpath('//main//a[normalize-space()="View Logs"]')).getAttribute('href');
    assert.ok(logs.endsWith('/cloudwatch/logs/%2Faws%2Flambda%2Fe2e-orders'), logs);
    await app.screenshot('lambda-invoke');
  });

  it('invokes the failing function from a history card and shows its error', async () => {
    await openFunction(app, BROKEN);
    await app.waitFor(async () => (await history(app)).length === 2, { what: 'the shared history' });
    await (await app.driver.findElements(By.css('main [data-testid="history-entry"]')))[1].click();
    await app.waitFor(async () => (await editorText(app)) === FIRST, { what: 'the chosen payload in the editor' });
    const shown = await invoke(app);
    assert.deepEqual(shown, { status: 'Status: 200', green: true, error: 'Error: Unhandled', body: BROKEN_ANSWER });
    assert.deepEqual((await lambdaState()).invocations.at(-1), { FunctionName: BROKEN, payload: FIRST });
    assert.deepEqual(await history(app), [{ fn: BROKEN, payload: FIRST }, { fn: ORDERS, payload: SECOND }]);
    await app.screenshot('lambda-invoke-error');
  });

  it('shows the connections of the mapping and the policy, and saves an environment variable and the memory', async () => {
    await openFunction(app, ORDERS);
    await showTab(app, 'Configuration');
    await app.waitFor(async () => (await app.driver.findElements(By.css('main [data-testid="connection"]'))).length === 2, { what: 'two connections' });
    const connections = await app.driver.executeScript(`
      return [...document.querySelectorAll('main [data-testid="connection"]')].map((c) => ({
        text: c.textContent.replace(/\\s+/g, ' ').trim(), link: c.querySelector('a')?.getAttribute('href') ?? null }));`);
    assert.deepEqual(connections, [
      { text: `SQS Queue State: Enabled View Resource ${QUEUE_ARN}`, link: `/sqs/queue/e2e-order-events/messages?url=${encodeURIComponent('https://sqs.us-east-1.amazonaws.com/123456789012/e2e-order-events')}` },
      { text: `S3 Bucket Statement ID: e2e-s3-put View Resource ${BUCKET_ARN}`, link: '/s3/bucket/e2e-uploads/objects' },
    ]);
    assert.deepEqual((await lambdaCalls('GetPolicy')).map((c) => c.status), [200]);

    const env = await card(app, 'Environment Variables');
    await env.findElement(By.xpath('.//button[normalize-space()="Edit"]')).click();
    await env.findElement(By.xpath('.//button[normalize-space()="+ Add Variable"]')).click();
    const keys = await env.findElements(By.css('input[placeholder="Key"]'));
    const values = await env.findElements(By.css('input[placeholder="Value"]'));
    assert.equal(keys.length, 2);
    await keys[1].sendKeys('FEATURE_FLAG');
    await values[1].sendKeys('on');
    await env.findElement(By.xpath('.//button[normalize-space()="Save"]')).click();
    await waitForMessage(app, 'Environment variables updated.');
    assert.deepEqual((await fn(ORDERS)).Environment, { Variables: { STAGE: 'test', FEATURE_FLAG: 'on' } });
    await waitForText(app, 'FEATURE_FLAG');

    const general = await card(app, 'General Configuration');
    await general.findElement(By.xpath('.//button[normalize-space()="Edit"]')).click();
    const memory = await general.findElement(By.xpath('.//label[contains(normalize-space(), "Memory (MB)")]//input'));
    await memory.clear();
    await memory.sendKeys('512');
    await general.findElement(By.xpath('.//button[normalize-space()="Save"]')).click();
    await waitForMessage(app, 'Configuration updated.');
    await waitForText(app, '512 MB');
    assert.deepEqual(await fn(ORDERS).then((f) => [f.MemorySize, f.Timeout, f.Handler]), [512, 30, 'app.handler']);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('lambda-configuration');
  });

  it('charts the function metrics', async () => {
    await showTab(app, 'Metrics');
    await waitForText(app, 'Metrics Dashboard');
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 2, { what: 'the two charts with data' });
    const metricCalls = (await fakeAdmin.calls()).filter((c) => c.service === 'cloudwatch' && c.action === 'GetMetricStatistics');
    assert.deepEqual(metricCalls.map((c) => c.status), [200, 200, 200, 200]);
    await app.screenshot('lambda-metrics');
  });

  it('deletes a function only after OK in the native dialog, then shows the list', async () => {
    await openFunction(app, SPARE);
    await showTab(app, 'Configuration');
    const general = await card(app, 'General Configuration');
    await general.findElement(By.xpath('.//button[normalize-space()="Edit"]')).click();
    const clickDelete = () => clickWhenThere(app, By.xpath('//main//button[normalize-space()="Delete this function"]'));

    await answerConfirmation(app, clickDelete, 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await lambdaCalls('DeleteFunction'), []);
    assert.equal(await path(app), `/lambda/function/${SPARE}`);

    await answerConfirmation(app, clickDelete, 'Return');
    await app.waitFor(async () => (await path(app)) === '/lambda', { what: 'the function list' });
    assert.deepEqual((await lambdaCalls('DeleteFunction')).map((c) => c.status), [204]);
    assert.deepEqual((await awsClient(LambdaClient).send(new ListFunctionsCommand({}))).Functions.map((f) => f.FunctionName), [ORDERS, BROKEN]);
    await row(app, ORDERS);
    assert.deepEqual((await tableRows(app)).map((r) => r[0]), [ORDERS, BROKEN]);
  });
});
