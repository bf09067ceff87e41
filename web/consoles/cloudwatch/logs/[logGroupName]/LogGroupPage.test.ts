import {
  CloudWatchLogsClient,
  DeleteLogGroupCommand,
  DeleteLogStreamCommand,
  DeleteRetentionPolicyCommand,
  DescribeLogGroupsCommand,
  DescribeLogStreamsCommand,
  PutRetentionPolicyCommand
} from '@aws-sdk/client-cloudwatch-logs';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import LogGroupPage from './LogGroupPage.svelte';

const logs = mockClient(CloudWatchLogsClient);
const GROUP = '/aws/lambda/fn';
const PATH = '/cloudwatch/logs/%2Faws%2Flambda%2Ffn';

const dataRows = () => screen.getAllByRole('row').slice(1);
const firstCells = () => dataRows().map((r) => within(r).getAllByRole('cell')[0].textContent?.trim());
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const streamRequests = () => logs.commandCalls(DescribeLogStreamsCommand).map((c) => c.args[0].input);
const groupRequests = () => logs.commandCalls(DescribeLogGroupsCommand).map((c) => c.args[0].input);
const prevButton = () => screen.getByLabelText('Previous page') as HTMLButtonElement;

async function shown() {
  const view = render(LogGroupPage, { group: GROUP, path: PATH });
  await waitFor(() => expect(streamRequests()).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  return view;
}

async function chooseAction(entry: 'Retention' | 'Delete Group') {
  await fireEvent.click(screen.getByTitle('Actions'));
  await fireEvent.click(screen.getByRole('menuitem', { name: entry }));
}

beforeAll(() => loadClientsForTests('cwLogs'), 60000);

beforeEach(() => {
  logs.reset();
  vi.restoreAllMocks();
  vi.mocked(goto).mockClear();
  logs.on(DescribeLogGroupsCommand).resolves({ logGroups: [{ logGroupName: GROUP, retentionInDays: 30 }] });
  logs.on(DescribeLogStreamsCommand).resolves({ logStreams: [{ logStreamName: '2024/05/01/[$LATEST]abc', lastEventTimestamp: 1714567507123 }, { logStreamName: 'b' }] });
  signInForTests();
});

describe('the log group page', () => {
  it('loads the newest streams first and the group\'s own record, and names the group in the trail', async () => {
    await shown();
    expect(streamRequests()).toEqual([{ logGroupName: GROUP, limit: 50, nextToken: undefined, orderBy: 'LastEventTime', descending: true }]);
    expect(groupRequests()).toEqual([{ logGroupNamePrefix: GROUP, limit: 1 }]);
    expect(firstCells()).toEqual(['2024/05/01/[$LATEST]abc', 'b']);
    expect(within(dataRows()[0]).getAllByRole('cell')[2].textContent?.trim()).toBe(new Date(1714567507123).toLocaleString());
    expect(breadcrumbStore.resources).toEqual([{ name: GROUP, path: PATH }]);
    await fireEvent.click(screen.getByRole('button', { name: '2024/05/01/[$LATEST]abc' }));
    expect(goto).toHaveBeenCalledWith('/cloudwatch/logs/%2Faws%2Flambda%2Ffn/2024%2F05%2F01%2F%5B%24LATEST%5Dabc');
  });

  it('shows the service\'s error for a group that does not exist', async () => {
    logs.on(DescribeLogStreamsCommand).rejects(Object.assign(new Error('The specified log group does not exist.'), { name: 'ResourceNotFoundException' }));
    await shown();
    await waitFor(() => expect(alert()).toBe('ResourceNotFoundException: The specified log group does not exist.'));
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('loads again from the first page when the group changes', async () => {
    const view = await shown();
    await view.rerender({ group: 'other', path: '/cloudwatch/logs/other' });
    await waitFor(() => expect(streamRequests()).toHaveLength(2));
    expect(streamRequests()[1]).toMatchObject({ logGroupName: 'other', nextToken: undefined });
    expect(groupRequests()[1]).toEqual({ logGroupNamePrefix: 'other', limit: 1 });
  });

  it.each([
    ['7 days', { put: 7 }],
    ['  +14', { put: 14 }],
    ['', { remove: true }],
    ['   ', { remove: true }]
  ])('answering the retention prompt with %j sets or removes the retention', async (answer, expected) => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(answer);
    logs.on(PutRetentionPolicyCommand).resolves({});
    logs.on(DeleteRetentionPolicyCommand).resolves({});
    await shown();
    await chooseAction('Retention');
    expect(prompt).toHaveBeenCalledWith('Enter retention in days (e.g. 1, 3, 5, 7, 14, 30...):');
    await waitFor(() => expect(groupRequests()).toHaveLength(2));
    expect(logs.commandCalls(PutRetentionPolicyCommand).map((c) => c.args[0].input)).toEqual(
      'put' in expected ? [{ logGroupName: GROUP, retentionInDays: expected.put }] : []
    );
    expect(logs.commandCalls(DeleteRetentionPolicyCommand).map((c) => c.args[0].input)).toEqual('remove' in expected ? [{ logGroupName: GROUP }] : []);
    expect(streamRequests()).toHaveLength(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['abc', 'Error: Invalid days'],
    [null, undefined]
  ])('sends no retention for the answer %j', async (answer, banner) => {
    vi.spyOn(window, 'prompt').mockReturnValue(answer);
    await shown();
    await chooseAction('Retention');
    await tick();
    expect(alert()).toBe(banner);
    expect(logs.commandCalls(PutRetentionPolicyCommand)).toHaveLength(0);
    expect(logs.commandCalls(DeleteRetentionPolicyCommand)).toHaveLength(0);
  });

  it('deletes the group after confirmation and returns to the list; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    logs.on(DeleteLogGroupCommand).resolves({});
    await shown();
    await chooseAction('Delete Group');
    await tick();
    expect(confirm).toHaveBeenCalledWith(`Are you sure you want to delete log group "${GROUP}"?`);
    expect(logs.commandCalls(DeleteLogGroupCommand)).toHaveLength(0);
    await chooseAction('Delete Group');
    await waitFor(() => expect(goto).toHaveBeenCalledWith('/cloudwatch/logs'));
    expect(logs.commandCalls(DeleteLogGroupCommand)[0].args[0].input).toEqual({ logGroupName: GROUP });
  });

  it.each(['the page shows another group', 'the page is left'])('leads nowhere when the group\'s deletion answers after %s', async (when) => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    let answer!: () => void;
    logs.on(DeleteLogGroupCommand).callsFake(() => new Promise((resolve) => (answer = () => resolve({}))));
    const view = await shown();
    await chooseAction('Delete Group');
    await waitFor(() => expect(logs.commandCalls(DeleteLogGroupCommand)).toHaveLength(1));
    if (when === 'the page is left') view.unmount();
    else await view.rerender({ group: 'other', path: '/cloudwatch/logs/other' });
    answer();
    await tick();
    expect(goto).not.toHaveBeenCalled();
  });

  it('deleting a stream on a later page shows the first page again', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    logs.on(DescribeLogStreamsCommand).resolves({ logStreams: [{ logStreamName: 'a' }], nextToken: 't1' });
    logs.on(DescribeLogStreamsCommand, { nextToken: 't1' }).resolves({ logStreams: [{ logStreamName: 'z' }] });
    logs.on(DeleteLogStreamCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await screen.findByText('z');
    expect(prevButton().disabled).toBe(false);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'Delete' }));
    expect(confirm).toHaveBeenCalledWith('Delete stream "z"?');
    await screen.findByText('a');
    expect(logs.commandCalls(DeleteLogStreamCommand)[0].args[0].input).toEqual({ logGroupName: GROUP, logStreamName: 'z' });
    expect(streamRequests().map((r) => r.nextToken)).toEqual([undefined, 't1', undefined]);
    expect(prevButton().disabled).toBe(true);
    expect(goto).not.toHaveBeenCalled();
  });

  it('sends no stream delete on Cancel', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(false as never);
    await shown();
    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(logs.commandCalls(DeleteLogStreamCommand)).toHaveLength(0);
    expect(streamRequests()).toHaveLength(1);
  });
});
