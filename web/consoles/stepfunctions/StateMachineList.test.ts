import { ListStateMachinesCommand, SFNClient } from '@aws-sdk/client-sfn';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import StateMachineList from './StateMachineList.svelte';

const sfn = mockClient(SFNClient);
const arn = (name: string) => `arn:aws:states:us-east-1:123456789012:stateMachine:${name}`;
const created = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));

const rows = () => screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const tokens = () => sfn.commandCalls(ListStateMachinesCommand).map((c) => c.args[0].input);

beforeAll(() => loadClientsForTests('sfn'), 60000);

beforeEach(() => {
  sfn.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  sfn.on(ListStateMachinesCommand).resolves({
    stateMachines: [
      { stateMachineArn: arn('orders'), name: 'orders', type: 'STANDARD', creationDate: created },
      { stateMachineArn: arn('clicks'), name: 'clicks', type: 'EXPRESS', creationDate: created },
      // The local emulator lists machines without a type.
      { stateMachineArn: arn('local'), name: 'local', type: undefined, creationDate: undefined }
    ],
    nextToken: 'more'
  });
  sfn.on(ListStateMachinesCommand, { nextToken: 'more' }).resolves({ stateMachines: [{ stateMachineArn: arn('last'), name: 'last', type: 'STANDARD', creationDate: created }] });
});

describe('the state machine list', () => {
  it('lists the first page of 50 with their types and creation dates', async () => {
    render(StateMachineList, { path: '/stepfunctions' });
    await waitFor(() => expect(rows()).toHaveLength(3));
    expect(tokens()).toEqual([{ maxResults: 50, nextToken: undefined }]);
    expect(rows()).toEqual([
      ['orders', '🔵 Standard', created.toLocaleString()],
      ['clicks', '🟠 Express', created.toLocaleString()],
      ['local', '🟠 Express', '']
    ]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Name', 'Type', 'Creation Date']);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/stepfunctions' }]);
  });

  it('pages on with the continuation token and back', async () => {
    render(StateMachineList, { path: '/stepfunctions' });
    await waitFor(() => expect(rows()).toHaveLength(3));
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(rows()).toEqual([['last', '🔵 Standard', created.toLocaleString()]]));
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await waitFor(() => expect(rows()).toHaveLength(3));
    expect(tokens()).toEqual([
      { maxResults: 50, nextToken: undefined },
      { maxResults: 50, nextToken: 'more' },
      { maxResults: 50, nextToken: undefined }
    ]);
  });

  it('opens a state machine by its name, with its ARN as it is', async () => {
    render(StateMachineList, { path: '/stepfunctions' });
    await waitFor(() => expect(rows()).toHaveLength(3));
    await fireEvent.click(screen.getByRole('button', { name: 'clicks' }));
    expect(goto).toHaveBeenCalledWith(`/stepfunctions/details?id=${encodeURIComponent(arn('clicks'))}`);
  });

  it('shows a failed load in the red banner', async () => {
    sfn.on(ListStateMachinesCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'ThrottlingException' }));
    render(StateMachineList, { path: '/stepfunctions' });
    await waitFor(() => expect(screen.getByRole('alert').textContent?.trim()).toBe('Rate exceeded'));
  });
});
