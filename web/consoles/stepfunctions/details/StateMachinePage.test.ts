import {
  DeleteStateMachineCommand,
  DescribeStateMachineCommand,
  ListExecutionsCommand,
  SFNClient,
  StartExecutionCommand,
  type DescribeStateMachineOutput
} from '@aws-sdk/client-sfn';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import StateMachinePage from './StateMachinePage.svelte';

const sfn = mockClient(SFNClient);

const MACHINE = 'arn:aws:states:us-east-1:123456789012:stateMachine:orders';
const execArn = (name: string) => `arn:aws:states:local:123456789012:execution:orders:${name}`;
const at = (m: number) => new Date(Date.UTC(2024, 4, 1, 12, m));
const DEFINITION = '{"StartAt":"A","States":{"A":{"Type":"Pass","End":true}}}';
const described: DescribeStateMachineOutput = { stateMachineArn: MACHINE, name: 'orders', definition: DEFINITION, roleArn: 'r', type: 'STANDARD', creationDate: at(0) };

const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const inputs = <T extends object>(calls: { args: [{ input: T }] }[]) => calls.map((c) => c.args[0].input);
const rows = () => screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));

async function open(arn = MACHINE) {
  render(StateMachinePage, { stateMachineArn: arn, path: '/stepfunctions/details' });
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function startWith(name: string, input: string) {
  await fireEvent.click(screen.getByRole('tab', { name: 'Start Execution' }));
  await fireEvent.input(screen.getByLabelText('Execution Name (Optional)'), { target: { value: name } });
  await fireEvent.input(screen.getByLabelText('Input JSON'), { target: { value: input } });
  await fireEvent.click(screen.getByRole('button', { name: 'Start Execution' }));
}

beforeAll(() => loadClientsForTests('sfn'), 60000);

beforeEach(() => {
  sfn.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  sfn.on(DescribeStateMachineCommand).resolves(described);
  sfn.on(ListExecutionsCommand).resolves({
    executions: [
      { executionArn: execArn('ok'), stateMachineArn: MACHINE, name: 'ok', status: 'SUCCEEDED', startDate: at(1) },
      { executionArn: execArn('busy'), stateMachineArn: MACHINE, name: 'busy', status: 'RUNNING', startDate: at(2) },
      { executionArn: execArn('late'), stateMachineArn: MACHINE, name: 'late', status: 'TIMED_OUT', startDate: at(3) },
      { executionArn: execArn('gone'), stateMachineArn: MACHINE, name: 'gone', status: 'ABORTED', startDate: undefined }
    ],
    nextToken: 'page-2'
  });
});

describe('the state machine page', () => {
  it('asks for the state machine and its executions together and lists them', async () => {
    let answer: (v: DescribeStateMachineOutput) => void = () => {};
    sfn.on(DescribeStateMachineCommand).callsFake(() => new Promise((r) => (answer = r)));
    render(StateMachinePage, { stateMachineArn: MACHINE, path: '/stepfunctions/details' });
    await waitFor(() => expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(1));
    expect(inputs(sfn.commandCalls(DescribeStateMachineCommand))).toEqual([{ stateMachineArn: MACHINE }]);
    expect(inputs(sfn.commandCalls(ListExecutionsCommand))).toEqual([{ stateMachineArn: MACHINE, maxResults: 50, nextToken: undefined }]);
    expect(breadcrumbStore.resources).toEqual([{ name: 'orders', path: '/stepfunctions/details' }]);
    await waitFor(() => expect(rows()).toHaveLength(4));
    expect(rows()).toEqual([
      ['ok', '🟢 SUCCEEDED', at(1).toLocaleString()],
      ['busy', '🔵 RUNNING', at(2).toLocaleString()],
      ['late', '🔴 TIMED_OUT', at(3).toLocaleString()],
      ['gone', '🔴 ABORTED', '']
    ]);
    answer({ ...described, name: 'Orders Machine' });
    await waitFor(() => expect(breadcrumbStore.resources).toEqual([{ name: 'Orders Machine', path: '/stepfunctions/details' }]));
  });

  it('opens an execution by its name', async () => {
    await open();
    await fireEvent.click(screen.getByRole('button', { name: 'busy' }));
    expect(goto).toHaveBeenCalledWith(`/stepfunctions/execution?id=${encodeURIComponent(execArn('busy'))}`);
  });

  it('pages the executions with the continuation token', async () => {
    await open();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(2));
    expect(inputs(sfn.commandCalls(ListExecutionsCommand))[1]).toEqual({ stateMachineArn: MACHINE, maxResults: 50, nextToken: 'page-2' });
  });

  it('sends nothing without an ARN', async () => {
    render(StateMachinePage, { stateMachineArn: '', path: '/stepfunctions/details' });
    await tick();
    expect(sfn.calls()).toHaveLength(0);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/stepfunctions/details' }]);
  });

  it.each([
    ['the state machine', () => sfn.on(DescribeStateMachineCommand).rejects(failure('StateMachineDoesNotExist', 'State Machine Does Not Exist'))],
    ['its executions', () => sfn.on(ListExecutionsCommand).rejects(failure('StateMachineDoesNotExist', 'State Machine Does Not Exist'))]
  ])('shows a failure to load %s in the red banner', async (_what, arrange) => {
    arrange();
    render(StateMachinePage, { stateMachineArn: MACHINE, path: '/stepfunctions/details' });
    await waitFor(() => expect(alert()).toBe('State Machine Does Not Exist'));
  });

  it('starts with "{}" for an empty input and no name for an empty name, then shows the executions afresh', async () => {
    sfn.on(StartExecutionCommand).resolves({ executionArn: execArn('4f1c-77'), startDate: at(9) });
    await open();
    await startWith('', '');
    await waitFor(() => expect(status()).toBe('Started: 4f1c-77'));
    expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{}' }]);
    expect(screen.getByRole('tab', { name: 'Executions' }).getAttribute('aria-selected')).toBe('true');
    expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(2);
    expect(inputs(sfn.commandCalls(ListExecutionsCommand))[1].nextToken).toBeUndefined();
  });

  it('starts with the typed name and input, clears the name and keeps the input', async () => {
    sfn.on(StartExecutionCommand).resolves({ executionArn: execArn('nightly'), startDate: at(9) });
    await open();
    await startWith('nightly', '{"day": 3}');
    await waitFor(() => expect(status()).toBe('Started: nightly'));
    expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, name: 'nightly', input: '{"day": 3}' }]);
    await fireEvent.click(screen.getByRole('tab', { name: 'Start Execution' }));
    expect((screen.getByLabelText('Execution Name (Optional)') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Input JSON') as HTMLTextAreaElement).value).toBe('{"day": 3}');
  });

  it('shows a refused start in the red banner and stays on the form; the next start clears it', async () => {
    sfn.on(StartExecutionCommand).rejectsOnce(failure('InvalidExecutionInput', 'Invalid Input')).resolves({ executionArn: execArn('fine'), startDate: at(9) });
    await open();
    await startWith('x', 'not json');
    await waitFor(() => expect(alert()).toBe('Invalid Input'));
    expect(screen.getByRole('tab', { name: 'Start Execution' }).getAttribute('aria-selected')).toBe('true');
    expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(1);
    await startWith('x', '{}');
    await waitFor(() => expect(status()).toBe('Started: fine'));
    expect(alert()).toBeUndefined();
  });

  it('starts with the initial input "{}" untouched', async () => {
    sfn.on(StartExecutionCommand).resolves({ executionArn: execArn('plain'), startDate: at(9) });
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Start Execution' }));
    expect((screen.getByLabelText('Input JSON') as HTMLTextAreaElement).value).toBe('{}');
    await fireEvent.click(screen.getByRole('button', { name: 'Start Execution' }));
    await waitFor(() => expect(status()).toBe('Started: plain'));
    expect(inputs(sfn.commandCalls(StartExecutionCommand))).toEqual([{ stateMachineArn: MACHINE, input: '{}' }]);
  });

  it('deletes only after OK, then goes to the list; a failed delete shows the banner', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValue(true as never);
    sfn.on(DeleteStateMachineCommand).rejectsOnce(failure('AccessDenied', 'denied')).resolves({});
    await open();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenLastCalledWith('Delete this state machine?');
    expect(sfn.commandCalls(DeleteStateMachineCommand)).toHaveLength(0);

    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('denied'));
    expect(goto).not.toHaveBeenCalled();

    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(goto).toHaveBeenCalledWith('/stepfunctions'));
    expect(inputs(sfn.commandCalls(DeleteStateMachineCommand))).toEqual([{ stateMachineArn: MACHINE }, { stateMachineArn: MACHINE }]);
  });

  it('shows the definition as JSON, and "Loading..." until it is there', async () => {
    let answer: (v: DescribeStateMachineOutput) => void = () => {};
    sfn.on(DescribeStateMachineCommand).callsFake(() => new Promise((r) => (answer = r)));
    render(StateMachinePage, { stateMachineArn: MACHINE, path: '/stepfunctions/details' });
    await fireEvent.click(screen.getByRole('tab', { name: 'Definition' }));
    expect(screen.getByText('Loading...')).toBeTruthy();
    answer(described);
    await waitFor(() => expect(screen.getByRole('tabpanel').querySelector('pre')?.textContent).toBe(JSON.stringify(JSON.parse(DEFINITION), null, 2)));
  });

  it('says no longer that the definition loads once the state machine could not be read', async () => {
    sfn.on(DescribeStateMachineCommand).rejects(failure('StateMachineDoesNotExist', 'State Machine Does Not Exist'));
    render(StateMachinePage, { stateMachineArn: MACHINE, path: '/stepfunctions/details' });
    await fireEvent.click(screen.getByRole('tab', { name: 'Definition' }));
    await waitFor(() => expect(alert()).toBe('State Machine Does Not Exist'));
    expect(screen.queryByText('Loading...')).toBeNull();
  });
  it('shows a failed reload of the executions after a start beside its message', async () => {
    sfn.on(StartExecutionCommand).resolves({ executionArn: execArn('x1'), startDate: at(9) });
    await open();
    sfn.on(ListExecutionsCommand).rejects(failure('ThrottlingException', 'Rate exceeded'));
    await startWith('x1', '{}');
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(status()).toBe('Started: x1');
  });

  it('shows nothing of the start on one state machine on the next one', async () => {
    const OTHER = 'arn:aws:states:us-east-1:123456789012:stateMachine:billing';
    let answer: (v: { executionArn: string; startDate: Date }) => void = () => {};
    sfn.on(StartExecutionCommand).callsFake(() => new Promise((r) => (answer = r)));
    const view = render(StateMachinePage, { stateMachineArn: MACHINE, path: '/stepfunctions/details' });
    await waitFor(() => expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(1));
    await startWith('x2', '{}');
    await waitFor(() => expect(screen.getByRole('button', { name: 'Start Execution' })).toHaveProperty('disabled', true));
    await view.rerender({ stateMachineArn: OTHER });
    await waitFor(() => expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(2));
    expect(screen.getByRole('button', { name: 'Start Execution' })).toHaveProperty('disabled', false);
    // What was typed for the first one is not offered for this one; what is typed here stays through the late answer.
    const nameField = () => screen.getByLabelText('Execution Name (Optional)') as HTMLInputElement;
    expect([nameField().value, (screen.getByLabelText('Input JSON') as HTMLTextAreaElement).value]).toEqual(['', '{}']);
    await fireEvent.input(nameField(), { target: { value: 'y1' } });
    answer({ executionArn: execArn('x2'), startDate: at(9) });
    await tick();
    expect(status()).toBeUndefined();
    expect(nameField().value).toBe('y1');
    expect(sfn.commandCalls(ListExecutionsCommand)).toHaveLength(2);
  });
});
