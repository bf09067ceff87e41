import { LambdaClient, ListFunctionsCommand } from '@aws-sdk/client-lambda';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import FunctionList from './FunctionList.svelte';

const lambda = mockClient(LambdaClient);
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const names = () => dataRows().map((r) => cells(r)[0]);
const markers = () => lambda.commandCalls(ListFunctionsCommand).map((c) => c.args[0].input);

async function shown() {
  render(FunctionList, { path: '/lambda' });
  await waitFor(() => expect(lambda.commandCalls(ListFunctionsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('lambda'), 60000);

beforeEach(() => {
  lambda.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the function list', () => {
  it('lists the first 50 functions with their runtime, memory and last change', async () => {
    lambda.on(ListFunctionsCommand).resolves({
      Functions: [
        { FunctionName: 'orders', Runtime: 'python3.12', MemorySize: 256, LastModified: '2024-05-01T10:00:00.000+0000' },
        { FunctionName: 'image-only' }
      ]
    });
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(markers()).toEqual([{ MaxItems: 50, Marker: undefined }]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.replace(/[▲▼]/g, '').trim())).toEqual([
      'Function Name',
      'Runtime',
      'Memory (MB)',
      'Last Modified'
    ]);
    expect(dataRows().map(cells)).toEqual([
      ['orders', 'python3.12', '256', new Date(Date.UTC(2024, 4, 1, 10)).toLocaleString()],
      ['image-only', '-', '-', '']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/lambda' }]);
  });

  it('opens a function by its name', async () => {
    lambda.on(ListFunctionsCommand).resolves({ Functions: [{ FunctionName: 'orders' }] });
    await shown();
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'orders' }));
    expect(goto).toHaveBeenCalledWith('/lambda/function/orders');
  });

  it('pages with Marker and NextMarker', async () => {
    lambda
      .on(ListFunctionsCommand)
      .resolvesOnce({ Functions: [{ FunctionName: 'p1' }], NextMarker: 'm1' })
      .resolvesOnce({ Functions: [{ FunctionName: 'p2' }], NextMarker: 'm2' })
      .resolvesOnce({ Functions: [{ FunctionName: 'p3' }] })
      .resolves({ Functions: [{ FunctionName: 'p2' }], NextMarker: 'm2' });
    await shown();
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    await fireEvent.click(next);
    await waitFor(() => expect(names()).toEqual(['p2']));
    await fireEvent.click(next);
    await waitFor(() => expect(names()).toEqual(['p3']));
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await waitFor(() => expect(names()).toEqual(['p2']));
    expect(markers().map((i) => i.Marker)).toEqual([undefined, 'm1', 'm2', 'm1']);
    expect(markers().every((i) => i.MaxItems === 50)).toBe(true);
  });

  it('shows a failed load in the red banner', async () => {
    lambda.on(ListFunctionsCommand).rejects(failure('AccessDeniedException', 'not allowed to list'));
    await shown();
    expect(screen.getByRole('alert').textContent?.trim()).toBe('not allowed to list');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });
});
