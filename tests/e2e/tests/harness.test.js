// The harness itself, outside the program: every emulator, moto and the fake
// answer through the proxy to the AWS SDK v3 clients at the real host names,
// and the proxy refuses what it does not know and logs no secrets.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { before, describe, it } from 'node:test';
import { CreateBucketCommand, GetObjectCommand, ListObjectsV2Command, PutObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { CreateTableCommand, DynamoDBClient, GetItemCommand, ListTablesCommand, PutItemCommand } from '@aws-sdk/client-dynamodb';
import { CreateQueueCommand, ListQueuesCommand, ReceiveMessageCommand, SendMessageCommand, SQSClient } from '@aws-sdk/client-sqs';
import { CreateTopicCommand, ListTopicsCommand, PublishCommand, SNSClient } from '@aws-sdk/client-sns';
import {
  CreateStateMachineCommand, DescribeExecutionCommand, DescribeStateMachineCommand, ListExecutionsCommand, ListStateMachinesCommand, RedriveExecutionCommand,
  SFNClient, StartExecutionCommand, StopExecutionCommand,
} from '@aws-sdk/client-sfn';
import { DescribeInstancesCommand, EC2Client } from '@aws-sdk/client-ec2';
import { SendEmailCommand, SESv2Client } from '@aws-sdk/client-sesv2';
import { SendEmailCommand as SendClassicEmailCommand, SESClient, ListIdentitiesCommand } from '@aws-sdk/client-ses';
import { AssumeRoleCommand, GetCallerIdentityCommand, GetSessionTokenCommand, STSClient } from '@aws-sdk/client-sts';
import { CloudWatchClient, GetMetricStatisticsCommand, ListMetricsCommand } from '@aws-sdk/client-cloudwatch';
import { CreateSecretCommand, GetSecretValueCommand, ListSecretsCommand, SecretsManagerClient } from '@aws-sdk/client-secrets-manager';
import { awsClient, TEST_CREDENTIALS } from '../harness/sdk.js';
import { placesIn, runSecrets, secretsIn } from '../harness/secrets.js';
import { fakeAdmin, motoAdmin, proxyAdmin, requireStack } from '../harness/stack.js';
import { seedBucket, seedInstances, seedMetrics, seedQueue, seedStateMachine, seedTable, seedTopic, uniqueName } from '../harness/seed.js';
import { motoAnswer } from '../harness/routes.js';
import { editAnswer } from '../harness/proxy.js';

const unique = (p) => `${p}-${Date.now().toString(36)}-${Math.floor(Math.random() * 1e6).toString(36)}`;
const secretsSeen = [TEST_CREDENTIALS.secretAccessKey];

describe('harness self-test through the proxy', () => {
  let s;
  before(() => { s = requireStack(); });

  it('S3 (fauxqs): buckets and objects, virtual-hosted requests', async () => {
    const s3 = awsClient(S3Client);
    const bucket = unique('e2e-bucket');
    await s3.send(new CreateBucketCommand({ Bucket: bucket }));
    await s3.send(new PutObjectCommand({ Bucket: bucket, Key: 'dir/hello.txt', Body: 'hello, world', ContentType: 'text/plain' }));
    const list = await s3.send(new ListObjectsV2Command({ Bucket: bucket, Delimiter: '/' }));
    assert.deepEqual(list.CommonPrefixes?.map((p) => p.Prefix), ['dir/']);
    const got = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: 'dir/hello.txt' }));
    assert.equal(await got.Body.transformToString(), 'hello, world');
  });

  it('S3 (fauxqs): a body of several MiB goes up and comes back whole', async () => {
    const s3 = awsClient(S3Client);
    const bucket = unique('e2e-large');
    await s3.send(new CreateBucketCommand({ Bucket: bucket }));
    const body = Buffer.alloc(6 * 1024 * 1024 + 13);
    for (let i = 0; i < body.length; i++) body[i] = (i * 31 + 7) % 251;
    await s3.send(new PutObjectCommand({ Bucket: bucket, Key: 'large.bin', Body: body }));
    const got = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: 'large.bin' }));
    assert.ok(Buffer.from(await got.Body.transformToByteArray()).equals(body));
  });

  it('DynamoDB (dynalite): tables and items', async () => {
    const ddb = awsClient(DynamoDBClient);
    const table = unique('e2e-table');
    await ddb.send(new CreateTableCommand({
      TableName: table,
      AttributeDefinitions: [{ AttributeName: 'id', AttributeType: 'S' }],
      KeySchema: [{ AttributeName: 'id', KeyType: 'HASH' }],
      BillingMode: 'PAY_PER_REQUEST',
    }));
    await ddb.send(new PutItemCommand({ TableName: table, Item: { id: { S: 'a' }, n: { N: '42' } } }));
    const item = await ddb.send(new GetItemCommand({ TableName: table, Key: { id: { S: 'a' } } }));
    assert.deepEqual(item.Item, { id: { S: 'a' }, n: { N: '42' } });
    assert.ok((await ddb.send(new ListTablesCommand({}))).TableNames.includes(table));
  });

  it('SQS (local-aws-sqs): queues with https queue URLs, messages', async () => {
    const sqs = awsClient(SQSClient);
    const name = unique('e2e-queue');
    const { QueueUrl } = await sqs.send(new CreateQueueCommand({ QueueName: name }));
    assert.match(QueueUrl, new RegExp(`^https://sqs\\.us-east-1\\.amazonaws\\.com/\\d{12}/${name}$`));
    await sqs.send(new SendMessageCommand({ QueueUrl, MessageBody: 'ping' }));
    const got = await sqs.send(new ReceiveMessageCommand({ QueueUrl, MaxNumberOfMessages: 1, WaitTimeSeconds: 0 }));
    assert.equal(got.Messages?.[0]?.Body, 'ping');
    const listed = await sqs.send(new ListQueuesCommand({ QueueNamePrefix: name }));
    assert.deepEqual(listed.QueueUrls, [QueueUrl]);
  });

  it('SNS (fauxqs): topics and publishing', async () => {
    const sns = awsClient(SNSClient);
    const name = unique('e2e-topic');
    const { TopicArn } = await sns.send(new CreateTopicCommand({ Name: name }));
    assert.match(TopicArn, new RegExp(`:${name}$`));
    assert.ok((await sns.send(new ListTopicsCommand({}))).Topics.some((t) => t.TopicArn === TopicArn));
    assert.ok((await sns.send(new PublishCommand({ TopicArn, Message: 'hi' }))).MessageId);
  });

  it('Step Functions (stepfunctions-local, once the fake\'s is seeded): state machines and executions that run', async () => {
    await fakeAdmin.reset();
    await fakeAdmin.seed({ states: {} });
    const sfn = awsClient(SFNClient);
    const name = unique('e2e-machine');
    const { stateMachineArn } = await sfn.send(new CreateStateMachineCommand({
      name,
      roleArn: 'arn:aws:iam::123456789012:role/e2e',
      definition: JSON.stringify({ StartAt: 'Done', States: { Done: { Type: 'Pass', Result: { ok: true }, End: true } } }),
    }));
    assert.ok((await sfn.send(new ListStateMachinesCommand({}))).stateMachines.some((m) => m.stateMachineArn === stateMachineArn));
    const { executionArn } = await sfn.send(new StartExecutionCommand({ stateMachineArn, input: '{}' }));
    let status;
    for (let i = 0; i < 50 && status !== 'SUCCEEDED'; i++) {
      ({ status } = await sfn.send(new DescribeExecutionCommand({ executionArn })));
      if (status !== 'SUCCEEDED') await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(status, 'SUCCEEDED');
    assert.match(fs.readFileSync(s.proxyLog, 'utf8'), / 200 stepfunctions-local StartExecution\n/);
    await fakeAdmin.reset();
  });

  it('Step Functions (moto): two executions started and listed, one stopped (ABORTED), the other still RUNNING', async () => {
    const sfn = awsClient(SFNClient);
    const { stateMachineArn, executionArns: [first, second] } = await seedStateMachine(unique('e2e-moto-machine'),
      { StartAt: 'Hold', States: { Hold: { Type: 'Wait', Seconds: 3600, End: true } } }, [{ n: 1 }, { n: 2 }]);
    assert.match(first, /^arn:aws:states:us-east-1:123456789012:execution:e2e-moto-machine-/);
    const listed = async () => Object.fromEntries((await sfn.send(new ListExecutionsCommand({ stateMachineArn }))).executions.map((e) => [e.executionArn, e.status]));
    assert.deepEqual(await listed(), { [first]: 'RUNNING', [second]: 'RUNNING' });
    assert.ok((await sfn.send(new StopExecutionCommand({ executionArn: second }))).stopDate instanceof Date);
    assert.deepEqual(await listed(), { [first]: 'RUNNING', [second]: 'ABORTED' });
    assert.deepEqual(JSON.parse((await sfn.send(new DescribeExecutionCommand({ executionArn: first }))).input), { n: 1 });
    assert.match(fs.readFileSync(s.proxyLog, 'utf8'), / 200 moto StopExecution\n/);
  });

  it('SES v2 (aws-ses-v2-local): SendEmail is captured', async () => {
    const ses = awsClient(SESv2Client);
    const subject = unique('e2e-mail');
    await ses.send(new SendEmailCommand({
      FromEmailAddress: 'sender@example.com',
      Destination: { ToAddresses: ['to@example.com'] },
      Content: { Simple: { Subject: { Data: subject }, Body: { Text: { Data: 'body' } } } },
    }));
    const store = await (await fetch(`http://127.0.0.1:${s.emulators['aws-ses-v2-local']}/store`)).json();
    assert.ok(store.emails.some((m) => m.subject === subject), 'the mail reached the emulator');
  });

  it('the seed helpers create what the SDK then lists', async () => {
    const { bucket } = await seedBucket(uniqueName('e2e-seed'), { 'a.txt': 'a', 'b/c.txt': 'c' });
    const objects = await awsClient(S3Client).send(new ListObjectsV2Command({ Bucket: bucket }));
    assert.deepEqual(objects.Contents.map((o) => o.Key).sort(), ['a.txt', 'b/c.txt']);
    const { table } = await seedTable(uniqueName('e2e-seed'), { hash: ['pk', 'S'], range: ['sk', 'N'] },
      Array.from({ length: 30 }, (_, i) => ({ pk: { S: 'p' }, sk: { N: String(i) } })));
    const got = await awsClient(DynamoDBClient).send(new GetItemCommand({ TableName: table, Key: { pk: { S: 'p' }, sk: { N: '29' } } }));
    assert.deepEqual(got.Item, { pk: { S: 'p' }, sk: { N: '29' } });
    const { queueUrl } = await seedQueue(uniqueName('e2e-seed'), ['one']);
    const received = await awsClient(SQSClient).send(new ReceiveMessageCommand({ QueueUrl: queueUrl, WaitTimeSeconds: 0 }));
    assert.equal(received.Messages?.[0]?.Body, 'one');
    const { topicArn } = await seedTopic(uniqueName('e2e-seed'));
    assert.match(topicArn, /^arn:aws:sns:us-east-1:\d{12}:e2e-seed-/);
    const { executionArns } = await seedStateMachine(uniqueName('e2e-seed'), { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } }, [{}]);
    assert.equal(executionArns.length, 1);
  });

  it('SES classic (aws-ses-v2-local): SendEmail is captured; an action no one serves is refused by the proxy', async () => {
    const ses = awsClient(SESClient);
    const subject = unique('e2e-classic');
    const sent = await ses.send(new SendClassicEmailCommand({
      Source: 'sender@example.com',
      Destination: { ToAddresses: ['to@example.com'] },
      Message: { Subject: { Data: subject }, Body: { Text: { Data: 'body' } } },
    }));
    assert.ok(sent.MessageId);
    const store = await (await fetch(`http://127.0.0.1:${s.emulators['aws-ses-v2-local']}/store`)).json();
    assert.ok(store.emails.some((m) => m.subject === subject), 'the mail reached the emulator');
    const fakeServesSes = (await fetch(`${s.fakeUrl}/__fake/state/ses`).then((r) => r.json()).catch(() => null)) !== null;
    if (!fakeServesSes) {
      await assert.rejects(ses.send(new ListIdentitiesCommand({})), (e) => e.$metadata?.httpStatusCode === 501);
    }
  });

  describe('moto, and the fake beside it', () => {
    const sm = () => awsClient(SecretsManagerClient);
    // A call of the program's: signed with another key than the suite's own.
    const asProgram = () => awsClient(SecretsManagerClient, { credentials: { accessKeyId: 'AKIAE2EPROGRAM000001', secretAccessKey: 'e2eProgramSecret00000000000000000000000' } });
    before(async () => { await fakeAdmin.reset(); });

    it('serves Secrets Manager through the proxy; the calls of the suite\'s own key are not recorded, the others are', async () => {
      const name = unique('e2e/moto');
      const value = unique('e2eMotoSecretValue');
      const { ARN } = await sm().send(new CreateSecretCommand({ Name: name, SecretString: value }));
      assert.match(ARN, new RegExp(`^arn:aws:secretsmanager:us-east-1:123456789012:secret:${name}-\\w{6}$`));
      assert.equal((await asProgram().send(new GetSecretValueCommand({ SecretId: name }))).SecretString, value);
      await assert.rejects(asProgram().send(new GetSecretValueCommand({ SecretId: `${name}-gone` })), { name: 'ResourceNotFoundException' });
      assert.deepEqual((await fakeAdmin.calls()).filter((c) => c.service === 'secretsmanager'), [
        { service: 'secretsmanager', action: 'GetSecretValue', status: 200 },
        // moto answers this one 404 (AWS: 400).
        { service: 'secretsmanager', action: 'GetSecretValue', status: 404, errorCode: 'ResourceNotFoundException' },
      ]);
      assert.ok(runSecrets().some((x) => x.value === value), 'a secret value that passed to moto is in the run\'s register');
      assert.match(fs.readFileSync(s.proxyLog, 'utf8'), / 200 moto CreateSecret\n/);
    });

    it('answers an armed fault of a service moto serves itself, in the service\'s format, and an answer of the test\'s', async () => {
      await fakeAdmin.fault({ service: 'secretsmanager', action: 'ListSecrets', status: 429, code: 'ThrottlingException', message: 'Rate exceeded', times: 1 });
      await fakeAdmin.fault({ service: 'secretsmanager', action: 'ListSecrets', answer: { SecretList: [{ Name: 'e2e/canned' }] }, times: 1 });
      await assert.rejects(asProgram().send(new ListSecretsCommand({})), (e) => e.name === 'ThrottlingException' && e.$metadata.httpStatusCode === 429);
      assert.deepEqual((await asProgram().send(new ListSecretsCommand({}))).SecretList.map((x) => x.Name), ['e2e/canned']);
      assert.ok((await asProgram().send(new ListSecretsCommand({}))).SecretList.some((x) => x.Name.startsWith('e2e/moto-')), 'moto again');
      assert.match(fs.readFileSync(s.proxyLog, 'utf8'), / 429 fake ListSecrets\n/);
    });

    it('empties the lane\'s moto on reset', async () => {
      await motoAdmin.reset();
      assert.deepEqual((await sm().send(new ListSecretsCommand({}))).SecretList, []);
    });
  });

  describe('STS (fake) with MFA', () => {
    const role = 'arn:aws:iam::123456789012:role/e2e-mfa-admin';
    const serial = 'arn:aws:iam::123456789012:mfa/e2e-user';
    before(async () => {
      await fakeAdmin.reset();
      await fakeAdmin.seed({ sts: { roles: { [role]: { mfa: true } }, users: { [TEST_CREDENTIALS.accessKeyId]: { arn: 'arn:aws:iam::123456789012:user/e2e-user', mfaSerial: serial } } } });
    });

    const cases = [
      { why: 'without a token code', input: {}, code: 'AccessDenied', message: /is not authorized to perform: sts:AssumeRole on resource: / },
      { why: 'with a wrong code', input: { SerialNumber: serial, TokenCode: '000000' }, code: 'AccessDenied', message: /invalid MFA one time pass code/ },
      { why: 'with a malformed code', input: { SerialNumber: serial, TokenCode: '12ab' }, code: 'ValidationError', message: /tokenCode/ },
    ];
    for (const c of cases) {
      it(`refuses AssumeRole of a role that needs MFA ${c.why}`, async () => {
        const sts = awsClient(STSClient);
        await assert.rejects(sts.send(new AssumeRoleCommand({ RoleArn: role, RoleSessionName: 'e2e', ...c.input })), (e) => {
          assert.equal(e.name, c.code);
          assert.match(e.message, c.message);
          return true;
        });
      });
    }

    it('grants AssumeRole with the valid code; the keys identify the assumed role', async () => {
      const sts = awsClient(STSClient);
      const out = await sts.send(new AssumeRoleCommand({ RoleArn: role, RoleSessionName: 'e2e', SerialNumber: serial, TokenCode: '123456' }));
      secretsSeen.push(out.Credentials.SecretAccessKey, out.Credentials.SessionToken);
      assert.match(out.Credentials.AccessKeyId, /^ASIA/);
      assert.ok(out.Credentials.Expiration instanceof Date && out.Credentials.Expiration > new Date());
      const as = awsClient(STSClient, { credentials: { accessKeyId: out.Credentials.AccessKeyId, secretAccessKey: out.Credentials.SecretAccessKey, sessionToken: out.Credentials.SessionToken } });
      const me = await as.send(new GetCallerIdentityCommand({}));
      assert.equal(me.Arn, 'arn:aws:sts::123456789012:assumed-role/e2e-mfa-admin/e2e');
    });

    it('GetSessionToken checks the user\'s MFA device and code', async () => {
      const sts = awsClient(STSClient);
      await assert.rejects(sts.send(new GetSessionTokenCommand({ SerialNumber: serial, TokenCode: '654321' })), { name: 'AccessDenied' });
      await assert.rejects(sts.send(new GetSessionTokenCommand({ SerialNumber: 'arn:aws:iam::123456789012:mfa/other', TokenCode: '123456' })), { name: 'AccessDenied' });
      const out = await sts.send(new GetSessionTokenCommand({ SerialNumber: serial, TokenCode: '123456' }));
      secretsSeen.push(out.Credentials.SecretAccessKey, out.Credentials.SessionToken);
      assert.ok(out.Credentials.SessionToken.length > 100);
      const calls = await fakeAdmin.calls();
      assert.deepEqual(calls.filter((c) => c.action === 'GetSessionToken').map((c) => c.status), [403, 403, 200]);
    });

    it('refuses a role that was never seeded', async () => {
      const sts = awsClient(STSClient);
      await assert.rejects(sts.send(new AssumeRoleCommand({ RoleArn: 'arn:aws:iam::123456789012:role/nobody', RoleSessionName: 'x' })), { name: 'AccessDenied' });
    });
  });

  describe('Step Functions: the fake completes what stepfunctions-local lacks', () => {
    const logGroupArn = 'arn:aws:logs:us-east-1:123456789012:log-group:/aws/vendedlogs/states/e2e:*';
    const untilDone = async (sfn, executionArn) => {
      for (;;) {
        const { status } = await sfn.send(new DescribeExecutionCommand({ executionArn }));
        if (status !== 'RUNNING') return status;
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    before(async () => {
      await fakeAdmin.reset();
      await fakeAdmin.seed({ states: {} });
    });

    it('DescribeStateMachine answers the definition as text and the seeded logging configuration', async () => {
      const sfn = awsClient(SFNClient);
      const definition = { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } };
      const { stateMachineArn: logged } = await seedStateMachine(uniqueName('e2e-logged'), definition);
      const { stateMachineArn: quiet } = await seedStateMachine(uniqueName('e2e-quiet'), definition);
      const logging = { level: 'ALL', includeExecutionData: true, destinations: [{ cloudWatchLogsLogGroup: { logGroupArn } }] };
      await fakeAdmin.seed({ states: { logging: { [logged]: logging } } });
      const described = await sfn.send(new DescribeStateMachineCommand({ stateMachineArn: logged }));
      assert.deepEqual(JSON.parse(described.definition), definition);
      assert.deepEqual(described.loggingConfiguration, logging);
      assert.equal(described.stateMachineArn, logged);
      assert.deepEqual((await sfn.send(new DescribeStateMachineCommand({ stateMachineArn: quiet }))).loggingConfiguration, { level: 'OFF', includeExecutionData: false });
      await assert.rejects(sfn.send(new DescribeStateMachineCommand({ stateMachineArn: `${quiet}-gone` })), { name: 'StateMachineDoesNotExist' });
      const log = fs.readFileSync(s.proxyLog, 'utf8');
      assert.match(log, / 200 fake DescribeStateMachine\n/);
      assert.match(log, / 200 stepfunctions-local CreateStateMachine\n/);
    });

    it('RedriveExecution is recorded for a failed execution and refused for a succeeded one', async () => {
      const sfn = awsClient(SFNClient);
      // The emulator reaches no Lambda function: the task fails.
      const { executionArns: [failed] } = await seedStateMachine(uniqueName('e2e-fails'), {
        StartAt: 'Call', States: { Call: { Type: 'Task', Resource: 'arn:aws:lambda:us-east-1:123456789012:function:nowhere', End: true } },
      }, [{}]);
      const { executionArns: [succeeded] } = await seedStateMachine(uniqueName('e2e-fine'), { StartAt: 'P', States: { P: { Type: 'Pass', End: true } } }, [{}]);
      assert.equal(await untilDone(sfn, failed), 'FAILED');
      assert.equal(await untilDone(sfn, succeeded), 'SUCCEEDED');
      const out = await sfn.send(new RedriveExecutionCommand({ executionArn: failed }));
      assert.ok(out.redriveDate instanceof Date);
      await assert.rejects(sfn.send(new RedriveExecutionCommand({ executionArn: succeeded })), { name: 'ExecutionNotRedrivable' });
      assert.deepEqual((await fakeAdmin.state('states')).redrives.map((r) => r.executionArn), [failed]);
    });
  });

  describe('CloudWatch (moto, JSON 1.0)', () => {
    const now = Date.now();
    before(async () => {
      await fakeAdmin.reset();
      const dims = [{ Name: 'InstanceId', Value: 'i-0123456789abcdef0' }];
      await seedMetrics([
        { Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: dims, Unit: 'Percent', samples: [
          { Timestamp: new Date(now - 50 * 60000).toISOString(), Value: 10 },
          { Timestamp: new Date(now - 40 * 60000).toISOString(), Value: 30 },
          { Timestamp: new Date(now - 10 * 60000).toISOString(), Value: 50 },
        ] },
        { Namespace: 'AWS/EC2', MetricName: 'NetworkIn', Dimensions: dims, Unit: 'Bytes', every: { seconds: 300, value: 1024 } },
        { Namespace: 'AWS/SQS', MetricName: 'NumberOfMessagesSent', Dimensions: [{ Name: 'QueueName', Value: 'q' }], every: { seconds: 3600, value: 1 } },
      ]);
    });

    it('ListMetrics filters by namespace and dimension', async () => {
      const cw = awsClient(CloudWatchClient);
      const ec2 = await cw.send(new ListMetricsCommand({ Namespace: 'AWS/EC2' }));
      assert.deepEqual(ec2.Metrics.map((m) => m.MetricName).sort(), ['CPUUtilization', 'NetworkIn']);
      const byDim = await cw.send(new ListMetricsCommand({ Dimensions: [{ Name: 'QueueName' }] }));
      assert.deepEqual(byDim.Metrics.map((m) => m.MetricName), ['NumberOfMessagesSent']);
    });

    it('GetMetricStatistics answers datapoints per period with the asked statistics', async () => {
      const cw = awsClient(CloudWatchClient);
      const out = await cw.send(new GetMetricStatisticsCommand({
        Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: [{ Name: 'InstanceId', Value: 'i-0123456789abcdef0' }],
        StartTime: new Date(now - 60 * 60000), EndTime: new Date(now), Period: 1800, Statistics: ['Average', 'Maximum'],
      }));
      const points = out.Datapoints.sort((a, b) => a.Timestamp - b.Timestamp);
      assert.equal(points.length, 2);
      assert.deepEqual(points.map((p) => [p.Average, p.Maximum, p.Unit]), [[20, 30, 'Percent'], [50, 50, 'Percent']]);
      assert.ok(points[0].Timestamp instanceof Date);
    });

    it('answers an armed error in the service\'s format, with its query-compatible code (moto checks no period)', async () => {
      const cw = awsClient(CloudWatchClient);
      await fakeAdmin.fault({ service: 'cloudwatch', action: 'GetMetricStatistics', status: 400, code: 'InvalidParameterValue', message: 'The parameter Period must be a multiple of 60.', times: 1 });
      await assert.rejects(cw.send(new GetMetricStatisticsCommand({
        Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', StartTime: new Date(now - 3600000), EndTime: new Date(now), Period: 90, Statistics: ['Average'],
      })), (e) => {
        assert.equal(e.name, 'InvalidParameterValueException');
        assert.equal(e.Code ?? e.name, 'InvalidParameterValue');
        assert.equal(e.message, 'The parameter Period must be a multiple of 60.');
        return true;
      });
    });
  });

  describe('moto\'s answers through the proxy (motoAnswer)', () => {
    // A request as the proxy forwards it, signed with this key.
    const request = (accessKeyId, target = 'secretsmanager.GetSecretValue') => ({
      method: 'POST', path: '/', body: Buffer.from('{}'),
      headers: { 'x-amz-target': target, authorization: `AWS4-HMAC-SHA256 Credential=${accessKeyId}/20240101/us-east-1/secretsmanager/aws4_request, SignedHeaders=host, Signature=0` },
    });
    const answer = (text, contentType = 'application/x-amz-json-1.1', statusCode = 200) => [Buffer.from(text, 'latin1'), { statusCode, headers: { 'content-type': contentType } }];
    const recorded = [];
    const fake = { record: (req, status, errorCode) => recorded.push({ status, errorCode }) };
    const cases = [
      { why: 'a queue URL moto built with the scheme it was reached by', text: '{"QueueUrl":"http://sqs.us-east-1.amazonaws.com/123456789012/q"}', out: '{"QueueUrl":"https://sqs.us-east-1.amazonaws.com/123456789012/q"}' },
      { why: 'a global endpoint and one in XML', text: '<Location>http://s3.amazonaws.com/b/k</Location><U>http://cloudfront.amazonaws.com/2020-05-31/distribution/E1</U>', type: 'text/xml', out: '<Location>https://s3.amazonaws.com/b/k</Location><U>https://cloudfront.amazonaws.com/2020-05-31/distribution/E1</U>' },
      { why: 'not an XML namespace', text: '<R xmlns="http://ec2.amazonaws.com/doc/2016-11-15/"><u>http://ec2.us-east-1.amazonaws.com/</u></R>', type: 'text/xml', out: '<R xmlns="http://ec2.amazonaws.com/doc/2016-11-15/"><u>https://ec2.us-east-1.amazonaws.com/</u></R>' },
      { why: 'no other host, nor what is https already', text: '{"a":"http://example.com/x","b":"https://sqs.us-east-1.amazonaws.com/1/q","c":"http://amazonaws.example/"}' },
      { why: 'nothing of an answer that is not text', text: 'http://sqs.us-east-1.amazonaws.com/\u00ff', type: 'application/octet-stream' },
    ];
    for (const c of cases) {
      it(`rewrites http://<host>.amazonaws.com to https://: ${c.why}`, () => {
        const [raw, upRes] = answer(c.text, c.type);
        const out = motoAnswer(fake, request('AKIAE2EPROGRAM000001'), raw, upRes);
        assert.equal(out.toString(c.type === 'application/octet-stream' ? 'latin1' : 'utf8'), c.out ?? c.text);
      });
    }

    it('records the program\'s calls with their error code, not the suite\'s own, and registers the secrets that pass', () => {
      recorded.length = 0;
      const value = unique('e2eMotoAnswerSecret');
      motoAnswer(fake, request(TEST_CREDENTIALS.accessKeyId), ...answer(`{"SecretString":"${value}"}`));
      motoAnswer(fake, request('AKIAE2EPROGRAM000001'), ...answer('{"__type":"ResourceNotFoundException","message":"gone"}', 'application/x-amz-json-1.1', 400));
      assert.deepEqual(recorded, [{ status: 400, errorCode: 'ResourceNotFoundException' }]);
      assert.ok(runSecrets().some((x) => x.value === value), 'a secret value of an answer is in the run\'s register');
    });
  });

  describe('the secret scan', () => {
    it('finds a secret written as it is, URL-encoded, JSON-escaped or as UTF-16, and names only the place and kind', () => {
      const dir = fs.mkdtempSync(`${process.env.TMPDIR ?? '/tmp'}/e2e-scan-`);
      const key = 'e2eScanKey/+with=signs';
      const pem = '-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAe2eScanPrivateKeyLineNumberOne00\n-----END RSA PRIVATE KEY-----';
      const files = {
        plain: `x ${key} y`, encoded: `?k=${encodeURIComponent(key)}`, utf16: Buffer.from(`{"k":"${key}"}`, 'utf16le'),
        escaped: JSON.stringify({ pem }), oneLine: 'MIIEowIBAAKCAQEAe2eScanPrivateKeyLineNumberOne00', clean: 'e2eScanKey without its signs',
      };
      for (const [name, content] of Object.entries(files)) fs.writeFileSync(`${dir}/${name}`, content);
      const secrets = [{ kind: 'secret access key', value: key }, { kind: 'private key', value: pem }];
      const places = placesIn(Object.keys(files).map((n) => [n, `${dir}/${n}`]), secrets);
      fs.rmSync(dir, { recursive: true, force: true });
      assert.deepEqual(places, [
        'a secret access key (#1) in plain', 'a secret access key (#1) in encoded', 'a secret access key (#1) in utf16',
        'a private key (#2) in escaped', 'a private key (#2) in oneLine',
      ]);
      assert.ok(!places.join('').includes(key) && !places.join('').includes('MIIE'));
      assert.deepEqual(secretsIn({ Credentials: { SecretAccessKey: 'abcdefgh1', AccessKeyId: 'AKID' }, keyMaterial: 'pem-text-1' }),
        [{ kind: 'secret access key', value: 'abcdefgh1' }, { kind: 'private key', value: 'pem-text-1' }]);
    });

    it('has this run\'s secrets in its register: the suite\'s own key and those the fake handed out', async () => {
      const sts = awsClient(STSClient);
      const issued = await sts.send(new GetSessionTokenCommand({}));
      const values = runSecrets().map((x) => x.value);
      assert.ok(values.includes(TEST_CREDENTIALS.secretAccessKey));
      assert.ok(values.includes(issued.Credentials.SecretAccessKey) && values.includes(issued.Credentials.SessionToken));
    });
  });

  describe('the proxy', () => {
    const connect = (target) => new Promise((resolve, reject) => {
      const u = new URL(s.proxyUrl);
      const req = http.request({ host: u.hostname, port: u.port, method: 'CONNECT', path: target });
      req.on('connect', (res, socket) => { socket.destroy(); resolve(res.statusCode); });
      req.on('error', reject);
      req.end();
    });

    it('refuses CONNECT to hosts it does not serve, and logs the refusal', async () => {
      assert.equal(await connect('example.com:443'), 403);
      assert.equal(await connect('ec2.us-east-1.amazonaws.com.evil.example:443'), 403);
      assert.equal(await connect('dynamodb.us-east-1.amazonaws.com:80'), 403);
      await new Promise((r) => setTimeout(r, 100));
      assert.match(fs.readFileSync(s.proxyLog, 'utf8'), /CONNECT example\.com:443 {2}403 refused/);
    });

    it('plays the faults it is told to, for the hosts and operations named, and stops once cleared', async () => {
      const ddb = awsClient(DynamoDBClient);
      try {
        await proxyAdmin.fault({
          kind: 'status', host: 'dynamodb.us-east-1.amazonaws.com', operation: 'ListTables', times: 1, status: 400,
          headers: { 'content-type': 'application/x-amz-json-1.0' },
          body: { __type: 'com.amazonaws.dynamodb.v20120810#ResourceNotFoundException', message: 'e2e fault answer' },
        });
        await assert.rejects(ddb.send(new ListTablesCommand({})), (e) => e.name === 'ResourceNotFoundException' && e.message === 'e2e fault answer');
        assert.ok(Array.isArray((await ddb.send(new ListTablesCommand({}))).TableNames), 'times: 1 disarms the fault after one match');
        await proxyAdmin.fault({ kind: 'reset', host: 'dynamodb.us-east-1.amazonaws.com' });
        await assert.rejects(ddb.send(new ListTablesCommand({})), (e) => /socket hang up|ECONNRESET/.test(`${e.message} ${e.code}`));
        assert.deepEqual((await proxyAdmin.faults()).map((f) => f.kind), ['reset']);
      } finally {
        await proxyAdmin.clear();
      }
      assert.ok(Array.isArray((await ddb.send(new ListTablesCommand({}))).TableNames));
      assert.match(fs.readFileSync(s.proxyLog, 'utf8'), /POST dynamodb\.us-east-1\.amazonaws\.com \/ 0 fault reset ListTables/);
      await assert.rejects(proxyAdmin.fault({ kind: 'unknown' }), /unknown fault/);
    });

    it('edits an answer as an edit fault says, for as many answers as it is armed for, and refuses a bad one', async () => {
      const ec2 = awsClient(EC2Client);
      const [{ InstanceId }] = await seedInstances([{ Name: unique('e2e-edited') }]);
      const state = async () => (await ec2.send(new DescribeInstancesCommand({ InstanceIds: [InstanceId] }))).Reservations[0].Instances[0].State;
      try {
        await proxyAdmin.fault({
          kind: 'edit', hostPattern: '^ec2\\.', operation: 'DescribeInstances', times: 1,
          replace: [[`(<instanceId>${InstanceId}</instanceId>(?:(?!<instanceState>)[\\s\\S])*<instanceState>)[\\s\\S]*?(?=</instanceState>)`, '$1<code>64</code><name>stopping</name>']],
        });
        assert.deepEqual(await state(), { Code: 64, Name: 'stopping' });
        assert.deepEqual(await state(), { Code: 16, Name: 'running' }, 'times: 1 disarms it after one answer');
        await assert.rejects(proxyAdmin.fault({ kind: 'edit', replace: [['(unclosed', '']] }), /Invalid regular expression/);
        await assert.rejects(proxyAdmin.fault({ kind: 'edit', replace: 'x' }), /needs replace/);
      } finally {
        await proxyAdmin.clear();
      }
      assert.match(fs.readFileSync(s.proxyLog, 'utf8'), / 200 moto fault edit DescribeInstances\n/);
      // Every edit armed for an answer applies, in the order armed.
      const edits = [{ replace: [['a', 'b'], ['b(?=c)', 'x']] }, { replace: [['(x)c', '$1$1']] }];
      assert.equal(editAnswer(Buffer.from('abc-ac'), edits).toString(), 'bxx-xx');
    });

    it('the fake answers a fault in the service\'s own format until its faults are cleared', async () => {
      const cw = awsClient(CloudWatchClient);
      await fakeAdmin.fault({ service: 'cloudwatch', action: 'ListMetrics', status: 429, code: 'Throttling', message: 'Rate exceeded' });
      try {
        await assert.rejects(cw.send(new ListMetricsCommand({})), (e) => e.name === 'Throttling' && e.message === 'Rate exceeded' && e.$metadata.httpStatusCode === 429);
        await assert.rejects(cw.send(new ListMetricsCommand({})), (e) => e.name === 'Throttling', 'until cleared');
      } finally {
        await fakeAdmin.clearFaults();
      }
      assert.ok((await cw.send(new ListMetricsCommand({}))).Metrics);
    });

    it('logs method, host, path and status of every request, and no secret', () => {
      const log = fs.readFileSync(s.proxyLog, 'utf8');
      assert.match(log, /POST dynamodb\.us-east-1\.amazonaws\.com \/ 200 dynalite/);
      assert.match(log, /PUT e2e-bucket-[^ ]+\.s3\.us-east-1\.amazonaws\.com \/dir\/hello\.txt/);
      assert.match(log, /POST sts\.us-east-1\.amazonaws\.com \/ 403 fake/);
      for (const secret of secretsSeen) assert.ok(!log.includes(secret), 'a secret reached the proxy log');
    });
  });
});
