// SNS topics and subscriptions as the console lists them, and the requests of its actions.
import {
  CreateTopicCommand,
  DeleteTopicCommand,
  ListSubscriptionsCommand,
  ListTopicsCommand,
  PublishCommand,
  SubscribeCommand,
  UnsubscribeCommand,
  type CreateTopicCommandInput,
  type PublishCommandInput,
  type SNSClient,
  type Subscription,
  type Topic
} from '@aws-sdk/client-sns';
import { fifoMessageIds, fifoName } from '$lib/aws/fifo';
import type { ListPage } from '$lib/console/list.svelte';

export async function listTopics(sns: SNSClient, token?: string): Promise<ListPage<Topic>> {
  const answer = await sns.send(new ListTopicsCommand({ NextToken: token }));
  return { rows: answer.Topics ?? [], next: answer.NextToken };
}

/** The topic ARNs of the first ListTopics answer: what the subscription form offers. */
export async function firstTopicArns(sns: SNSClient): Promise<string[]> {
  const answer = await sns.send(new ListTopicsCommand({}));
  return (answer.Topics ?? []).map((t) => t.TopicArn ?? '').filter((arn) => arn !== '');
}

/** The name a topic is created with: FIFO topics end in ".fifo". */
export const finalTopicName = fifoName;

export function createTopicInput(name: string, fifo: boolean): CreateTopicCommandInput {
  return { Name: finalTopicName(name, fifo), Attributes: fifo ? { FifoTopic: 'true' } : {} };
}

/** Creates the topic; answers its final name. */
export async function createTopic(sns: SNSClient, name: string, fifo: boolean): Promise<string> {
  const input = createTopicInput(name, fifo);
  await sns.send(new CreateTopicCommand(input));
  return input.Name ?? '';
}

export async function deleteTopic(sns: SNSClient, arn: string): Promise<void> {
  await sns.send(new DeleteTopicCommand({ TopicArn: arn }));
}

export function isFifoTopicArn(arn: string): boolean {
  return arn.endsWith('.fifo');
}

/** A message to a FIFO topic goes to the group "default" with an id of its own. */
export function publishInput(arn: string, subject: string, body: string, newId?: () => string): PublishCommandInput {
  const input: PublishCommandInput = { TopicArn: arn, Message: body };
  if (subject !== '') input.Subject = subject;
  return isFifoTopicArn(arn) ? { ...input, ...fifoMessageIds(newId) } : input;
}

export async function publish(sns: SNSClient, arn: string, subject: string, body: string): Promise<void> {
  await sns.send(new PublishCommand(publishInput(arn, subject, body)));
}

export async function listSubscriptions(sns: SNSClient, token?: string): Promise<ListPage<Subscription>> {
  const answer = await sns.send(new ListSubscriptionsCommand({ NextToken: token }));
  return { rows: answer.Subscriptions ?? [], next: answer.NextToken };
}

/** A subscription can be removed once it has an ARN of its own. */
export function canUnsubscribe(row: Subscription): boolean {
  const arn = row.SubscriptionArn ?? '';
  return arn !== '' && arn !== 'PendingConfirmation';
}

export const PROTOCOLS: readonly { label: string; value: string }[] = [
  { label: 'HTTP', value: 'http' },
  { label: 'HTTPS', value: 'https' },
  { label: 'Email', value: 'email' },
  { label: 'Email-JSON', value: 'email-json' },
  { label: 'SMS', value: 'sms' },
  { label: 'SQS', value: 'sqs' },
  { label: 'Application', value: 'application' },
  { label: 'Lambda', value: 'lambda' },
  { label: 'Firehose', value: 'firehose' }
];

export async function subscribe(sns: SNSClient, topicArn: string, protocol: string, endpoint: string): Promise<void> {
  await sns.send(new SubscribeCommand({ TopicArn: topicArn, Protocol: protocol, Endpoint: endpoint }));
}

export async function unsubscribe(sns: SNSClient, arn: string): Promise<void> {
  await sns.send(new UnsubscribeCommand({ SubscriptionArn: arn }));
}
