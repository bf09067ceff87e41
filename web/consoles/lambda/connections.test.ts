import { GetPolicyCommand, LambdaClient, ListEventSourceMappingsCommand } from '@aws-sdk/client-lambda';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { loadConnections, mappingConnection, policyConnections, type ServiceConnection } from './connections';

const lambdaMock = mockClient(LambdaClient);
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });

const policy = (...statements: unknown[]) => JSON.stringify({ Version: '2012-10-17', Statement: statements });
const allow = (principal: unknown, condition?: unknown, extra: Record<string, unknown> = {}) => ({
  Sid: 'sid-1',
  Effect: 'Allow',
  Principal: principal,
  Action: 'lambda:InvokeFunction',
  Resource: 'arn:aws:lambda:us-east-1:123456789012:function:orders',
  ...(condition === undefined ? {} : { Condition: condition }),
  ...extra
});

describe('a connection of an event source mapping', () => {
  const queueUrl = encodeURIComponent('https://sqs.eu-west-1.amazonaws.com/123456789012/orders.fifo');
  it.each<[string, string | undefined, Omit<ServiceConnection, 'arn' | 'description'>]>([
    ['an SQS queue', 'arn:aws:sqs:eu-west-1:123456789012:orders.fifo', { type: 'SQS Queue', link: `/sqs/queue/orders.fifo/messages?url=${queueUrl}` }],
    [
      'a DynamoDB stream',
      'arn:aws:dynamodb:us-east-1:123456789012:table/My.Table_1/stream/2024-05-01T10:00:00.000',
      { type: 'DynamoDB Stream', link: '/dynamodb/table/My.Table_1/explore' }
    ],
    ['a DynamoDB table without its stream', 'arn:aws:dynamodb:us-east-1:123456789012:table/orders', { type: 'Event Source Mapping', link: '' }],
    ['a Kinesis stream', 'arn:aws:kinesis:us-east-1:123456789012:stream/clicks', { type: 'Event Source Mapping', link: '' }],
    ['an SQS queue of another partition', 'arn:aws-cn:sqs:cn-north-1:123456789012:orders', { type: 'Event Source Mapping', link: '' }],
    ['an SQS ARN inside a longer text', 'source=arn:aws:sqs:us-east-2:999:jobs', { type: 'SQS Queue', link: expect.stringContaining('/sqs/queue/jobs/messages?url=') }],
    ['a mapping without a source', undefined, { type: 'Event Source Mapping', link: '' }]
  ])('%s', (_name, arn, expected) => {
    expect(mappingConnection({ EventSourceArn: arn, State: 'Enabled' })).toEqual({ ...expected, arn: arn ?? '', description: 'State: Enabled' });
  });
});

describe('the connections of a resource policy', () => {
  it.each<[string, unknown, Omit<ServiceConnection, 'description'>]>([
    [
      'S3 with an ArnLike source',
      allow({ Service: 's3.amazonaws.com' }, { ArnLike: { 'aws:SourceArn': 'arn:aws:s3:::my-bucket' } }),
      { type: 'S3 Bucket', arn: 'arn:aws:s3:::my-bucket', link: '/s3/bucket/my-bucket/objects' }
    ],
    [
      'S3 without a source',
      allow({ Service: 's3.amazonaws.com' }),
      { type: 'S3 Bucket', arn: 'Account/Any', link: '' }
    ],
    [
      'SNS with an ArnEquals source',
      allow({ Service: 'sns.amazonaws.com' }, { ArnEquals: { 'aws:SourceArn': 'arn:aws:sns:us-east-1:123456789012:alerts' } }),
      { type: 'SNS Topic', arn: 'arn:aws:sns:us-east-1:123456789012:alerts', link: '/sns' }
    ],
    [
      'SNS with a source that is no topic',
      allow({ Service: 'sns.amazonaws.com' }, { ArnLike: { 'aws:SourceArn': 'arn:aws:sns:us-east-1:123456789012' } }),
      { type: 'SNS Topic', arn: 'arn:aws:sns:us-east-1:123456789012', link: '' }
    ],
    [
      'API Gateway with a StringEquals source',
      allow({ Service: 'apigateway.amazonaws.com' }, { StringEquals: { 'AWS:SourceArn': 'arn:aws:execute-api:us-east-1:123456789012:abc/*' } }),
      { type: 'API Gateway', arn: 'arn:aws:execute-api:us-east-1:123456789012:abc/*', link: '' }
    ],
    [
      'CloudWatch Events',
      allow({ Service: 'events.amazonaws.com' }, { ArnLike: { 'aws:SourceArn': 'arn:aws:events:us-east-1:123456789012:rule/nightly' } }),
      { type: 'CloudWatch Events', arn: 'arn:aws:events:us-east-1:123456789012:rule/nightly', link: '' }
    ],
    ['a principal given as the text *', allow('*'), { type: '*', arn: 'Account/Any', link: '' }],
    ['another service', allow({ Service: 'iot.amazonaws.com' }), { type: 'iot.amazonaws.com', arn: 'Account/Any', link: '' }],
    ['an account principal', allow({ AWS: 'arn:aws:iam::111122223333:root' }), { type: 'Unknown', arn: 'Account/Any', link: '' }],
    [
      'the first present of the three source keys',
      allow(
        { Service: 's3.amazonaws.com' },
        { StringEquals: { 'AWS:SourceArn': 'arn:aws:s3:::third' }, ArnEquals: { 'aws:SourceArn': 'arn:aws:s3:::second' } }
      ),
      { type: 'S3 Bucket', arn: 'arn:aws:s3:::second', link: '/s3/bucket/second/objects' }
    ],
    [
      'a source key in any case, as the service writes it (ArnLike "AWS:SourceArn")',
      allow({ Service: 's3.amazonaws.com' }, { ArnLike: { 'AWS:SourceArn': 'arn:aws:s3:::upper' }, StringEquals: { 'aws:SourceArn': 'arn:aws:s3:::lower' } }),
      { type: 'S3 Bucket', arn: 'arn:aws:s3:::upper', link: '/s3/bucket/upper/objects' }
    ],
    [
      'a condition without a source key',
      allow({ Service: 's3.amazonaws.com' }, { StringEquals: { 'aws:SourceAccount': '123456789012' } }),
      { type: 'S3 Bucket', arn: 'Account/Any', link: '' }
    ],
    [
      'an action list',
      allow('*', undefined, { Action: ['lambda:GetFunction', 'lambda:InvokeFunction'] }),
      { type: '*', arn: 'Account/Any', link: '' }
    ],
    ['an action text holding the action', allow('*', undefined, { Action: 'lambda:InvokeFunctionUrl,lambda:InvokeFunction' }), { type: '*', arn: 'Account/Any', link: '' }]
  ])('%s', (_name, statement, expected) => {
    expect(policyConnections(policy(statement))).toEqual([{ ...expected, description: 'Statement ID: sid-1' }]);
  });

  it.each([
    ['a Deny statement', allow('*', undefined, { Effect: 'Deny' })],
    ['another action', allow('*', undefined, { Action: 'lambda:GetFunction' })],
    ['an action list without the invoke action', allow('*', undefined, { Action: ['lambda:GetFunction'] })]
  ])('leaves out %s', (_name, statement) => {
    expect(policyConnections(policy(statement))).toEqual([]);
  });

  it('keeps the statements in their order, and reads a policy without statements as none', () => {
    const found = policyConnections(policy(allow('*', undefined, { Sid: 'one' }), allow({ Service: 'sns.amazonaws.com' }, undefined, { Sid: 'two' })));
    expect(found.map((c) => c.description)).toEqual(['Statement ID: one', 'Statement ID: two']);
    expect(policyConnections('{}')).toEqual([]);
  });
});

describe('loading the connections of a function', () => {
  beforeEach(() => lambdaMock.reset());
  const client = () => new LambdaClient({ region: 'us-east-1', credentials: { accessKeyId: 'AKIAUNITTEST0000000', secretAccessKey: 'unit-test-secret' } });

  it('asks for the mappings, then the policy, and lists mappings first', async () => {
    lambdaMock.on(ListEventSourceMappingsCommand).resolves({
      EventSourceMappings: [{ EventSourceArn: 'arn:aws:sqs:us-east-1:123456789012:jobs', State: 'Enabled' }],
      NextMarker: 'more'
    });
    lambdaMock.on(GetPolicyCommand).resolves({ Policy: policy(allow('*')) });
    const found = await loadConnections(client(), 'orders');
    expect(found.map((c) => c.type)).toEqual(['SQS Queue', '*']);
    expect(lambdaMock.commandCalls(ListEventSourceMappingsCommand).map((c) => c.args[0].input)).toEqual([{ FunctionName: 'orders' }]);
    expect(lambdaMock.commandCalls(GetPolicyCommand).map((c) => c.args[0].input)).toEqual([{ FunctionName: 'orders' }]);
  });

  it('ignores a missing policy without a word', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    lambdaMock.on(ListEventSourceMappingsCommand).resolves({});
    lambdaMock.on(GetPolicyCommand).rejects(failure('ResourceNotFoundException', 'The resource you requested does not exist.'));
    expect(await loadConnections(client(), 'orders')).toEqual([]);
    expect(log).not.toHaveBeenCalled();
  });

  it('logs other failures and still reads the policy after failed mappings', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    lambdaMock.on(ListEventSourceMappingsCommand).rejects(failure('AccessDeniedException', 'denied'));
    lambdaMock.on(GetPolicyCommand).resolves({ Policy: policy(allow('*')) });
    expect((await loadConnections(client(), 'orders')).map((c) => c.type)).toEqual(['*']);
    expect(log).toHaveBeenCalledWith('Error fetching event source mappings', expect.any(Error));

    log.mockClear();
    lambdaMock.on(ListEventSourceMappingsCommand).resolves({ EventSourceMappings: [{ EventSourceArn: 'arn:aws:kinesis:us-east-1:1:stream/s', State: 'Disabled' }] });
    lambdaMock.on(GetPolicyCommand).rejects(failure('TooManyRequestsException', 'Rate exceeded'));
    expect((await loadConnections(client(), 'orders')).map((c) => c.type)).toEqual(['Event Source Mapping']);
    expect(log).toHaveBeenCalledWith('Error fetching policy', expect.any(Error));

    log.mockClear();
    lambdaMock.on(GetPolicyCommand).resolves({ Policy: '{not json' });
    expect((await loadConnections(client(), 'orders')).map((c) => c.type)).toEqual(['Event Source Mapping']);
    expect(log).toHaveBeenCalledWith('Error fetching policy', expect.any(SyntaxError));
  });
});
