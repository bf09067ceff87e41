import {
  DeleteMessageCommand,
  GetQueueAttributesCommand,
  PurgeQueueCommand,
  ReceiveMessageCommand,
  SendMessageCommand,
  SQSClient,
  StartMessageMoveTaskCommand,
  type Message
} from '@aws-sdk/client-sqs';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import MessagePage from './MessagePage.svelte';

installInstantAnimations();

const sqs = mockClient(SQSClient);
const queueUrl = 'https://sqs.us-east-1.amazonaws.com/123456789012/orders-dlq';
const arn = 'arn:aws:sqs:us-east-1:123456789012:orders-dlq';
const path = '/sqs/queue/orders-dlq/messages';
const sent = '1714557600000';
const sixty = 'x'.repeat(60);
const fifty = 'y'.repeat(50);

const messages: Message[] = [
  { MessageId: 'm-json', Body: '{"order":7,"items":["a"]}', ReceiptHandle: 'r-json', Attributes: { SentTimestamp: sent }, MessageAttributes: { kind: { DataType: 'String', StringValue: 'order' } } },
  { MessageId: 'm-long', Body: sixty, ReceiptHandle: 'r-long' },
  { MessageId: 'm-fifty', Body: fifty, ReceiptHandle: 'r-fifty', Attributes: { SentTimestamp: sent, MessageGroupId: 'g1', MessageDeduplicationId: 'd1' } }
];

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function shown(url = queueUrl) {
  render(MessagePage, { queueName: 'orders-dlq', queueUrl: url, path });
  if (url !== '') await waitFor(() => expect(sqs.commandCalls(GetQueueAttributesCommand)).toHaveLength(1));
  await tick();
}

async function polled() {
  await shown();
  await fireEvent.click(button('Poll Messages'));
  await waitFor(() => expect(dataRows()).toHaveLength(messages.length));
}

beforeAll(() => loadClientsForTests('sqs'), 60000);

beforeEach(() => {
  sqs.reset();
  sqs.on(GetQueueAttributesCommand).resolves({ Attributes: { QueueArn: arn } });
  sqs.on(ReceiveMessageCommand).resolves({ Messages: messages });
  signInForTests();
});

describe('the message page', () => {
  it('reads the queue ARN, receives nothing by itself and names the queue in the trail', async () => {
    await shown();
    expect(sqs.commandCalls(GetQueueAttributesCommand)[0].args[0].input).toEqual({ QueueUrl: queueUrl, AttributeNames: ['QueueArn'] });
    await waitFor(() => expect(button('Start Redrive').disabled).toBe(false));
    expect(sqs.commandCalls(ReceiveMessageCommand)).toHaveLength(0);
    expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders-dlq']);
  });

  it('without a queue URL reads nothing and its buttons send nothing', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    await shown('');
    await fireEvent.input(screen.getByPlaceholderText('Message body...'), { target: { value: 'hi' } });
    for (const name of ['Send', 'Poll Messages', 'Purge Queue']) await fireEvent.click(button(name));
    await tick();
    expect(sqs.calls()).toHaveLength(0);
    expect(button('Start Redrive').disabled).toBe(true);
  });

  it('polls with the receive settings and shows previews and local times', async () => {
    await polled();
    expect(sqs.commandCalls(ReceiveMessageCommand)[0].args[0].input).toEqual({
      QueueUrl: queueUrl, MaxNumberOfMessages: 10, WaitTimeSeconds: 3, MessageAttributeNames: ['All'], AttributeNames: ['All']
    });
    const time = new Date(Number(sent)).toLocaleString();
    expect(dataRows().map((r) => cells(r).slice(0, 3))).toEqual([
      ['m-json', '{"order":7,"items":["a"]}', time],
      ['m-long', `${'x'.repeat(50)}...`, '-'],
      ['m-fifty', fifty, time]
    ]);
    expect(status()).toBeUndefined();
  });

  it.each([
    ['an empty queue', () => sqs.on(ReceiveMessageCommand).resolves({}), 'No messages available.', undefined],
    ['a failed receive', () => sqs.on(ReceiveMessageCommand).rejects(failure('InvalidChecksumError', 'Invalid MD5 checksum on messages: m1')), undefined, 'InvalidChecksumError: Invalid MD5 checksum on messages: m1']
  ])('polls %s', async (_name, arrange, info, banner) => {
    arrange();
    await shown();
    await fireEvent.click(button('Poll Messages'));
    await waitFor(() => expect(sqs.commandCalls(ReceiveMessageCommand)).toHaveLength(1));
    await tick();
    expect(status()).toBe(info);
    expect(alert()).toBe(banner);
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it.each([
    ['a standard queue', queueUrl, {}],
    ['a FIFO queue', 'https://sqs.us-east-1.amazonaws.com/123456789012/orders.fifo', { MessageGroupId: 'default', MessageDeduplicationId: expect.any(String) }]
  ])('sends the typed body to %s and empties the field', async (_name, url, extra) => {
    sqs.on(SendMessageCommand).resolves({ MessageId: 'new' });
    await shown(url);
    const field = screen.getByPlaceholderText('Message body...') as HTMLTextAreaElement;
    expect(button('Send').disabled).toBe(true);
    await fireEvent.input(field, { target: { value: '  ' } });
    expect(button('Send').disabled).toBe(true);
    await fireEvent.input(field, { target: { value: ' {"a":1} ' } });
    await fireEvent.click(button('Send'));
    await waitFor(() => expect(status()).toBe('Message sent!'));
    expect(sqs.commandCalls(SendMessageCommand)[0].args[0].input).toEqual({ QueueUrl: url, MessageBody: ' {"a":1} ', ...extra });
    expect(field.value).toBe('');
  });

  it('shows a failed send and keeps the body', async () => {
    sqs.on(SendMessageCommand).rejects(failure('InvalidChecksumError', 'checksum'));
    await shown();
    await fireEvent.input(screen.getByPlaceholderText('Message body...'), { target: { value: 'hello' } });
    await fireEvent.click(button('Send'));
    await waitFor(() => expect(alert()).toBe('InvalidChecksumError: checksum'));
    expect((screen.getByPlaceholderText('Message body...') as HTMLTextAreaElement).value).toBe('hello');
  });

  it('deletes one message without confirmation; a failure keeps the row', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    sqs.on(DeleteMessageCommand, { ReceiptHandle: 'r-long' }).resolves({}).on(DeleteMessageCommand, { ReceiptHandle: 'r-json' }).rejects(failure('ReceiptHandleIsInvalid', 'expired'));
    await polled();
    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Message deleted.'));
    expect(sqs.commandCalls(DeleteMessageCommand)[0].args[0].input).toEqual({ QueueUrl: queueUrl, ReceiptHandle: 'r-long' });
    expect(dataRows().map((r) => cells(r)[0])).toEqual(['m-json', 'm-fifty']);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('ReceiptHandleIsInvalid: expired'));
    expect(dataRows()).toHaveLength(2);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('purges after confirmation and empties the rows; Cancel sends nothing and keeps them', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    sqs.on(PurgeQueueCommand).resolves({});
    await polled();
    await fireEvent.click(button('Purge Queue'));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Purge all messages? This cannot be undone.');
    expect(sqs.commandCalls(PurgeQueueCommand)).toHaveLength(0);
    expect(dataRows()).toHaveLength(3);

    await fireEvent.click(button('Purge Queue'));
    await waitFor(() => expect(status()).toBe('Queue purged. (Takes up to 60s)'));
    expect(sqs.commandCalls(PurgeQueueCommand)[0].args[0].input).toEqual({ QueueUrl: queueUrl });
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('starts a redrive of the queue ARN after confirmation', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValue(true as never);
    sqs.on(StartMessageMoveTaskCommand).resolvesOnce({ TaskHandle: 'h' }).rejects(failure('ResourceNotFoundException', 'not a dead-letter queue'));
    await shown();
    await waitFor(() => expect(button('Start Redrive').disabled).toBe(false));
    await fireEvent.click(button('Start Redrive'));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Start DLQ redrive? This will move messages back to their source queue.');
    expect(sqs.commandCalls(StartMessageMoveTaskCommand)).toHaveLength(0);

    await fireEvent.click(button('Start Redrive'));
    await waitFor(() => expect(status()).toBe('DLQ redrive task started successfully.'));
    expect(sqs.commandCalls(StartMessageMoveTaskCommand)[0].args[0].input).toEqual({ SourceArn: arn });
    await fireEvent.click(button('Start Redrive'));
    await waitFor(() => expect(alert()).toBe('ResourceNotFoundException: not a dead-letter queue'));
    expect(status()).toBeUndefined();
  });

  it('keeps Start Redrive disabled when the ARN cannot be read', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    sqs.on(GetQueueAttributesCommand).rejects(failure('AccessDenied', 'no'));
    await shown();
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to fetch queue attributes', expect.anything()));
    expect(button('Start Redrive').disabled).toBe(true);
    expect(alert()).toBeUndefined();
  });

  it('shows a JSON body indented, plain text as it is, and the whole message with the full payload', async () => {
    sqs.on(ReceiveMessageCommand).resolves({ Messages: [...messages, { MessageId: 'm-text', Body: 'just text', ReceiptHandle: 'r-text' }] });
    await shown();
    await fireEvent.click(button('Poll Messages'));
    const text = () => screen.getByTestId('message-text').textContent;

    await fireEvent.click(await screen.findByRole('button', { name: 'm-json' }));
    const dialog = screen.getByRole('dialog', { name: 'Message Details' });
    expect(text()).toBe(JSON.stringify({ order: 7, items: ['a'] }, null, 2));
    await fireEvent.click(within(dialog).getByLabelText('Show full payload'));
    expect(JSON.parse(text()!)).toEqual({
      id: 'm-json', body: { order: 7, items: ['a'] }, receipt: 'r-json', sentTimestamp: sent, messageAttributes: { kind: { DataType: 'String', StringValue: 'order' } }
    });
    expect(Object.keys(JSON.parse(text()!))).toEqual(['id', 'body', 'receipt', 'sentTimestamp', 'messageAttributes']);
    await fireEvent.click(within(dialog).getByTitle('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: 'm-text' }));
    expect(text()).toBe(JSON.stringify({ id: 'm-text', body: 'just text', receipt: 'r-text' }, null, 2));
    await fireEvent.click(screen.getByLabelText('Show full payload'));
    expect(text()).toBe('just text');
    await fireEvent.click(screen.getByTitle('Close'));

    await fireEvent.click(screen.getByRole('button', { name: 'm-fifty' }));
    await fireEvent.click(screen.getByLabelText('Show full payload'));
    expect(Object.keys(JSON.parse(text()!))).toEqual(['id', 'body', 'receipt', 'sentTimestamp', 'groupId', 'deduplicationId']);
  });
});
