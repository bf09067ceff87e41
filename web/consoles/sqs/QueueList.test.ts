import {
  CreateQueueCommand,
  DeleteQueueCommand,
  GetQueueAttributesCommand,
  ListQueuesCommand,
  SQSClient
} from '@aws-sdk/client-sqs';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import QueueList from './QueueList.svelte';

installInstantAnimations();

const sqs = mockClient(SQSClient);
const base = 'https://sqs.us-east-1.amazonaws.com/123456789012';
const url = (name: string) => `${base}/${name}`;

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });

async function shown(lists = 1) {
  render(QueueList, { path: '/sqs' });
  await waitFor(() => expect(sqs.commandCalls(ListQueuesCommand)).toHaveLength(lists));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('sqs'), 60000);

beforeEach(() => {
  sqs.reset();
  sqs.on(ListQueuesCommand).resolves({ QueueUrls: [url('orders'), url('broken')] });
  sqs.on(GetQueueAttributesCommand, { QueueUrl: url('orders') }).resolves({
    Attributes: { ApproximateNumberOfMessages: '7', ApproximateNumberOfMessagesNotVisible: '2' }
  });
  sqs.on(GetQueueAttributesCommand, { QueueUrl: url('broken') }).rejects(failure('AccessDenied', 'no'));
  signInForTests();
});

describe('the queue list', () => {
  it('lists queues with their counts, "N/A" where the counts cannot be read, and clears the resource crumbs', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(sqs.commandCalls(ListQueuesCommand)[0].args[0].input).toEqual({ MaxResults: 50, NextToken: undefined });
    expect(sqs.commandCalls(GetQueueAttributesCommand).map((c) => c.args[0].input)).toEqual([
      { QueueUrl: url('orders'), AttributeNames: ['ApproximateNumberOfMessages', 'ApproximateNumberOfMessagesNotVisible'] },
      { QueueUrl: url('broken'), AttributeNames: ['ApproximateNumberOfMessages', 'ApproximateNumberOfMessagesNotVisible'] }
    ]);
    expect(dataRows().map((r) => cells(r).slice(0, 3))).toEqual([
      ['orders', '7', '2'],
      ['broken', 'N/A', 'N/A']
    ]);
    expect(alert()).toBeUndefined();
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/sqs' }]);
  });

  it('reads all 120 queues of a region through three ListQueues', async () => {
    const urls = Array.from({ length: 120 }, (_, i) => url(`q${String(i).padStart(3, '0')}`));
    sqs.on(ListQueuesCommand)
      .resolvesOnce({ QueueUrls: urls.slice(0, 50), NextToken: 't1' })
      .resolvesOnce({ QueueUrls: urls.slice(50, 100), NextToken: 't2' })
      .resolvesOnce({ QueueUrls: urls.slice(100) });
    sqs.on(GetQueueAttributesCommand).resolves({ Attributes: {} });
    await shown(3);
    expect(sqs.commandCalls(ListQueuesCommand).map((c) => c.args[0].input.NextToken)).toEqual([undefined, 't1', 't2']);
    // Role queries over 120 rows are slow in jsdom; the first cells say the same.
    const names = [...document.querySelectorAll('tbody tr td:first-child')].map((c) => c.textContent?.trim());
    expect(names).toEqual(urls.map((u) => u.split('/').pop()));
  }, 20000);

  it.each([
    ['an empty answer', () => sqs.on(ListQueuesCommand).resolves({}), undefined],
    ['a failed answer', () => sqs.on(ListQueuesCommand).rejects(failure('AccessDenied', 'Access to the resource is denied')), 'AccessDenied: Access to the resource is denied']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('keeps the rows of earlier pages when a later ListQueues fails', async () => {
    sqs.on(ListQueuesCommand).resolvesOnce({ QueueUrls: [url('orders')], NextToken: 't1' }).rejects(failure('ServiceUnavailable', 'busy'));
    await shown(2);
    expect(dataRows().map((r) => cells(r)[0])).toEqual(['orders']);
    expect(alert()).toBe('ServiceUnavailable: busy');
  });

  it('opens a queue on its message page with the URL in the query', async () => {
    sqs.on(ListQueuesCommand).resolves({ QueueUrls: [url('a b.fifo')] });
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'a b.fifo' }));
    expect(goto).toHaveBeenCalledWith(`/sqs/queue/a%20b.fifo/messages?url=${encodeURIComponent(url('a b.fifo'))}`);
  });

  const standard = { VisibilityTimeout: '30', MessageRetentionPeriod: '345600', DelaySeconds: '0', MaximumMessageSize: '262144', ReceiveMessageWaitTimeSeconds: '0', SqsManagedSseEnabled: 'true' };
  const fifo = { ...standard, FifoQueue: 'true', ContentBasedDeduplication: 'false' };

  it.each([
    ['orders', 'FIFO', 'orders.fifo', fifo],
    ['orders.fifo', 'FIFO', 'orders.fifo', fifo],
    ['orders.fifo', 'Standard', 'orders.fifo', standard],
    ['jobs', 'Standard', 'jobs', standard]
  ])('creates %s as %s under the name %s', async (name, type, final, attributes) => {
    sqs.on(CreateQueueCommand).resolves({ QueueUrl: url(final) });
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Queue' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Queue' });
    const create = within(dialog).getByRole('button', { name: 'Create' });
    expect(create).toHaveProperty('disabled', true);
    expect((within(dialog).getByPlaceholderText('MyQueue') as HTMLInputElement).value).toBe('');
    await fireEvent.input(within(dialog).getByLabelText('Queue Name'), { target: { value: name } });
    await fireEvent.change(within(dialog).getByLabelText('Type'), { target: { value: type } });
    await fireEvent.click(create);

    await waitFor(() => expect(status()).toBe(`Queue ${final} created successfully.`));
    expect(sqs.commandCalls(CreateQueueCommand)[0].args[0].input).toEqual({ QueueName: final, Attributes: attributes });
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(sqs.commandCalls(ListQueuesCommand)).toHaveLength(2));
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Queue' }));
    expect((screen.getByLabelText('Queue Name') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Type') as HTMLSelectElement).value).toBe(type);
  });

  it('sends the typed timeouts, and keeps the dialog open on a failure', async () => {
    sqs.on(CreateQueueCommand).rejects(failure('QueueAlreadyExists', 'A queue already exists with the same name'));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Queue' }));
    await fireEvent.input(screen.getByLabelText('Queue Name'), { target: { value: 'slow' } });
    await fireEvent.input(screen.getByLabelText('Visibility Timeout (s)'), { target: { value: '120' } });
    await fireEvent.input(screen.getByLabelText('Message Retention (s)'), { target: { value: '60' } });
    await fireEvent.input(screen.getByLabelText('Delivery Delay (s)'), { target: { value: '5' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('QueueAlreadyExists: A queue already exists with the same name'));
    expect(sqs.commandCalls(CreateQueueCommand)[0].args[0].input.Attributes).toMatchObject({ VisibilityTimeout: '120', MessageRetentionPeriod: '60', DelaySeconds: '5' });
    expect(screen.getByRole('dialog', { name: 'Create Queue' })).toBeTruthy();
    expect(sqs.commandCalls(ListQueuesCommand)).toHaveLength(1);
  });

  it('deletes a queue after its dialog, and reloads the list', async () => {
    sqs.on(DeleteQueueCommand).resolves({});
    await shown();
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Queue' });
    expect(dialog.textContent).toContain('Are you sure you want to delete queue orders? This action cannot be undone.');
    expect(within(dialog).getByText('orders').tagName).toBe('STRONG');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Queue orders deleted.'));
    expect(sqs.commandCalls(DeleteQueueCommand)[0].args[0].input).toEqual({ QueueUrl: url('orders') });
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(sqs.commandCalls(ListQueuesCommand)).toHaveLength(2));
  });

  it('sends nothing when the delete dialog is cancelled, and keeps it open on a failure', async () => {
    sqs.on(DeleteQueueCommand).rejects(failure('AccessDenied', 'not yours'));
    await shown();
    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Cancel' }));
    await tick();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(sqs.commandCalls(DeleteQueueCommand)).toHaveLength(0);

    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('AccessDenied: not yours'));
    expect(screen.getByRole('dialog', { name: 'Delete Queue' })).toBeTruthy();
    expect(sqs.commandCalls(DeleteQueueCommand)[0].args[0].input).toEqual({ QueueUrl: url('broken') });
  });

  it('shows each queue once when a create reloads during an earlier load, drops that load\'s late answer, and waits with row buttons meanwhile', async () => {
    const pending: ((answer: { QueueUrls: string[]; NextToken?: string }) => void)[] = [];
    sqs.on(ListQueuesCommand).callsFake(() => new Promise((resolve) => pending.push(resolve)));
    sqs.on(GetQueueAttributesCommand).resolves({ Attributes: { ApproximateNumberOfMessages: '0', ApproximateNumberOfMessagesNotVisible: '0' } });
    sqs.on(CreateQueueCommand).resolves({ QueueUrl: url('jobs') });
    const names = () => dataRows().map((r) => cells(r)[0]);
    const deleteButtons = () => screen.getAllByRole('button', { name: 'Delete' });
    render(QueueList, { path: '/sqs' });
    await waitFor(() => expect(pending).toHaveLength(1));

    // The first load shows its first page and goes on to the second.
    pending[0]({ QueueUrls: [url('orders')], NextToken: 't1' });
    await waitFor(() => expect(names()).toEqual(['orders']));
    await waitFor(() => expect(pending).toHaveLength(2));
    expect(deleteButtons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([true]);

    // A create meanwhile reloads the list from the start.
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Queue' }));
    await fireEvent.input(screen.getByLabelText('Queue Name'), { target: { value: 'jobs' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(pending).toHaveLength(3));
    expect(sqs.commandCalls(ListQueuesCommand).map((c) => c.args[0].input.NextToken)).toEqual([undefined, 't1', undefined]);
    pending[2]({ QueueUrls: [url('orders'), url('jobs')] });
    await waitFor(() => expect(status()).toBe('Queue jobs created successfully.'));
    await waitFor(() => expect(names()).toEqual(['orders', 'jobs']));

    // The first load's second page arrives last: nothing of it shows.
    const counted = sqs.commandCalls(GetQueueAttributesCommand).length;
    pending[1]({ QueueUrls: [url('jobs')] });
    await waitFor(() => expect(sqs.commandCalls(GetQueueAttributesCommand)).toHaveLength(counted + 1));
    await tick();
    expect(names()).toEqual(['orders', 'jobs']);
    expect(status()).toBe('Queue jobs created successfully.');
    expect(deleteButtons().map((b) => (b as HTMLButtonElement).disabled)).toEqual([false, false]);
  });
});
