// SQS queues and messages as the console shows them, and the requests of its actions.
import {
  CreateQueueCommand,
  DeleteMessageCommand,
  DeleteQueueCommand,
  GetQueueAttributesCommand,
  ListQueuesCommand,
  PurgeQueueCommand,
  ReceiveMessageCommand,
  SendMessageCommand,
  StartMessageMoveTaskCommand,
  type CreateQueueCommandInput,
  type Message,
  type MessageAttributeValue,
  type SendMessageCommandInput,
  type SQSClient
} from '@aws-sdk/client-sqs';
import { fifoMessageIds, fifoName } from '$lib/aws/fifo';

export interface QueueRow {
  name: string;
  url: string;
  /** ApproximateNumberOfMessages as the service writes it, "N/A" when unknown. */
  messages_available: string;
  /** ApproximateNumberOfMessagesNotVisible, "N/A" when unknown. */
  messages_in_flight: string;
}

/** The queue's name: the part of its URL after the last "/". */
export function queueName(url: string): string {
  return url.slice(url.lastIndexOf('/') + 1);
}

/** The message page of a queue; the URL travels as the `url` query parameter. */
export function queueMessagesHref(row: Pick<QueueRow, 'name' | 'url'>): string {
  return `/sqs/queue/${encodeURIComponent(row.name)}/messages?url=${encodeURIComponent(row.url)}`;
}

export const LIST_PAGE_SIZE = 50;
const COUNT_ATTRIBUTES = ['ApproximateNumberOfMessages', 'ApproximateNumberOfMessagesNotVisible'] as const;

async function queueRow(sqs: SQSClient, url: string): Promise<QueueRow> {
  const row: QueueRow = { name: queueName(url), url, messages_available: 'N/A', messages_in_flight: 'N/A' };
  try {
    const answer = await sqs.send(new GetQueueAttributesCommand({ QueueUrl: url, AttributeNames: [...COUNT_ATTRIBUTES] }));
    row.messages_available = answer.Attributes?.ApproximateNumberOfMessages ?? 'N/A';
    row.messages_in_flight = answer.Attributes?.ApproximateNumberOfMessagesNotVisible ?? 'N/A';
  } catch {
    // A queue whose counts cannot be read still shows, with "N/A".
  }
  return row;
}

/**
 * Every queue of the region, page by page: each answer's rows (with their
 * counts read at the same time) go to `append` in answer order once all of
 * them are complete. A failed ListQueues rejects; what was appended stays.
 */
export async function listAllQueues(sqs: SQSClient, append: (rows: QueueRow[]) => void): Promise<void> {
  let token: string | undefined;
  do {
    const answer = await sqs.send(new ListQueuesCommand({ MaxResults: LIST_PAGE_SIZE, NextToken: token }));
    append(await Promise.all((answer.QueueUrls ?? []).map((url) => queueRow(sqs, url))));
    token = answer.NextToken;
  } while (token);
}

/**
 * The queue list's request: every queue of the region, the rows so far shown
 * after each answer. A failure keeps what was shown.
 */
export async function listQueues(sqs: SQSClient, _token: string | undefined, show: (rows: QueueRow[]) => void): Promise<QueueRow[]> {
  const rows: QueueRow[] = [];
  await listAllQueues(sqs, (page) => {
    rows.push(...page);
    show([...rows]);
  });
  return rows;
}

export type QueueType = 'Standard' | 'FIFO';

export interface CreateQueueForm {
  name: string;
  type: QueueType;
  visibilityTimeout: string;
  retentionPeriod: string;
  deliveryDelay: string;
}

export const initialCreateForm = (): CreateQueueForm => ({
  name: '',
  type: 'Standard',
  visibilityTimeout: '30',
  retentionPeriod: '345600',
  deliveryDelay: '0'
});

/** The name the queue is created with: FIFO queues end in ".fifo". */
export function finalQueueName(form: Pick<CreateQueueForm, 'name' | 'type'>): string {
  return fifoName(form.name, form.type === 'FIFO');
}

export function createQueueInput(form: CreateQueueForm): CreateQueueCommandInput {
  const attributes: Record<string, string> = {
    VisibilityTimeout: String(form.visibilityTimeout),
    MessageRetentionPeriod: String(form.retentionPeriod),
    DelaySeconds: String(form.deliveryDelay),
    MaximumMessageSize: '262144',
    ReceiveMessageWaitTimeSeconds: '0'
  };
  if (form.type === 'FIFO') {
    attributes.FifoQueue = 'true';
    attributes.ContentBasedDeduplication = 'false';
  }
  attributes.SqsManagedSseEnabled = 'true';
  return { QueueName: finalQueueName(form), Attributes: attributes };
}

export async function createQueue(sqs: SQSClient, form: CreateQueueForm): Promise<string> {
  const input = createQueueInput(form);
  await sqs.send(new CreateQueueCommand(input));
  return input.QueueName ?? '';
}

export async function deleteQueue(sqs: SQSClient, url: string): Promise<void> {
  await sqs.send(new DeleteQueueCommand({ QueueUrl: url }));
}

// --- messages -------------------------------------------------------------

export interface MessageRow {
  id: string;
  body: string;
  receipt: string;
  /** Milliseconds since 1970, as text. */
  sentTimestamp?: string;
  messageAttributes?: Record<string, MessageAttributeValue>;
  groupId?: string;
  deduplicationId?: string;
}

export function messageRow(m: Message): MessageRow {
  return {
    id: m.MessageId ?? '',
    body: m.Body ?? '',
    receipt: m.ReceiptHandle ?? '',
    sentTimestamp: m.Attributes?.SentTimestamp,
    messageAttributes: m.MessageAttributes,
    groupId: m.Attributes?.MessageGroupId,
    deduplicationId: m.Attributes?.MessageDeduplicationId
  };
}

/** The body column: the first 50 characters, and "..." when there are more. */
export function bodyPreview(body: string): string {
  return body.length > 50 ? `${body.slice(0, 50)}...` : body;
}

/** The sent time as a local date-time, "-" when absent. */
export function sentAt(timestamp: string | undefined): string {
  if (timestamp === undefined || timestamp === '') return '-';
  const ms = Number(timestamp);
  return Number.isFinite(ms) ? new Date(ms).toLocaleString() : '-';
}

type Parsed = { json: true; value: unknown } | { json: false };

function parseBody(body: string): Parsed {
  try {
    return { json: true, value: JSON.parse(body) as unknown };
  } catch {
    return { json: false };
  }
}

/**
 * What the message dialog shows: the body (indented when it is JSON), or with
 * the full payload the whole row with a JSON body in place of its text.
 */
export function shownMessageText(row: MessageRow, fullPayload: boolean): string {
  const parsed = parseBody(row.body);
  if (!fullPayload) return parsed.json ? JSON.stringify(parsed.value, null, 2) : row.body;
  const whole = {
    id: row.id,
    body: parsed.json ? parsed.value : row.body,
    receipt: row.receipt,
    sentTimestamp: row.sentTimestamp,
    messageAttributes: row.messageAttributes,
    groupId: row.groupId,
    deduplicationId: row.deduplicationId
  };
  return JSON.stringify(whole, null, 2);
}

export const RECEIVE_SETTINGS = { MaxNumberOfMessages: 10, WaitTimeSeconds: 3 } as const;

export async function queueArn(sqs: SQSClient, url: string): Promise<string> {
  const answer = await sqs.send(new GetQueueAttributesCommand({ QueueUrl: url, AttributeNames: ['QueueArn'] }));
  return answer.Attributes?.QueueArn ?? '';
}

export async function receiveMessages(sqs: SQSClient, url: string): Promise<MessageRow[]> {
  const answer = await sqs.send(
    new ReceiveMessageCommand({
      QueueUrl: url,
      ...RECEIVE_SETTINGS,
      MessageAttributeNames: ['All'],
      AttributeNames: ['All']
    })
  );
  return (answer.Messages ?? []).map(messageRow);
}

/** FIFO queues are the ones whose URL names a ".fifo" queue. */
export function isFifoQueueUrl(url: string): boolean {
  return url.includes('.fifo');
}

/** A message to a FIFO queue goes to the group "default" with an id of its own. */
export function sendMessageInput(url: string, body: string, newId?: () => string): SendMessageCommandInput {
  const input: SendMessageCommandInput = { QueueUrl: url, MessageBody: body };
  return isFifoQueueUrl(url) ? { ...input, ...fifoMessageIds(newId) } : input;
}

export async function sendMessage(sqs: SQSClient, url: string, body: string): Promise<void> {
  await sqs.send(new SendMessageCommand(sendMessageInput(url, body)));
}

export async function deleteMessage(sqs: SQSClient, url: string, receipt: string): Promise<void> {
  await sqs.send(new DeleteMessageCommand({ QueueUrl: url, ReceiptHandle: receipt }));
}

export async function purgeQueue(sqs: SQSClient, url: string): Promise<void> {
  await sqs.send(new PurgeQueueCommand({ QueueUrl: url }));
}

/** Moves the dead-letter queue's messages back to their source queues. */
export async function startRedrive(sqs: SQSClient, arn: string): Promise<void> {
  await sqs.send(new StartMessageMoveTaskCommand({ SourceArn: arn }));
}
