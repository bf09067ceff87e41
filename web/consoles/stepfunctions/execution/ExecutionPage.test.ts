import {
  DescribeExecutionCommand,
  DescribeStateMachineCommand,
  GetExecutionHistoryCommand,
  RedriveExecutionCommand,
  SFNClient,
  StartExecutionCommand,
  StopExecutionCommand,
  type DescribeExecutionOutput,
  type HistoryEvent
} from '@aws-sdk/client-sfn';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { editorText, typeInEditor } from '$lib/testing/jsonEditor';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import ExecutionPage from './ExecutionPage.svelte';

installInstantAnimations();

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

const sfn = mockClient(SFNClient);

// ARNs as the local emulator writes them: its executions carry the region "local".
const MACHINE = 'arn:aws:states:us-east-1:123456789012:stateMachine:orders';
const EXECUTION = 'arn:aws:states:local:123456789012:execution:orders:run-7';
const FUNCTION = 'arn:aws:lambda:us-east-1:123456789012:function:charge';

const DEFINITION = JSON.stringify({
  StartAt: 'Charge',
  States: {
    Charge: { Type: 'Task', Resource: FUNCTION, Next: 'Ship' },
    Ship: { Type: 'Task', Resource: 'arn:aws:states:::dynamodb:putItem', End: true }
  }
});

const at = (s: number) => new Date(Date.UTC(2024, 4, 1, 12, 0, s));
const ev = (id: number, type: string, extra: Partial<HistoryEvent> = {}): HistoryEvent => ({ id, type: type as HistoryEvent['type'], timestamp: at(id), ...extra });
// Newest first, as the page asks for them.
const PAGE_ONE: HistoryEvent[] = [
  ev(5, 'TaskStateEntered', { stateEnteredEventDetails: { name: 'Ship', input: '{"paid":true}' } }),
  ev(4, 'TaskStateExited', { stateExitedEventDetails: { name: 'Charge', output: '{"paid":true}' } }),
  ev(3, 'LambdaFunctionScheduled', { lambdaFunctionScheduledEventDetails: { resource: FUNCTION } }),
  ev(2, 'TaskStateEntered', { stateEnteredEventDetails: { name: 'Charge', input: '{"order":7}' } })
];
const PAGE_TWO: HistoryEvent[] = [ev(1, 'ExecutionStarted', { executionStartedEventDetails: { input: '{"order":7}' } })];

const running: DescribeExecutionOutput = {
  executionArn: EXECUTION,
  stateMachineArn: MACHINE,
  name: 'run-7',
  status: 'RUNNING',
  input: '{"order":7}',
  startDate: at(0)
};

const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const inputs = <T extends object>(calls: { args: [{ input: T }] }[]) => calls.map((c) => c.args[0].input);
const button = (name: string) => screen.queryByRole('button', { name });
const node = (id: string) => document.querySelector<HTMLElement>(`.svelte-flow__node[data-id="${id}"]`);
const statusOf = (id: string) => node(id)?.querySelector('[data-status]')?.getAttribute('data-status');

function answerConfirm(...answers: boolean[]) {
  const spy = vi.spyOn(window, 'confirm');
  for (const a of answers) spy.mockResolvedValueOnce(a as never);
  return spy;
}

async function open(arn = EXECUTION) {
  render(ExecutionPage, { executionArn: arn, path: '/stepfunctions/execution' });
  await waitFor(() => expect(node('Charge')).toBeTruthy());
}

beforeAll(() => loadClientsForTests('sfn'), 60000);

beforeEach(() => {
  sfn.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  sfn.on(DescribeExecutionCommand).resolves(running);
  sfn.on(DescribeStateMachineCommand).resolves({ stateMachineArn: MACHINE, name: 'orders', definition: DEFINITION, roleArn: 'r', type: 'STANDARD', creationDate: at(0) });
  sfn.on(GetExecutionHistoryCommand).resolves({ events: PAGE_ONE, nextToken: 'older' });
  sfn.on(GetExecutionHistoryCommand, { nextToken: 'older' }).resolves({ events: PAGE_TWO });
});

describe('the execution page', () => {
  it('loads the execution, then its state machine, and the history beside them, and draws the graph', async () => {
    await open();
    expect(inputs(sfn.commandCalls(DescribeExecutionCommand))).toEqual([{ executionArn: EXECUTION }]);
    expect(inputs(sfn.commandCalls(DescribeStateMachineCommand))).toEqual([{ stateMachineArn: MACHINE }]);
    expect(inputs(sfn.commandCalls(GetExecutionHistoryCommand))).toEqual([{ executionArn: EXECUTION, maxResults: 50, nextToken: undefined, reverseOrder: true }]);
    await waitFor(() => expect(statusOf('Ship')).toBe('RUNNING'));
    expect(statusOf('Charge')).toBe('SUCCEEDED');
    expect(breadcrumbStore.resources).toEqual([
      { name: 'orders', href: `/stepfunctions/details?id=${encodeURIComponent(MACHINE)}`, path: '/stepfunctions/details' },
      { name: 'run-7', path: '/stepfunctions/execution' }
    ]);
    expect(alert()).toBeUndefined();
  });

  it('asks for the history without waiting for the execution, and names the crumbs from the ARN meanwhile', async () => {
    let answer: (v: DescribeExecutionOutput) => void = () => {};
    sfn.on(DescribeExecutionCommand).callsFake(() => new Promise((r) => (answer = r)));
    render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(sfn.commandCalls(GetExecutionHistoryCommand)).toHaveLength(1));
    expect(sfn.commandCalls(DescribeStateMachineCommand)).toHaveLength(0);
    expect(screen.getByText('Loading Definition...')).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([
      { name: 'orders', path: '/stepfunctions/details' },
      { name: 'run-7', path: '/stepfunctions/execution' }
    ]);
    answer({ ...running, name: undefined, stateMachineArn: MACHINE });
    await waitFor(() => expect(node('Charge')).toBeTruthy());
    expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders', 'Unknown Execution']);
  });

  it('names the crumbs "Unknown Machine" and "Unknown Execution" for an ARN of fewer than eight parts until loaded', async () => {
    sfn.on(DescribeExecutionCommand).callsFake(() => new Promise(() => {}));
    render(ExecutionPage, { executionArn: 'arn:aws:states:local:1:execution:orders', path: '/stepfunctions/execution' });
    await waitFor(() => expect(sfn.commandCalls(DescribeExecutionCommand)).toHaveLength(1));
    expect(breadcrumbStore.resources.map((r) => [r.name, r.href])).toEqual([
      ['Unknown Machine', undefined],
      ['Unknown Execution', undefined]
    ]);
  });

  it('sends nothing without an execution ARN', async () => {
    render(ExecutionPage, { executionArn: '', path: '/stepfunctions/execution' });
    await tick();
    expect(sfn.calls()).toHaveLength(0);
    expect(screen.getByText('Loading Definition...')).toBeTruthy();
  });

  it.each([
    ['the execution', () => sfn.on(DescribeExecutionCommand).rejects(failure('ExecutionDoesNotExist', 'Execution Does Not Exist'))],
    ['its state machine', () => sfn.on(DescribeStateMachineCommand).rejects(failure('StateMachineDoesNotExist', 'Execution Does Not Exist'))],
    ['the history', () => sfn.on(GetExecutionHistoryCommand).rejects(failure('ExecutionDoesNotExist', 'Execution Does Not Exist'))]
  ])('shows a failure to load %s in the red banner', async (_what, arrange) => {
    arrange();
    render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(alert()).toBe('Execution Does Not Exist'));
  });

  it.each([
    ['the execution', () => sfn.on(DescribeExecutionCommand).rejects(failure('ExecutionDoesNotExist', 'Execution Does Not Exist'))],
    ['its state machine', () => sfn.on(DescribeStateMachineCommand).rejects(failure('StateMachineDoesNotExist', 'State Machine Does Not Exist'))]
  ])('says no longer that the definition loads once loading %s has failed', async (_what, arrange) => {
    arrange();
    render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(alert()).toMatch(/Does Not Exist/));
    expect(screen.queryByText('Loading Definition...')).toBeNull();
  });

  it.each([
    ['RUNNING', ['Stop', '▷ Start New']],
    ['SUCCEEDED', ['▷ Start New']],
    ['FAILED', ['Redrive', '▷ Start New']],
    ['TIMED_OUT', ['Redrive', '▷ Start New']],
    ['ABORTED', ['Redrive', '▷ Start New']]
  ])('offers for a %s execution: %j', async (status, offered) => {
    sfn.on(DescribeExecutionCommand).resolves({ ...running, status: status as DescribeExecutionOutput['status'] });
    await open();
    const bar = screen.getByRole('tablist').parentElement!;
    expect(within(bar).getAllByRole('tab').map((b) => b.textContent?.trim())).toEqual(['Visual Graph', 'Event History']);
    expect(within(bar).getAllByRole('button').map((b) => b.textContent?.trim())).toEqual(offered);
  });

  it.each([
    ['a log group ARN ending in ":*"', 'arn:aws:logs:us-east-1:1:log-group:/aws/vendedlogs/states/orders:*', '/cloudwatch/logs/%2Faws%2Fvendedlogs%2Fstates%2Forders'],
    ['a log group ARN without the ending', 'arn:aws:logs:us-east-1:1:log-group:orders-log', '/cloudwatch/logs/orders-log'],
    ['an ARN that names no log group', 'arn:aws:logs:us-east-1:1:destination:x', null]
  ])('links "▤ Logs" for %s', async (_name, logGroupArn, href) => {
    sfn.on(DescribeStateMachineCommand).resolves({
      stateMachineArn: MACHINE,
      name: 'orders',
      definition: DEFINITION,
      roleArn: 'r',
      type: 'STANDARD',
      creationDate: at(0),
      loggingConfiguration: { level: 'ALL', destinations: [{ cloudWatchLogsLogGroup: { logGroupArn } }] }
    });
    await open();
    const link = screen.queryByRole('link', { name: '▤ Logs' });
    expect(link?.getAttribute('href') ?? null).toBe(href);
    if (link) expect(link.getAttribute('title')).toBe('View CloudWatch Logs');
  });

  it('shows no "▤ Logs" link for a state machine that does not log', async () => {
    await open();
    expect(screen.queryByRole('link', { name: '▤ Logs' })).toBeNull();
  });

  it('stops only after OK, then loads the execution again (not the history) so the buttons follow', async () => {
    const confirm = answerConfirm(false, true);
    sfn.on(StopExecutionCommand).resolves({ stopDate: at(9) });
    await open();
    await fireEvent.click(button('Stop')!);
    await tick();
    expect(confirm).toHaveBeenLastCalledWith('Stop this execution?');
    expect(sfn.commandCalls(StopExecutionCommand)).toHaveLength(0);

    sfn.on(DescribeExecutionCommand).resolves({ ...running, status: 'ABORTED' });
    await fireEvent.click(button('Stop')!);
    await waitFor(() => expect(button('Redrive')).toBeTruthy());
    expect(button('Stop')).toBeNull();
    expect(inputs(sfn.commandCalls(StopExecutionCommand))).toEqual([{ executionArn: EXECUTION }]);
    expect(sfn.commandCalls(DescribeExecutionCommand)).toHaveLength(2);
    expect(sfn.commandCalls(DescribeStateMachineCommand)).toHaveLength(2);
    expect(sfn.commandCalls(GetExecutionHistoryCommand)).toHaveLength(1);
    // The graph still shows the events loaded before the stop.
    expect(statusOf('Ship')).toBe('RUNNING');
  });

  it('keeps Stop turning and disabled while it runs, and shows its failure', async () => {
    answerConfirm(true);
    let fail: (e: Error) => void = () => {};
    sfn.on(StopExecutionCommand).callsFake(() => new Promise((_r, reject) => (fail = reject)));
    await open();
    await fireEvent.click(button('Stop')!);
    await waitFor(() => expect(button('Stop')?.hasAttribute('disabled')).toBe(true));
    expect(button('Stop')?.textContent).toContain('⟳');
    fail(failure('ExecutionDoesNotExist', 'Execution Does Not Exist'));
    await waitFor(() => expect(alert()).toBe('Execution Does Not Exist'));
    expect(button('Stop')?.hasAttribute('disabled')).toBe(false);
    expect(sfn.commandCalls(DescribeExecutionCommand)).toHaveLength(1);
  });

  it('redrives a failed execution only after OK, then loads the execution again', async () => {
    const confirm = answerConfirm(false, true);
    sfn.on(DescribeExecutionCommand).resolves({ ...running, status: 'FAILED' });
    sfn.on(RedriveExecutionCommand).resolves({ redriveDate: at(20) });
    await open();
    await fireEvent.click(button('Redrive')!);
    await tick();
    expect(confirm).toHaveBeenLastCalledWith('Redrive this execution?');
    expect(sfn.commandCalls(RedriveExecutionCommand)).toHaveLength(0);

    sfn.on(DescribeExecutionCommand).resolves(running);
    await fireEvent.click(button('Redrive')!);
    await waitFor(() => expect(button('Stop')).toBeTruthy());
    expect(inputs(sfn.commandCalls(RedriveExecutionCommand))).toEqual([{ executionArn: EXECUTION }]);
    expect(button('Redrive')).toBeNull();
    expect(sfn.commandCalls(GetExecutionHistoryCommand)).toHaveLength(1);
  });

  it('starts a new execution of the same state machine with the input as edited, and goes to it', async () => {
    sfn.on(StartExecutionCommand).resolves({ executionArn: 'arn:aws:states:local:123456789012:execution:orders:new-1', startDate: at(30) });
    await open();
    await fireEvent.click(button('▷ Start New')!);
    const dialog = screen.getByRole('dialog', { name: 'Start New Execution' });
    const name = within(dialog).getByLabelText('Execution Name (Optional)') as HTMLInputElement;
    expect(name.value).toBe('');
    expect(name.placeholder).toBe('Leave blank for auto-generated name');
    expect(dialog.querySelector('.cm-content')?.textContent).toBe('{"order":7}');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
    await waitFor(() => expect(goto).toHaveBeenCalledWith(`/stepfunctions/execution?id=${encodeURIComponent('arn:aws:states:local:123456789012:execution:orders:new-1')}`));
    expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{"order":7}' }]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('keeps the start-new dialog open with the failure, and sends a typed name', async () => {
    sfn.on(StartExecutionCommand).rejects(failure('ExecutionAlreadyExists', "Execution Already Exists: 'run-7'"));
    sfn.on(DescribeExecutionCommand).resolves({ ...running, input: undefined });
    await open();
    await fireEvent.click(button('▷ Start New')!);
    const dialog = screen.getByRole('dialog', { name: 'Start New Execution' });
    expect(dialog.querySelector('.cm-content')?.textContent).toBe('{}');
    await fireEvent.input(within(dialog).getByLabelText('Execution Name (Optional)'), { target: { value: 'run-7' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
    await waitFor(() => expect(within(dialog).getByText("Execution Already Exists: 'run-7'")).toBeTruthy());
    expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{}', name: 'run-7' }]);
    expect(screen.getByRole('dialog', { name: 'Start New Execution' })).toBeTruthy();
    expect(goto).not.toHaveBeenCalled();
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getAllByRole('alert').map((a) => a.textContent?.trim())).toEqual(["Execution Already Exists: 'run-7'"]);
  });

  // The dialog offers the input of the execution on display: the page must have it.
  describe('"▷ Start New" before and after the execution loads', () => {
    const startNew = () => button('▷ Start New') as HTMLButtonElement;
    const startDialog = () => screen.queryByRole('dialog', { name: 'Start New Execution' });
    /** DescribeExecution answers only when the test says so, each call in turn. */
    function holdDescribe() {
      const answers: ((v: DescribeExecutionOutput | Error) => void)[] = [];
      sfn.on(DescribeExecutionCommand).callsFake(
        () => new Promise((resolve, reject) => answers.push((v) => (v instanceof Error ? reject(v) : resolve(v))))
      );
      return answers;
    }

    it.each([
      ['has not answered yet', null],
      ['has failed', failure('ExecutionDoesNotExist', 'Execution Does Not Exist')]
    ])('offers nothing to start while the load of the execution %s', async (_when, refusal) => {
      const answers = holdDescribe();
      render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
      await waitFor(() => expect(answers).toHaveLength(1));
      if (refusal) {
        answers[0](refusal);
        await waitFor(() => expect(alert()).toBe('Execution Does Not Exist'));
      }
      expect(startNew().disabled).toBe(true);
      await fireEvent.click(startNew());
      await tick();
      expect(startDialog()).toBeNull();
      expect(sfn.commandCalls(StartExecutionCommand)).toHaveLength(0);
      if (refusal) expect(alert()).toBe('Execution Does Not Exist');
    });

    it('offers the input of the execution once it has loaded', async () => {
      const answers = holdDescribe();
      sfn.on(StartExecutionCommand).resolves({ executionArn: 'arn:aws:states:local:123456789012:execution:orders:new-3', startDate: at(50) });
      render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
      await waitFor(() => expect(answers).toHaveLength(1));
      await fireEvent.click(startNew());
      answers[0](running);
      await waitFor(() => expect(startNew().disabled).toBe(false));
      // The click before the load opened nothing that could show up now.
      expect(startDialog()).toBeNull();
      await fireEvent.click(startNew());
      const dialog = startDialog()!;
      expect(editorText(dialog)).toBe('{"order":7}');
      await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
      await waitFor(() => expect(goto).toHaveBeenCalled());
      expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{"order":7}' }]);
    });

    it('keeps what the user typed when the execution loads again while the dialog is open', async () => {
      const answers = holdDescribe();
      answerConfirm(true);
      sfn.on(StopExecutionCommand).resolves({ stopDate: at(9) });
      sfn.on(StartExecutionCommand).resolves({ executionArn: 'arn:aws:states:local:123456789012:execution:orders:new-4', startDate: at(60) });
      render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
      await waitFor(() => expect(answers).toHaveLength(1));
      answers[0](running);
      await waitFor(() => expect(button('Stop')).toBeTruthy());
      // Stop loads the execution again; its answer comes after the dialog opened and was typed in.
      await fireEvent.click(button('Stop')!);
      await waitFor(() => expect(answers).toHaveLength(2));
      await fireEvent.click(startNew());
      const dialog = startDialog()!;
      typeInEditor('{"order":8}', dialog);
      answers[1]({ ...running, status: 'ABORTED', input: '{"order":99}' });
      await waitFor(() => expect(button('Redrive')).toBeTruthy());
      expect(editorText(dialog)).toBe('{"order":8}');
      await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
      await waitFor(() => expect(goto).toHaveBeenCalled());
      expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{"order":8}' }]);
    });

    it('closes the dialog when the page moves to another execution, and offers that one\'s input once it has loaded', async () => {
      const answers = holdDescribe();
      const view = render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
      await waitFor(() => expect(answers).toHaveLength(1));
      answers[0](running);
      await waitFor(() => expect(startNew().disabled).toBe(false));
      await fireEvent.click(startNew());
      typeInEditor('{"order":8}', startDialog()!);
      const other = 'arn:aws:states:local:123456789012:execution:orders:run-8';
      await view.rerender({ executionArn: other });
      await waitFor(() => expect(startDialog()).toBeNull());
      expect(startNew().disabled).toBe(true);
      await waitFor(() => expect(answers).toHaveLength(2));
      answers[1]({ ...running, executionArn: other, name: 'run-8', input: '{"order":8000}' });
      await waitFor(() => expect(startNew().disabled).toBe(false));
      await fireEvent.click(startNew());
      expect(editorText(startDialog()!)).toBe('{"order":8000}');
      expect(sfn.commandCalls(StartExecutionCommand)).toHaveLength(0);
    });
  });

  it('opens the panel of a clicked state with its linked function and keeps it while the history pages change', async () => {
    await open();
    await waitFor(() => expect(statusOf('Charge')).toBe('SUCCEEDED'));
    await fireEvent.click(screen.getByText('Charge'));
    const panel = screen.getByRole('complementary', { name: 'Selected state' });
    expect(within(panel).getByTestId('state-status').textContent).toBe('SUCCEEDED');
    expect(within(panel).getByRole('heading', { name: 'Linked Lambda Function' })).toBeTruthy();
    expect(within(panel).getByText('charge')).toBeTruthy();
    expect(within(panel).getByRole('link', { name: 'Open Resource' }).getAttribute('href')).toBe(`/lambda/function/${encodeURIComponent(FUNCTION)}`);
    expect(within(panel).getByRole('link', { name: 'Logs' }).getAttribute('href')).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Fcharge');
    expect(within(panel).getByText('Input').nextElementSibling?.textContent).toContain('"order": 7');
    expect(within(panel).getByText('Output').nextElementSibling?.textContent).toContain('"paid": true');
    expect(within(panel).getByText('Definition').nextElementSibling?.textContent).toContain(`"Resource": "${FUNCTION}"`);

    // An older history page recolours the graph; the panel keeps what it showed.
    await fireEvent.click(screen.getByRole('tab', { name: 'Event History' }));
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(screen.getByText('ExecutionStarted')).toBeTruthy());
    await fireEvent.click(screen.getByRole('tab', { name: 'Visual Graph' }));
    await waitFor(() => expect(statusOf('Charge')).toBe('PENDING'));
    expect(within(screen.getByRole('complementary', { name: 'Selected state' })).getByTestId('state-status').textContent).toBe('SUCCEEDED');

    await fireEvent.click(within(screen.getByRole('complementary', { name: 'Selected state' })).getByRole('button', { name: '✕' }));
    expect(screen.queryByRole('complementary', { name: 'Selected state' })).toBeNull();
  });

  it('offers the state machine logs for a task that calls nothing with logs of its own', async () => {
    sfn.on(DescribeStateMachineCommand).resolves({
      stateMachineArn: MACHINE,
      name: 'orders',
      definition: DEFINITION,
      roleArn: 'r',
      type: 'STANDARD',
      creationDate: at(0),
      loggingConfiguration: { destinations: [{ cloudWatchLogsLogGroup: { logGroupArn: 'arn:aws:logs:us-east-1:1:log-group:orders-log:*' } }] }
    });
    await open();
    await waitFor(() => expect(screen.queryByRole('link', { name: '▤ Logs' })).toBeTruthy());
    await fireEvent.click(screen.getByText('Ship'));
    let panel = screen.getByRole('complementary', { name: 'Selected state' });
    expect(within(panel).getByTestId('state-status').textContent).toBe('RUNNING');
    expect(within(panel).queryByText('Output')).toBeNull();
    expect(within(panel).getByRole('link', { name: '▤ View State Machine Logs' }).getAttribute('href')).toBe('/cloudwatch/logs/orders-log');
    // A Lambda task has the function's logs instead.
    await fireEvent.click(screen.getByText('Charge'));
    panel = screen.getByRole('complementary', { name: 'Selected state' });
    expect(within(panel).queryByRole('link', { name: '▤ View State Machine Logs' })).toBeNull();
  });

  it('shows the overall input and output and opens an event as indented JSON', async () => {
    sfn.on(DescribeExecutionCommand).resolves({ ...running, status: 'SUCCEEDED', output: '{"done":true}' });
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Event History' }));
    expect(screen.getByText('Overall Input').nextElementSibling?.textContent).toContain('"order": 7');
    expect(screen.getByText('Overall Output').nextElementSibling?.textContent).toContain('"done": true');
    const rows = screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
    expect(rows[0]).toEqual(['5', 'TaskStateEntered', at(5).toLocaleString()]);
    await fireEvent.click(screen.getByRole('button', { name: 'LambdaFunctionScheduled' }));
    const dialog = screen.getByRole('dialog', { name: 'Event Detail: LambdaFunctionScheduled' });
    expect(dialog.querySelector('pre')?.textContent).toBe(JSON.stringify(PAGE_ONE[2], null, 2));
  });

  it('shows "None" for an execution without input or output', async () => {
    sfn.on(DescribeExecutionCommand).resolves({ ...running, input: undefined });
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Event History' }));
    expect(screen.getByText('Overall Input').nextElementSibling?.textContent).toBe('None');
    expect(screen.getByText('Overall Output').nextElementSibling?.textContent).toBe('None');
  });

  it('pages the history with the continuation token', async () => {
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Event History' }));
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(screen.getByText('ExecutionStarted')).toBeTruthy());
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await waitFor(() => expect(screen.getByText('LambdaFunctionScheduled')).toBeTruthy());
    expect(inputs(sfn.commandCalls(GetExecutionHistoryCommand)).map((i) => i.nextToken)).toEqual([undefined, 'older', undefined]);
  });

  it('loads the new execution when the page moves to another one', async () => {
    const view = render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(node('Charge')).toBeTruthy());
    const other = 'arn:aws:states:local:123456789012:execution:orders:run-8';
    sfn.on(DescribeExecutionCommand, { executionArn: other }).resolves({ ...running, executionArn: other, name: 'run-8', status: 'SUCCEEDED' });
    await view.rerender({ executionArn: other });
    await waitFor(() => expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders', 'run-8']));
    expect(inputs(sfn.commandCalls(GetExecutionHistoryCommand)).map((i) => i.executionArn)).toEqual([EXECUTION, other]);
    expect(button('Stop')).toBeNull();
  });
  it('starts the next execution without the banner of a failed "Run Execution" before it', async () => {
    const next = 'arn:aws:states:local:123456789012:execution:orders:new-2';
    sfn.on(StartExecutionCommand).rejectsOnce(failure('InvalidExecutionInput', 'Invalid State Machine Execution Input')).resolves({ executionArn: next, startDate: at(40) });
    sfn.on(DescribeExecutionCommand, { executionArn: next }).resolves({ ...running, executionArn: next, name: 'new-2' });
    const view = render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(node('Charge')).toBeTruthy());
    await fireEvent.click(button('▷ Start New')!);
    const dialog = screen.getByRole('dialog', { name: 'Start New Execution' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
    await waitFor(() => expect(within(dialog).getByText('Invalid State Machine Execution Input')).toBeTruthy());
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Run Execution' }));
    await waitFor(() => expect(goto).toHaveBeenCalledWith(`/stepfunctions/execution?id=${encodeURIComponent(next)}`));
    await view.rerender({ executionArn: next });
    await waitFor(() => expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders', 'new-2']));
    expect(alert()).toBeUndefined();
  });

  it('shows a Stop still running for the execution before neither busy nor failed on the next one', async () => {
    let refuse: (e: Error) => void = () => {};
    sfn.on(StopExecutionCommand).callsFake(() => new Promise((_, reject) => (refuse = reject)));
    answerConfirm(true);
    const view = render(ExecutionPage, { executionArn: EXECUTION, path: '/stepfunctions/execution' });
    await waitFor(() => expect(button('Stop')).toBeTruthy());
    await fireEvent.click(button('Stop')!);
    await waitFor(() => expect(button('Stop')).toHaveProperty('disabled', true));
    const other = 'arn:aws:states:local:123456789012:execution:orders:run-8';
    sfn.on(DescribeExecutionCommand, { executionArn: other }).resolves({ ...running, executionArn: other, name: 'run-8' });
    await view.rerender({ executionArn: other });
    await waitFor(() => expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders', 'run-8']));
    await waitFor(() => expect(button('Stop')).toHaveProperty('disabled', false));
    refuse(failure('ExecutionDoesNotExist', 'Execution Does Not Exist'));
    await tick();
    expect(alert()).toBeUndefined();
    expect(button('Stop')).toHaveProperty('disabled', false);
  });
});
