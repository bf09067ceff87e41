// What the Step Functions scenarios share: the orders state machine, reading an
// execution through the SDK, the state machine and execution pages and the
// graph's states as drawn.
import { DescribeExecutionCommand, SFNClient } from '@aws-sdk/client-sfn';
import { By } from 'selenium-webdriver';
import { awsClient } from '../harness/sdk.js';
import { clickWhenThere, path, row } from './console-pages.js';

// Express orders wait (long enough to be stopped), the others are packed in two branches.
export const ORDERS_DEFINITION = {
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
export const ORDERS_STATES = ['Receive', 'Route', 'Hold', 'Pack', 'Pack.branch_0.Label', 'Pack.branch_1.Invoice', 'Done'];
export const PASS_DEFINITION = { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } };

export const sfn = () => awsClient(SFNClient);
export const describeExecution = (executionArn) => sfn().send(new DescribeExecutionCommand({ executionArn }));
export const statusOf = (executionArn) => describeExecution(executionArn).then((d) => d.status);

export async function untilFinished(executionArn) {
  for (;;) {
    const status = await statusOf(executionArn);
    if (status !== 'RUNNING') return status;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The graph's states: id -> status, as drawn.
export const graphStatuses = (app) => app.driver.executeScript(`
  return Object.fromEntries([...document.querySelectorAll('main .svelte-flow__node')]
    .map((n) => [n.dataset.id, n.querySelector('[data-status]')?.dataset.status]));`);

export async function waitForGraph(app, expected, what) {
  await app.waitFor(async () => {
    const shown = await graphStatuses(app);
    return Object.entries(expected).every(([id, status]) => shown[id] === status);
  }, { what });
}

export const searchParam = (app) => app.driver.executeScript('return new URLSearchParams(location.search).get("id")');
export const tabButton = (label) => By.xpath(`//main//button[@role="tab" and normalize-space()="${label}"]`);
export const mainButton = (label) => By.xpath(`//main//button[normalize-space()="${label}"]`);
export const hasButton = async (app, label) => (await app.driver.findElements(mainButton(label))).length > 0;

// A state machine's page from the list, where its executions are listed.
export async function openMachine(app, name, arn) {
  await app.driver.get(`${await app.origin()}/stepfunctions`);
  await row(app, name);
  await clickWhenThere(app, mainButton(name));
  await app.waitFor(async () => (await path(app)) === '/stepfunctions/details' && (await searchParam(app)) === arn, { what: `the page of ${name}` });
}

// An execution's page from the executions listed on its state machine's page.
export async function openExecution(app, name, executionArn) {
  await row(app, name);
  await clickWhenThere(app, mainButton(name));
  await app.waitFor(async () => (await path(app)) === '/stepfunctions/execution' && (await searchParam(app)) === executionArn, { what: `the execution ${name}` });
}
