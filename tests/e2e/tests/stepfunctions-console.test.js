// The Step Functions console against moto: the state machines listed from the
// sidebar, an execution started with a name and an input from the state machine
// page and shown afresh on Refresh, another started anew from the execution page
// with that input edited and stopped after the native question, and a state
// machine deleted. moto runs no execution: each stays RUNNING until it is
// stopped (then ABORTED), its history canned. What needs real runs (the graph
// followed to its end, the history, a failed run redriven) is
// stepfunctions-executions.test.js's.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { ListExecutionsCommand, ListStateMachinesCommand, SFNClient, StopExecutionCommand } from '@aws-sdk/client-sfn';
import { By, Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedStateMachine, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage,
} from './console-pages.js';
import {
  describeExecution, hasButton, mainButton, openExecution, openMachine, ORDERS_DEFINITION, PASS_DEFINITION, searchParam, statusOf, tabButton,
} from './stepfunctions-pages.js';

const ORDERS = uniqueName('e2e-orders');
const BILLING = uniqueName('e2e-billing');
const SCRATCH = uniqueName('e2e-scratch');
const RUN = uniqueName('run');

const sfn = () => awsClient(SFNClient);
const stateCalls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'states' && c.action === action).map((c) => c.status);

describe('Step Functions state machines and executions on moto', () => {
  let app;
  let orders;
  let scratch;
  let runArn;

  before(async () => {
    await fakeAdmin.reset();
    ({ stateMachineArn: orders } = await seedStateMachine(ORDERS, ORDERS_DEFINITION));
    await seedStateMachine(BILLING, PASS_DEFINITION);
    ({ stateMachineArn: scratch } = await seedStateMachine(SCRATCH, PASS_DEFINITION));
    app = await launchProgram({ name: 'stepfunctions-console', aws: DEFAULT_PROFILE });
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
    // moto's list tells no type (AWS's does): anything but STANDARD lists as Express.
    assert.equal(rows.find((r) => r[0] === ORDERS)[1], '🟠 Express');
    const lists = await stateCalls('ListStateMachines');
    assert.ok(lists.length > 0 && lists.every((status) => status === 200), `moto listed them: ${lists}`);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('stepfunctions-list');
  });

  it('starts an execution with a name and an input from the state machine page, and shows it afresh on Refresh', async () => {
    await openMachine(app, ORDERS, orders);
    await clickWhenThere(app, tabButton('Start Execution'));
    await app.driver.findElement(By.xpath('//main//label[contains(normalize-space(), "Execution Name (Optional)")]//input')).sendKeys(RUN);
    const input = await app.driver.findElement(By.xpath('//main//label[contains(normalize-space(), "Input JSON")]//textarea'));
    await input.clear();
    await input.sendKeys('{"express": false, "order": 41}');
    await clickWhenThere(app, By.xpath('//main//button[@type="submit" and normalize-space()="Start Execution"]'));
    await waitForMessage(app, `Started: ${RUN}`);
    await app.waitFor(async () => (await tableRows(app)).some((r) => r[0] === RUN && r[1] === '🔵 RUNNING'), { what: 'the run as running' });
    await app.screenshot('stepfunctions-machine');

    const { executions } = await sfn().send(new ListExecutionsCommand({ stateMachineArn: orders }));
    const run = executions.find((e) => e.name === RUN);
    assert.ok(run, 'Step Functions has the execution');
    runArn = run.executionArn;
    assert.deepEqual(JSON.parse((await describeExecution(runArn)).input), { express: false, order: 41 });
    assert.deepEqual(await stateCalls('StartExecution'), [200]);
    // The list was loaded when the run started: the page shows its end afresh on Refresh.
    await sfn().send(new StopExecutionCommand({ executionArn: runArn }));
    await clickWhenThere(app, By.css('button[title="Refresh data"]'));
    await app.waitFor(async () => (await tableRows(app)).some((r) => r[0] === RUN && r[1] === '🔴 ABORTED'), { what: 'the run as aborted' });
  });

  it('starts an execution anew from the execution page with the last input edited, and stops it after OK', async () => {
    await openExecution(app, RUN, runArn);
    // Start New takes the input of the execution on display: once it is loaded
    // (the aborted one can be redriven).
    await app.waitFor(() => hasButton(app, 'Redrive'), { what: 'the aborted execution' });
    await clickWhenThere(app, mainButton('▷ Start New'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Start New Execution"]'));
    const editor = await dialog.findElement(By.css('.cm-content'));
    let shown = '';
    await app.waitFor(async () => (shown = (await editor.getText()).replace(/\s/g, '')) === '{"express":false,"order":41}', { what: 'the last input in the editor' })
      .catch((e) => { throw new Error(`${e.message}; it holds ${shown}`); });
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
    const waiting = await searchParam(app);
    assert.equal(await statusOf(waiting), 'RUNNING');
    assert.deepEqual(JSON.parse((await describeExecution(waiting)).input), { express: true });
    await app.waitFor(() => hasButton(app, 'Stop'), { what: 'the Stop button' });
    assert.equal(await hasButton(app, 'Redrive'), false);

    const clickStop = () => app.driver.findElement(mainButton('Stop')).click();
    await answerConfirmation(app, clickStop, 'Escape');
    assert.equal(await statusOf(waiting), 'RUNNING');
    assert.ok(await hasButton(app, 'Stop'));
    assert.deepEqual(await stateCalls('StopExecution'), []);

    await answerConfirmation(app, clickStop, 'Return');
    await app.waitFor(async () => (await hasButton(app, 'Redrive')) && !(await hasButton(app, 'Stop')), { what: 'the buttons of a stopped execution' });
    assert.equal(await statusOf(waiting), 'ABORTED');
    assert.deepEqual(await stateCalls('StopExecution'), [200]);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('stepfunctions-stopped');
  });

  it('deletes a state machine after OK and goes back to the list', async () => {
    await openMachine(app, SCRATCH, scratch);
    const clickDelete = () => app.driver.findElement(mainButton('Delete')).click();
    await answerConfirmation(app, clickDelete, 'Escape');
    assert.equal((await path(app)), '/stepfunctions/details');
    assert.deepEqual(await stateCalls('DeleteStateMachine'), []);
    await answerConfirmation(app, clickDelete, 'Return');
    await app.waitFor(async () => (await path(app)) === '/stepfunctions', { what: 'the list' });
    await row(app, ORDERS);
    assert.ok(!(await tableRows(app)).some((r) => r[0] === SCRATCH));
    const { stateMachines } = await sfn().send(new ListStateMachinesCommand({}));
    assert.ok(!stateMachines.some((m) => m.stateMachineArn === scratch));
  });
});
