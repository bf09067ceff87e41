// The services connected to a function: its event source mappings and the
// statements of its resource policy that let a service invoke it.
import { GetPolicyCommand, ListEventSourceMappingsCommand, type EventSourceMappingConfiguration, type LambdaClient } from '@aws-sdk/client-lambda';

export interface ServiceConnection {
  type: string;
  arn: string;
  /** May be empty. */
  description: string;
  /** A page of this program; empty when there is none. */
  link: string;
}

// The ARN forms, in the aws partition; they may stand anywhere in the text.
const SQS_QUEUE = /arn:aws:sqs:([a-z0-9-]+):(\d+):([A-Za-z0-9_.-]+)/;
const DYNAMODB_STREAM = /arn:aws:dynamodb:[a-z0-9-]+:\d+:table\/([A-Za-z0-9_.-]+)\/stream\//;
const S3_BUCKET = /arn:aws:s3:::([A-Za-z0-9_.-]+)/;
const SNS_TOPIC = /arn:aws:sns:[a-z0-9-]+:\d+:[A-Za-z0-9_.-]+/;

const API_GATEWAY = 'apigateway.amazonaws.com';
const S3 = 's3.amazonaws.com';
const SNS = 'sns.amazonaws.com';
const EVENTS = 'events.amazonaws.com';

/** The messages page of the queue an SQS ARN names; the page works from the queue's URL. */
function queueLink(region: string, account: string, name: string): string {
  const url = `https://sqs.${region}.amazonaws.com/${account}/${name}`;
  return `/sqs/queue/${encodeURIComponent(name)}/messages?url=${encodeURIComponent(url)}`;
}

export function mappingConnection(mapping: EventSourceMappingConfiguration): ServiceConnection {
  const arn = mapping.EventSourceArn ?? '';
  const description = `State: ${mapping.State}`;
  const queue = SQS_QUEUE.exec(arn);
  if (queue) return { type: 'SQS Queue', arn, description, link: queueLink(queue[1], queue[2], queue[3]) };
  const stream = DYNAMODB_STREAM.exec(arn);
  if (stream) return { type: 'DynamoDB Stream', arn, description, link: `/dynamodb/table/${encodeURIComponent(stream[1])}/explore` };
  return { type: 'Event Source Mapping', arn, description, link: '' };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** A policy value that names one or more texts, as display text. */
function textOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (Array.isArray(value) && value.length > 0 && value.every((v) => typeof v === 'string')) return value.join(', ');
  return undefined;
}

function allowsInvoke(action: unknown): boolean {
  if (typeof action === 'string') return action.includes('lambda:InvokeFunction');
  return Array.isArray(action) && action.includes('lambda:InvokeFunction');
}

function principalOf(principal: unknown): string | undefined {
  if (typeof principal === 'string') return principal;
  return isRecord(principal) ? textOf(principal.Service) : undefined;
}

function sourceOf(condition: unknown): string | undefined {
  if (!isRecord(condition)) return undefined;
  // Condition keys are read as IAM reads them, whatever their case: the service
  // itself writes a permission's source as ArnLike "AWS:SourceArn".
  const key = (operator: string) => {
    const block = condition[operator];
    if (!isRecord(block)) return undefined;
    const name = Object.keys(block).find((k) => k.toLowerCase() === 'aws:sourcearn');
    return name === undefined ? undefined : block[name];
  };
  const source = [key('ArnLike'), key('ArnEquals'), key('StringEquals')].find((v) => v !== undefined);
  return textOf(source);
}

function statementConnection(statement: Record<string, unknown>): ServiceConnection {
  const principal = principalOf(statement.Principal);
  const source = sourceOf(statement.Condition);
  const arn = source ?? 'Account/Any';
  const description = `Statement ID: ${textOf(statement.Sid) ?? ''}`;
  switch (principal) {
    case API_GATEWAY:
      return { type: 'API Gateway', arn, description, link: '' };
    case S3: {
      const bucket = source === undefined ? null : S3_BUCKET.exec(source);
      return { type: 'S3 Bucket', arn, description, link: bucket ? `/s3/bucket/${encodeURIComponent(bucket[1])}/objects` : '' };
    }
    case SNS:
      return { type: 'SNS Topic', arn, description, link: source !== undefined && SNS_TOPIC.test(source) ? '/sns' : '' };
    case EVENTS:
      return { type: 'CloudWatch Events', arn, description, link: '' };
    default:
      return { type: principal || 'Unknown', arn, description, link: '' };
  }
}

/** The connections of a resource policy's text: its statements that allow a service to invoke the function. */
export function policyConnections(policyText: string): ServiceConnection[] {
  const policy: unknown = JSON.parse(policyText);
  const raw = isRecord(policy) ? policy.Statement : undefined;
  const statements = Array.isArray(raw) ? raw : isRecord(raw) ? [raw] : [];
  return statements
    .filter((s): s is Record<string, unknown> => isRecord(s) && s.Effect === 'Allow' && allowsInvoke(s.Action))
    .map(statementConnection);
}

const errorName = (e: unknown): unknown => (e instanceof Error ? e.name : isRecord(e) ? e.name : undefined);

/**
 * The function's connections: its event source mappings (the first page),
 * then its policy's statements. A failure of either is written to the console
 * only; a function without a policy has none to show.
 */
export async function loadConnections(lambda: LambdaClient, name: string): Promise<ServiceConnection[]> {
  const found: ServiceConnection[] = [];
  try {
    const answer = await lambda.send(new ListEventSourceMappingsCommand({ FunctionName: name }));
    found.push(...(answer.EventSourceMappings ?? []).map(mappingConnection));
  } catch (e) {
    console.error('Error fetching event source mappings', e);
  }
  try {
    const answer = await lambda.send(new GetPolicyCommand({ FunctionName: name }));
    found.push(...policyConnections(answer.Policy ?? '{}'));
  } catch (e) {
    if (errorName(e) !== 'ResourceNotFoundException') console.error('Error fetching policy', e);
  }
  return found;
}
