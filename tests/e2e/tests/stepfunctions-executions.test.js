// The Step Functions console against stepfunctions-local (and the fake for what
// it lacks): state machines created by the test, an execution started from the
// state machine page with an input and followed on its graph to the end state,
// a waiting one started anew from the execution page and stopped after the
// native question, a failed one redriven, and a state machine deleted.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DescribeExecutionCommand, ListExecutionsCommand, ListStateMachinesCommand, SFNClient, StartExecutionCommand } from '@aws-sdk/client-sfn';
import { By, Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedStateMachine, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

const ORDERS = uniqueName('e2e-orders');
const BILLING = uniqueName('e2e-billing');
const SCRATCH = uniqueName('e2e-scratch');
const RUN = uniqueName('run');
const LOG_GROUP = `/aws/vendedlogs/states/${BILLING}`;

// Express orders wait (long enough to be stopped), the others are packed in two branches.
const ORDERS_DEFINITION = {
  Comment: 'Orders',
  StartAt: 'Receive',
  States: {
    Receive: { Type: 'Pass', Next: 'Route' },
    Route: { Type: 'Choice', Choices: [{ Variable: '$.express', BooleanEquals: true, Next: 'Hold' }], Default: 'Pack' },
    Hold: { Type: 'Wait', Seconds: 3600, Next: 'Pack' },
    Pack: {
      Type: 'Parallel',
      Branches: [
        { StartAt: 'Label', States: { Label: { Type: 'Pass', End: true } } },
        { StartAt: 'Invoice', States: { Invoice: { Type: 'Pass', End: true } } },
      ],
      Next: 'Done',
    },
    Done: { Type: 'Succeed' },
  },
};
const ORDERS_STATES = ['Receive', 'Route', 'Hold', 'Pack', 'Pack.branch_0.Label', 'Pack.branch_1.Invoice', 'Done'];

// The emulator reaches no Lambda function, so the charge fails.
const CHARGE = 'arn:aws:lambda:us-east-1:123456789012:function:charge';
const BILLING_DEFINITION = {
  StartAt: 'Prepare',
  States: { Prepare: { Type: 'Pass', Next: 'Charge' }, Charge: { Type: 'Task', Resource: CHARGE, End: true } },
};

const sfn = () => awsClient(SFNClient);
const statusOf = (executionArn) => sfn().send(new DescribeExecutionCommand({ executionArn })).then((d) => d.status);

async function untilFinished(executionArn) {
  for (;;) {
    const status = await statusOf(executionArn);
    if (status !== 'RUNNING') return status;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The graph's states: id -> status, as drawn.
const graphStatuses = (app) => app.driver.executeScript(`
  return Object.fromEntries([...document.querySelectorAll('main .svelte-flow__node')]
    .map((n) => [n.dataset.id, n.querySelector('[data-status]')?.dataset.status]));`);

async function waitForGraph(app, expected, what) {
  await app.waitFor(async () => {
    const shown = await graphStatuses(app);
    return Object.entries(expected).every(([id, status]) => shown[id] === status);
  }, { what });
}

const searchParam = (app) => app.driver.executeScript('return new URLSearchParams(location.search).get("id")');
const tabButton = (label) => By.xpath(`//main//button[@role="tab" and normalize-space()="${label}"]`);
const mainButton = (label) => By.xpath(`//main//button[normalize-space()="${label}"]`);
const hasButton = async (app, label) => (await app.driver.findElements(mainButton(label))).length > 0;

async function openMachine(app, name, arn) {
  await app.driver.get(`${await app.origin()}/stepfunctions`);
  await row(app, name);
  await clickWhenThere(app, mainButton(name));
  await app.waitFor(async () => (await path(app)) === '/stepfunctions/details' && (await searchParam(app)) === arn, { what: `the page of ${name}` });
}

async function openExecution(app, name, executionArn) {
  await row(app, name);
  await clickWhenThere(app, mainButton(name));
  await app.waitFor(async () => (await path(app)) === '/stepfunctions/execution' && (await searchParam(app)) === executionArn, { what: `the execution ${name}` });
}

describe('Step Functions state machines and executions', () => {
  let app;
  let orders;
  let billing;
  let failedRun;
  let scratch;
  let waiting;
  let runArn;

  before(async () => {
    await fakeAdmin.reset();
    ({ stateMachineArn: orders } = await seedStateMachine(ORDERS, ORDERS_DEFINITION));
    ({ stateMachineArn: billing, executionArns: [failedRun] } = await seedStateMachine(BILLING, BILLING_DEFINITION, [{ amount: 12 }]));
    ({ stateMachineArn: scratch } = await seedStateMachine(SCRATCH, { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } }));
    await fakeAdmin.seed({
      states: {
        logging: {
          [billing]: { level: 'ALL', includeExecutionData: true, destinations: [{ cloudWatchLogsLogGroup: { logGroupArn: `arn:aws:logs:us-east-1:123456789012:log-group:${LOG_GROUP}:*` } }] },
        },
      },
    });
    assert.equal(await untilFinished(failedRun), 'FAILED');
    app = await launchProgram({ name: 'stepfunctions-executions', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the state machines from the sidebar', async () => {
    await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('Step');
    await app.waitFor(async () => {
      if ((await path(app)) === '/stepfunctions') return true;
      await openService(app, 'Step Functions');
      return (await path(app)) === '/stepfunctions';
    }, { what: 'the Step Functions page' });
    await row(app, ORDERS);
    const rows = await tableRows(app);
    for (const name of [ORDERS, BILLING, SCRATCH]) assert.ok(rows.some((r) => r[0] === name), `${name} is listed`);
    // The emulator tells no type: anything but STANDARD lists as Express.
    assert.equal(rows.find((r) => r[0] === ORDERS)[1], '🟠 Express');
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('stepfunctions-list');
  });

  it('starts an execution with a name and an input from the state machine page and follows it to the end state', async () => {
    await openMachine(app, ORDERS, orders);
    await clickWhenThere(app, tabButton('Start Execution'));
    await app.driver.findElement(By.xpath('//main//label[contains(normalize-space(), "Execution Name (Optional)")]//input')).sendKeys(RUN);
    const input = await app.driver.findElement(By.xpath('//main//label[contains(normalize-space(), "Input JSON")]//textarea'));
    await input.clear();
    await input.sendKeys('{"express": false, "order": 41}');
    await clickWhenThere(app, By.xpath('//main//button[@type="submit" and normalize-space()="Start Execution"]'));
    await waitForMessage(app, `Started: ${RUN}`);
    await row(app, RUN);
    await app.screenshot('stepfunctions-machine');

    const { executions } = await sfn().send(new ListExecutionsCommand({ stateMachineArn: orders }));
    const run = executions.find((e) => e.name === RUN);
    assert.ok(run, 'the emulator has the execution');
    runArn = run.executionArn;
    assert.deepEqual(JSON.parse((await sfn().send(new DescribeExecutionCommand({ executionArn: run.executionArn }))).input), { express: false, order: 41 });
    assert.equal(await untilFinished(run.executionArn), 'SUCCEEDED');
    // The list was loaded when the run started: the page shows it afresh on Refresh.
    await clickWhenThere(app, By.css('button[title="Refresh data"]'));
    await app.waitFor(async () => (await tableRows(app)).some((r) => r[0] === RUN && r[1] === '🟢 SUCCEEDED'), { what: 'the run as succeeded' });

    await openExecution(app, RUN, run.executionArn);
    // The emulator's Parallel events name no state: the Parallel state itself stays pending.
    await waitForGraph(app, {
      Receive: 'SUCCEEDED', Route: 'SUCCEEDED', Hold: 'PENDING', Pack: 'PENDING',
      'Pack.branch_0.Label': 'SUCCEEDED', 'Pack.branch_1.Invoice': 'SUCCEEDED', Done: 'SUCCEEDED',
    }, 'the graph at its end state');
    assert.deepEqual(Object.keys(await graphStatuses(app)).sort(), [...ORDERS_STATES].sort());
    assert.equal(await hasButton(app, 'Stop'), false);
    assert.equal(await hasButton(app, 'Redrive'), false);
    await app.screenshot('stepfunctions-graph-succeeded');

    await clickWhenThere(app, tabButton('Event History'));
    await waitForText(app, 'ExecutionSucceeded');
    await app.screenshot('stepfunctions-history');
    await clickWhenThere(app, mainButton('ChoiceStateEntered'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Event Detail: ChoiceStateEntered"]'));
    assert.match(await dialog.getText(), /"name": "Route"/);
    await app.screenshot('stepfunctions-event-detail');
    await dialog.findElement(By.css('button[title="Close"]')).click();
    await clickWhenThere(app, tabButton('Visual Graph'));
  });

  it('starts a waiting execution anew from the execution page and stops it after OK', async () => {
    await clickWhenThere(app, mainButton('▷ Start New'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Start New Execution"]'));
    const editor = await dialog.findElement(By.css('.cm-content'));
    await app.waitFor(async () => (await editor.getText()).replace(/\s/g, '') === '{"express":false,"order":41}', { what: 'the last input in the editor' });
    await editor.click();
    await editor.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    // The editor closes brackets and quotes as they are typed; typing the closing ones steps over them.
    await editor.sendKeys('{"express": true}');
    await app.waitFor(async () => (await editor.getText()).replace(/\s/g, '') === '{"express":true}', { what: 'the edited input' });
    await app.screenshot('stepfunctions-start-new');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Run Execution"]')).click();

    await app.waitFor(async () => {
      const id = await searchParam(app);
      return id !== null && id !== runArn && (await path(app)) === '/stepfunctions/execution';
    }, { what: 'the new execution' });
    waiting = await searchParam(app);
    assert.equal(await statusOf(waiting), 'RUNNING');
    assert.deepEqual(JSON.parse((await sfn().send(new DescribeExecutionCommand({ executionArn: waiting }))).input), { express: true });
    await waitForGraph(app, { Receive: 'SUCCEEDED', Route: 'SUCCEEDED', Hold: 'RUNNING', Done: 'PENDING' }, 'the graph waiting in Hold');
    // The running state glows blue as the built stylesheet draws it; the others keep their plain shadow.
    const shadows = await app.driver.executeScript(`
      return Object.fromEntries(['Hold', 'Receive'].map((id) => [id, getComputedStyle(document.querySelector('main .svelte-flow__node[data-id="' + id + '"] [data-status]')).boxShadow]));`);
    assert.match(shadows.Hold, /rgba\(59, 130, 246, 0\.5\) 0px 0px 15px/, shadows.Hold);
    assert.doesNotMatch(shadows.Receive, /rgba\(59, 130, 246/, shadows.Receive);
    await app.waitFor(() => hasButton(app, 'Stop'), { what: 'the Stop button' });
    assert.equal(await hasButton(app, 'Redrive'), false);
    await app.screenshot('stepfunctions-graph-running');

    const clickStop = () => app.driver.findElement(mainButton('Stop')).click();
    await answerConfirmation(app, clickStop, 'Escape');
    assert.equal(await statusOf(waiting), 'RUNNING');
    assert.ok(await hasButton(app, 'Stop'));

    await answerConfirmation(app, clickStop, 'Return');
    await app.waitFor(async () => (await hasButton(app, 'Redrive')) && !(await hasButton(app, 'Stop')), { what: 'the buttons of a stopped execution' });
    assert.equal(await statusOf(waiting), 'ABORTED');
    assert.deepEqual((await banners(app)).error, []);
  });

  it('shows a failed execution with its failed state, its linked function and its logs, and redrives it after OK', async () => {
    await openMachine(app, BILLING, billing);
    await openExecution(app, failedRun.split(':').pop(), failedRun);
    await waitForGraph(app, { Prepare: 'SUCCEEDED', Charge: 'FAILED' }, 'the failed graph');
    const logs = await app.driver.findElement(By.xpath('//main//a[normalize-space()="▤ Logs"]'));
    assert.equal(await logs.getAttribute('href'), `${await app.origin()}/cloudwatch/logs/${encodeURIComponent(LOG_GROUP)}`);
    assert.equal(await hasButton(app, 'Stop'), false);

    await clickWhenThere(app, By.css('main .svelte-flow__node[data-id="Charge"]'));
    const panel = await app.driver.findElement(By.css('aside[aria-label="Selected state"]'));
    await app.waitFor(async () => (await panel.getText()).includes('Linked Lambda Function'), { what: 'the state panel' });
    assert.match(await panel.getText(), /Status: FAILED/);
    const open = await panel.findElement(By.xpath('.//a[normalize-space()="Open Resource"]'));
    assert.equal(await open.getAttribute('href'), `${await app.origin()}/lambda/function/${encodeURIComponent(CHARGE)}`);
    await app.screenshot('stepfunctions-graph-failed');

    const clickRedrive = () => app.driver.findElement(mainButton('Redrive')).click();
    const describes = async () => (await fakeAdmin.calls()).filter((c) => c.action === 'DescribeStateMachine').length;
    const describedBefore = await describes();
    await answerConfirmation(app, clickRedrive, 'Escape');
    assert.deepEqual((await fakeAdmin.state('states')).redrives, []);
    await answerConfirmation(app, clickRedrive, 'Return');
    await app.waitFor(async () => (await fakeAdmin.state('states')).redrives.length === 1, { what: 'the redrive' });
    assert.equal((await fakeAdmin.state('states')).redrives[0].executionArn, failedRun);
    // The page loads the execution again after the redrive (the emulator still says FAILED).
    await app.waitFor(async () => (await describes()) > describedBefore, { what: 'the execution loaded again' });
    await app.waitFor(() => hasButton(app, 'Redrive'), { what: 'the Redrive button back' });
    assert.deepEqual((await banners(app)).error, []);
  });

  it('deletes a state machine after OK and goes back to the list', async () => {
    await openMachine(app, SCRATCH, scratch);
    const clickDelete = () => app.driver.findElement(mainButton('Delete')).click();
    await answerConfirmation(app, clickDelete, 'Escape');
    assert.equal((await path(app)), '/stepfunctions/details');
    await answerConfirmation(app, clickDelete, 'Return');
    await app.waitFor(async () => (await path(app)) === '/stepfunctions', { what: 'the list' });
    await row(app, ORDERS);
    assert.ok(!(await tableRows(app)).some((r) => r[0] === SCRATCH));
    const { stateMachines } = await sfn().send(new ListStateMachinesCommand({}));
    assert.ok(!stateMachines.some((m) => m.stateMachineArn === scratch));
  });
  it('opens a state machine and an execution whose names hold "+"', async () => {
    const name = `${uniqueName('e2e-plus')}+v2`;
    const { stateMachineArn } = await seedStateMachine(name, { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } });
    const { executionArn } = await sfn().send(new StartExecutionCommand({ stateMachineArn, name: 'run+1', input: '{}' }));
    assert.equal(await untilFinished(executionArn), 'SUCCEEDED');
    await app.driver.get(`${await app.origin()}/stepfunctions`);
    await openMachine(app, name, stateMachineArn);
    await clickWhenThere(app, tabButton('Definition'));
    await waitForText(app, '"StartAt"');
    await clickWhenThere(app, tabButton('Executions'));
    await openExecution(app, 'run+1', executionArn);
    await waitForGraph(app, { P: 'SUCCEEDED' }, 'the graph of run+1');
    assert.deepEqual((await banners(app)).error, []);
  });
});
