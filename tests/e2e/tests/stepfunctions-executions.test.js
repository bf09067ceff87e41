// The Step Functions console against stepfunctions-local (and the fake for what
// it lacks), which runs the executions: an execution followed on its graph to
// the end state with its history, a waiting one shown running in its Wait
// state, a failed one with its failed state, linked function and logs, redriven
// after OK, and a state machine and an execution whose names hold "+". These
// stay off moto, where the console's lists, starts and stops run
// (stepfunctions-console.test.js): moto runs no execution (each stays RUNNING
// until stopped) and its history is canned, the same few events for every
// execution, so none of these graphs could be drawn from it. Seeding the fake's
// Step Functions sends this file's Step Functions calls to stepfunctions-local.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { StartExecutionCommand, StopExecutionCommand } from '@aws-sdk/client-sfn';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { seedStateMachine, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, signIn, tableRows, waitForText,
} from './console-pages.js';
import {
  graphStatuses, hasButton, mainButton, openExecution, openMachine, ORDERS_DEFINITION, ORDERS_STATES, PASS_DEFINITION, sfn, statusOf,
  tabButton, untilFinished, waitForGraph,
} from './stepfunctions-pages.js';

const ORDERS = uniqueName('e2e-orders');
const BILLING = uniqueName('e2e-billing');
const RUN = uniqueName('run');
const WAITING = uniqueName('waiting');
const LOG_GROUP = `/aws/vendedlogs/states/${BILLING}`;

// The emulator reaches no Lambda function, so the charge fails.
const CHARGE = 'arn:aws:lambda:us-east-1:123456789012:function:charge';
const BILLING_DEFINITION = {
  StartAt: 'Prepare',
  States: { Prepare: { Type: 'Pass', Next: 'Charge' }, Charge: { Type: 'Task', Resource: CHARGE, End: true } },
};

const start = (stateMachineArn, name, input) => sfn().send(new StartExecutionCommand({ stateMachineArn, name, input: JSON.stringify(input) })).then((o) => o.executionArn);

describe('Step Functions executions that run', () => {
  let app;
  let orders;
  let billing;
  let failedRun;
  let runArn;
  let waiting;

  before(async () => {
    await fakeAdmin.reset();
    // Real runs: stepfunctions-local from here on (the logging of each state
    // machine is seeded once it is made).
    await fakeAdmin.seed({ states: { logging: {} } });
    ({ stateMachineArn: orders } = await seedStateMachine(ORDERS, ORDERS_DEFINITION));
    ({ stateMachineArn: billing, executionArns: [failedRun] } = await seedStateMachine(BILLING, BILLING_DEFINITION, [{ amount: 12 }]));
    await fakeAdmin.seed({
      states: {
        logging: {
          [billing]: { level: 'ALL', includeExecutionData: true, destinations: [{ cloudWatchLogsLogGroup: { logGroupArn: `arn:aws:logs:us-east-1:123456789012:log-group:${LOG_GROUP}:*` } }] },
        },
      },
    });
    runArn = await start(orders, RUN, { express: false, order: 41 });
    assert.equal(await untilFinished(failedRun), 'FAILED');
    assert.equal(await untilFinished(runArn), 'SUCCEEDED');
    app = await launchProgram({ name: 'stepfunctions-executions', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => {
    await app?.stop();
    // The emulator is the run's: the waiting execution ends with this file.
    if (waiting && (await statusOf(waiting)) === 'RUNNING') await sfn().send(new StopExecutionCommand({ executionArn: waiting }));
  });

  it('follows an execution on its graph to the end state, with its history and an event\'s detail', async () => {
    await openMachine(app, ORDERS, orders);
    await app.waitFor(async () => (await tableRows(app)).some((r) => r[0] === RUN && r[1] === '🟢 SUCCEEDED'), { what: 'the run as succeeded' });
    await openExecution(app, RUN, runArn);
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

  it('shows a waiting execution running in its Wait state, the state glowing blue', async () => {
    waiting = await start(orders, WAITING, { express: true });
    await openMachine(app, ORDERS, orders);
    await openExecution(app, WAITING, waiting);
    assert.equal(await statusOf(waiting), 'RUNNING');
    await waitForGraph(app, { Receive: 'SUCCEEDED', Route: 'SUCCEEDED', Hold: 'RUNNING', Done: 'PENDING' }, 'the graph waiting in Hold');
    // The running state glows blue as the built stylesheet draws it; the others keep their plain shadow.
    const shadows = await app.driver.executeScript(`
      return Object.fromEntries(['Hold', 'Receive'].map((id) => [id, getComputedStyle(document.querySelector('main .svelte-flow__node[data-id="' + id + '"] [data-status]')).boxShadow]));`);
    assert.match(shadows.Hold, /rgba\(59, 130, 246, 0\.5\) 0px 0px 15px/, shadows.Hold);
    assert.doesNotMatch(shadows.Receive, /rgba\(59, 130, 246/, shadows.Receive);
    await app.waitFor(() => hasButton(app, 'Stop'), { what: 'the Stop button' });
    assert.equal(await hasButton(app, 'Redrive'), false);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('stepfunctions-graph-running');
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

  it('opens a state machine and an execution whose names hold "+"', async () => {
    const name = `${uniqueName('e2e-plus')}+v2`;
    const { stateMachineArn } = await seedStateMachine(name, PASS_DEFINITION);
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
