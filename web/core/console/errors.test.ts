import { CloudWatchLogsClient, DescribeLogGroupsCommand } from '@aws-sdk/client-cloudwatch-logs';
import { DescribeInstancesCommand, EC2Client } from '@aws-sdk/client-ec2';
import { LambdaClient, ListFunctionsCommand } from '@aws-sdk/client-lambda';
import { ListIdentitiesCommand, SESClient } from '@aws-sdk/client-ses';
import { describe, expect, it } from 'vitest';
import { errorAsText, errorMessage } from './errors';

const named = (name: string, message: string) => Object.assign(new Error(message), { name });

describe('banner texts of failures', () => {
  it.each([
    ['a service error', named('AccessDenied', 'Access Denied'), 'Access Denied', 'AccessDenied: Access Denied'],
    ['an error without a message', named('NoSuchBucket', ''), 'NoSuchBucket', 'NoSuchBucket'],
    ['a plain Error', new Error('Could not initialize S3 client'), 'Could not initialize S3 client', 'Error: Could not initialize S3 client'],
    ['an error record that is no Error', { name: 'Throttling', message: 'Rate exceeded' }, 'Rate exceeded', 'Throttling: Rate exceeded'],
    ['a record without a name', { message: 'boom' }, 'boom', 'Error: boom'],
    ['a text', 'connection refused', 'connection refused', 'connection refused'],
    ['a number', 42, '42', '42']
  ])('%s', (_case, error, message, text) => {
    expect(errorMessage(error)).toBe(message);
    expect(errorAsText(error)).toBe(text);
  });
});

// Real clients of each wire protocol read the answer; only the transport is ours.
function answering(status: number, headers: Record<string, string>, body: string) {
  return {
    handle: async () => ({
      response: {
        statusCode: status,
        headers,
        body: new ReadableStream({
          start(c) {
            if (body !== '') c.enqueue(new TextEncoder().encode(body));
            c.close();
          }
        })
      }
    })
  };
}

type Send = (handler: ReturnType<typeof answering>) => Promise<unknown>;
const settings = (requestHandler: ReturnType<typeof answering>) => ({
  region: 'us-east-1',
  credentials: { accessKeyId: 'AKIAUNITTEST0000000', secretAccessKey: 'unit-test-secret' },
  requestHandler,
  maxAttempts: 1
});
const clients: [string, Send][] = [
  ['EC2 (its own XML)', (h) => new EC2Client(settings(h)).send(new DescribeInstancesCommand({}))],
  ['SES (query XML)', (h) => new SESClient(settings(h)).send(new ListIdentitiesCommand({}))],
  ['Logs (JSON)', (h) => new CloudWatchLogsClient(settings(h)).send(new DescribeLogGroupsCommand({}))],
  ['Lambda (REST JSON)', (h) => new LambdaClient(settings(h)).send(new ListFunctionsCommand({}))]
];

const HTML = { 'content-type': 'text/html' };
const PROXY_PAGE = '<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>';
const TIDY_PAGE = '<html><body><h1>Service Unavailable</h1></body></html>';
const answers: [string, number, Record<string, string>, string, string][] = [
  ['a proxy\'s HTML error page', 502, HTML, PROXY_PAGE, "HTTP 502 Bad Gateway: the answer was an HTML page, not the service's (a proxy or a wrong endpoint answered)."],
  ['a well-formed HTML page', 503, HTML, TIDY_PAGE, "HTTP 503 Service Unavailable: the answer was an HTML page, not the service's (a proxy or a wrong endpoint answered)."],
  ['an HTML page with status 200', 200, HTML, `<!DOCTYPE html>${PROXY_PAGE}`, "HTTP 200 OK: the answer was an HTML page, not the service's (a proxy or a wrong endpoint answered)."],
  ['plain text', 500, { 'content-type': 'text/plain' }, 'Error: upstream connect error', "HTTP 500 Internal Server Error: the answer was plain text, not the service's (a proxy or a wrong endpoint answered)."],
  ['an empty answer', 503, {}, '', 'HTTP 503 Service Unavailable: the answer held no error of the service.']
];

describe('answers that are not the service\'s', () => {
  for (const [clientName, send] of clients) {
    it.each(answers)(`${clientName}: %s`, async (_case, status, headers, body, text) => {
      const error = await send(answering(status, headers, body)).then(
        () => undefined,
        (e: unknown) => e
      );
      expect(error).toBeDefined();
      expect(errorMessage(error)).toBe(text);
      expect(errorAsText(error)).toBe(text);
      expect(text).not.toMatch(/aws-sdk|\$response|Deserialization|Unexpected|nginx/);
    });
  }

  it('leaves the service\'s own errors as they are, in each protocol', async () => {
    const ec2 = await clients[0][1](
      answering(400, { 'content-type': 'text/xml' }, '<Response><Errors><Error><Code>InvalidInstanceID.NotFound</Code><Message>The instance ID i-1 does not exist</Message></Error></Errors><RequestID>r</RequestID></Response>')
    ).catch((e: unknown) => e);
    const ses = await clients[1][1](
      answering(400, { 'content-type': 'text/xml' }, '<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>Not yours</Message></Error><RequestId>r</RequestId></ErrorResponse>')
    ).catch((e: unknown) => e);
    const logs = await clients[2][1](
      answering(400, { 'content-type': 'application/x-amz-json-1.1' }, '{"__type":"ResourceNotFoundException","message":"The specified log group does not exist."}')
    ).catch((e: unknown) => e);
    expect([ec2, ses, logs].map(errorMessage)).toEqual(['The instance ID i-1 does not exist', 'Not yours', 'The specified log group does not exist.']);
    expect([ec2, ses, logs].map(errorAsText)).toEqual([
      'InvalidInstanceID.NotFound: The instance ID i-1 does not exist',
      'AccessDenied: Not yours',
      'ResourceNotFoundException: The specified log group does not exist.'
    ]);
  });

  it('names a service error that came without a message by its name and status', () => {
    const headNotFound = Object.assign(new Error('UnknownError'), { name: 'NotFound', $fault: 'client', $metadata: { httpStatusCode: 404 } });
    expect(errorMessage(headNotFound)).toBe('HTTP 404 Not Found: NotFound, without a message of the service.');
  });

  it('says what the web view\'s JSON parser met without quoting it', () => {
    const webkit = Object.assign(new SyntaxError('JSON Parse error: Unexpected identifier "Error"\n  Deserialization error: to see the raw response, inspect the hidden field {error}.$response on this object.'), {
      $metadata: { httpStatusCode: 500 }
    });
    expect(errorAsText(webkit)).toBe("HTTP 500 Internal Server Error: the answer was not in the service's format.");
  });
});
