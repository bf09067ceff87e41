import { CloudFormationClient, DescribeStacksCommand, type Stack } from '@aws-sdk/client-cloudformation';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import StackList from './StackList.svelte';

const cfn = mockClient(CloudFormationClient);

const created = new Date('2024-03-02T08:15:00Z');
const stack = (name: string, status: string, more: Partial<Stack> = {}): Stack => ({
  StackName: name,
  StackId: `arn:aws:cloudformation:us-east-1:123456789012:stack/${name}/0a1b2c3d`,
  StackStatus: status as Stack['StackStatus'],
  CreationTime: created,
  ...more
});

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tokens = () => cfn.commandCalls(DescribeStacksCommand).map((c) => c.args[0].input);

async function shown() {
  render(StackList, { path: '/cloudformation' });
  await waitFor(() => expect(cfn.commandCalls(DescribeStacksCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cloudFormation'), 60000);

beforeEach(() => {
  cfn.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the stack list', () => {
  it('lists the first page with its four columns and clears the resource crumbs', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    cfn.on(DescribeStacksCommand).resolves({
      Stacks: [
        stack('web', 'CREATE_COMPLETE', { Description: 'The web tier' }),
        stack('bare', 'CREATE_IN_PROGRESS', { CreationTime: undefined })
      ]
    });
    await shown();
    expect(tokens()).toEqual([{ NextToken: undefined }]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Stack Name', 'Status', 'Creation Time', 'Description']);
    expect(cells()).toEqual([
      ['web', '🟢 CREATE_COMPLETE', created.toLocaleString(), 'The web tier'],
      ['bare', '🟡 CREATE_IN_PROGRESS', '', '-']
    ]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/cloudformation' }]);

    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'web' }));
    expect(goto).toHaveBeenCalledWith('/cloudformation/web');
  });

  it.each([
    ['CREATE_COMPLETE', '🟢'],
    ['UPDATE_COMPLETE', '🟢'],
    ['ROLLBACK_COMPLETE', '🟢'],
    ['UPDATE_ROLLBACK_COMPLETE', '🟢'],
    ['DELETE_COMPLETE', '🟢'],
    ['IMPORT_ROLLBACK_COMPLETE', '🟢'],
    ['UPDATE_COMPLETE_CLEANUP_IN_PROGRESS', '🟢'],
    ['CREATE_FAILED', '🔴'],
    ['ROLLBACK_FAILED', '🔴'],
    ['UPDATE_ROLLBACK_FAILED', '🔴'],
    ['DELETE_FAILED', '🔴'],
    ['CREATE_IN_PROGRESS', '🟡'],
    ['ROLLBACK_IN_PROGRESS', '🟡'],
    ['REVIEW_IN_PROGRESS', '🟡']
  ])('marks %s with %s', async (status, mark) => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [stack('s', status)] });
    await shown();
    expect(cells()[0][1]).toBe(`${mark} ${status}`);
  });

  it('pages forward and back by the answers\' tokens', async () => {
    cfn.on(DescribeStacksCommand)
      .resolvesOnce({ Stacks: [stack('p1', 'CREATE_COMPLETE')], NextToken: 't1' })
      .resolvesOnce({ Stacks: [stack('p2', 'CREATE_COMPLETE')], NextToken: 't2' })
      .resolvesOnce({ Stacks: [stack('p3', 'CREATE_COMPLETE')] })
      .resolvesOnce({ Stacks: [stack('p2', 'CREATE_COMPLETE')], NextToken: 't2' })
      .resolves({ Stacks: [stack('p1', 'CREATE_COMPLETE')], NextToken: 't1' });
    await shown();
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    await fireEvent.click(next);
    await waitFor(() => expect(cells()[0][0]).toBe('p2'));
    await fireEvent.click(next);
    await waitFor(() => expect(cells()[0][0]).toBe('p3'));
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await waitFor(() => expect(cells()[0][0]).toBe('p2'));
    await fireEvent.click(prev);
    await waitFor(() => expect(cells()[0][0]).toBe('p1'));
    expect(prev).toHaveProperty('disabled', true);
    expect(next).toHaveProperty('disabled', false);
    expect(tokens().map((i) => i.NextToken)).toEqual([undefined, 't1', 't2', 't1', undefined]);
    for (const input of tokens()) expect(Object.keys(input)).toEqual(['NextToken']);
  });

  it.each([
    ['an empty answer', () => cfn.on(DescribeStacksCommand).resolves({}), undefined],
    [
      'a refusal, by its message',
      () =>
        cfn.on(DescribeStacksCommand).rejects(
          Object.assign(new Error('User is not authorized to perform: cloudformation:DescribeStacks'), { name: 'AccessDenied' })
        ),
      'User is not authorized to perform: cloudformation:DescribeStacks'
    ],
    ['a failure without a message, as text', () => cfn.on(DescribeStacksCommand).rejects(Object.assign(new Error(''), { name: 'Throttling' })), 'Throttling']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });
});
