import {
  CloudWatchLogsClient,
  CreateLogGroupCommand,
  DeleteLogGroupCommand,
  DescribeLogGroupsCommand
} from '@aws-sdk/client-cloudwatch-logs';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import LogGroupList from './LogGroupList.svelte';

const logs = mockClient(CloudWatchLogsClient);
const created = Date.UTC(2024, 2, 1, 8, 30);

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const requests = () => logs.commandCalls(DescribeLogGroupsCommand).map((c) => c.args[0].input);
const prevButton = () => screen.getByLabelText('Previous page') as HTMLButtonElement;
const nextButton = () => screen.getByLabelText('Next page') as HTMLButtonElement;

async function shown(count = 1) {
  render(LogGroupList, { path: '/cloudwatch/logs' });
  await waitFor(() => expect(requests()).toHaveLength(count));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cwLogs'), 60000);

beforeEach(() => {
  logs.reset();
  vi.restoreAllMocks();
  logs.on(DescribeLogGroupsCommand).resolves({
    logGroups: [
      { logGroupName: '/aws/lambda/fn', retentionInDays: 14, creationTime: created },
      { logGroupName: 'app' }
    ]
  });
  signInForTests();
});

describe('the log group list', () => {
  it('lists one page of 50 groups in answer order and clears the resource crumbs', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(requests()).toEqual([{ limit: 50, nextToken: undefined }]);
    expect(dataRows().map((r) => cells(r).slice(0, 3))).toEqual([
      ['/aws/lambda/fn', '14', new Date(created).toLocaleString()],
      ['app', 'Never expire', '-']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/cloudwatch/logs' }]);
    await fireEvent.click(screen.getByRole('button', { name: '/aws/lambda/fn' }));
    expect(goto).toHaveBeenCalledWith('/cloudwatch/logs/%2Faws%2Flambda%2Ffn');
  });

  it('sorts the creation times by time, not as text', async () => {
    const times = [Date.UTC(2024, 1, 1), Date.UTC(2024, 0, 10), Date.UTC(2024, 0, 2)];
    logs.on(DescribeLogGroupsCommand).resolves({ logGroups: times.map((t, i) => ({ logGroupName: `g${i}`, creationTime: t })) });
    await shown();
    await fireEvent.click(screen.getAllByRole('columnheader')[2]);
    expect(dataRows().map((r) => cells(r)[0])).toEqual(['g2', 'g1', 'g0']);
  });

  it.each([
    ['an empty answer', () => logs.on(DescribeLogGroupsCommand).resolves({}), undefined],
    [
      'a failed answer',
      () => logs.on(DescribeLogGroupsCommand).rejects(Object.assign(new Error('User is not authorized'), { name: 'AccessDeniedException' })),
      'AccessDeniedException: User is not authorized'
    ]
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
    expect(nextButton().disabled).toBe(true);
    expect(prevButton().disabled).toBe(true);
  });

  it('pages forward and back through the continuation token', async () => {
    logs.on(DescribeLogGroupsCommand).resolves({ logGroups: [{ logGroupName: 'first' }], nextToken: 't1' });
    logs.on(DescribeLogGroupsCommand, { nextToken: 't1' }).resolves({ logGroups: [{ logGroupName: 'second' }], nextToken: 't2' });
    await shown();
    expect(prevButton().disabled).toBe(true);
    await fireEvent.click(nextButton());
    await screen.findByText('second');
    expect(prevButton().disabled).toBe(false);
    await fireEvent.click(prevButton());
    await screen.findByText('first');
    expect(requests().map((r) => r.nextToken)).toEqual([undefined, 't1', undefined]);
    expect(prevButton().disabled).toBe(true);
  });

  it('creates a group with the name as typed and reloads the first page', async () => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(' new group');
    logs.on(CreateLogGroupCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Log Group' }));
    expect(prompt).toHaveBeenCalledWith('Enter new Log Group Name:');
    await waitFor(() => expect(status()).toBe('Log Group " new group" created.'));
    expect(logs.commandCalls(CreateLogGroupCommand)[0].args[0].input).toEqual({ logGroupName: ' new group' });
    expect(requests()).toHaveLength(2);
    expect(requests()[1].nextToken).toBeUndefined();
  });

  it.each([
    ['Cancel', null],
    ['an empty answer', '']
  ])('creates nothing on %s', async (_name, answer) => {
    vi.spyOn(window, 'prompt').mockReturnValue(answer);
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Log Group' }));
    await tick();
    expect(logs.commandCalls(CreateLogGroupCommand)).toHaveLength(0);
    expect(requests()).toHaveLength(1);
  });

  it('keeps the list when a create fails', async () => {
    vi.spyOn(window, 'prompt').mockReturnValue('app');
    logs.on(CreateLogGroupCommand).rejects(Object.assign(new Error('The specified log group already exists'), { name: 'ResourceAlreadyExistsException' }));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Log Group' }));
    await waitFor(() => expect(alert()).toBe('ResourceAlreadyExistsException: The specified log group already exists'));
    expect(status()).toBeUndefined();
    expect(dataRows()).toHaveLength(2);
    expect(requests()).toHaveLength(1);
  });

  it('deletes a group after confirmation, and sends nothing on Cancel', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    logs.on(DeleteLogGroupCommand).resolves({});
    await shown();
    const deleteOf = () => within(dataRows()[1]).getByRole('button', { name: 'Delete' });
    await fireEvent.click(deleteOf());
    await tick();
    expect(confirm).toHaveBeenCalledWith('Are you sure you want to delete log group "app" and all its logs?');
    expect(logs.commandCalls(DeleteLogGroupCommand)).toHaveLength(0);

    await fireEvent.click(deleteOf());
    await waitFor(() => expect(status()).toBe('Log Group "app" deleted.'));
    expect(logs.commandCalls(DeleteLogGroupCommand)[0].args[0].input).toEqual({ logGroupName: 'app' });
    expect(goto).not.toHaveBeenCalledWith('/cloudwatch/logs/app');
    expect(requests()).toHaveLength(2);
  });
});
