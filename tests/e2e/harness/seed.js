// Seeding the emulators and moto through the AWS SDK, the way the program
// reaches them (real host names, through the proxy), and reading back what
// they hold. Names must be unique in a run: the emulators live for the whole
// suite (moto is emptied before each file that uses it). Each helper answers
// what the program will see.
import { awsClient, TEST_CREDENTIALS } from './sdk.js';
import { motoAdmin, requireStack } from './stack.js';

// The SDK's clients load when a helper first needs one: loading all of them
// took every test file seconds, whatever it seeded.
const sdk = (service) => import(`@aws-sdk/client-${service}`);

export const uniqueName = (prefix) => `${prefix}-${Date.now().toString(36)}-${Math.floor(Math.random() * 36 ** 4).toString(36)}`;

// objects: { key: string | Uint8Array }
export async function seedBucket(name, objects = {}, { region = 'us-east-1' } = {}) {
  const { CreateBucketCommand, PutObjectCommand, S3Client } = await sdk('s3');
  const s3 = awsClient(S3Client, { region });
  await s3.send(new CreateBucketCommand({ Bucket: name, ...(region !== 'us-east-1' ? { CreateBucketConfiguration: { LocationConstraint: region } } : {}) }));
  for (const [Key, Body] of Object.entries(objects)) await s3.send(new PutObjectCommand({ Bucket: name, Key, Body }));
  return { bucket: name };
}

// One object larger than the S3 emulator takes in one request (11 MiB at most):
// put in parts of 8 MiB. `bytes(at, n)` gives the n bytes at offset `at`.
export async function seedLargeObject(bucket, key, size, bytes, { region = 'us-east-1' } = {}) {
  const { CompleteMultipartUploadCommand, CreateMultipartUploadCommand, S3Client, UploadPartCommand } = await sdk('s3');
  const s3 = awsClient(S3Client, { region });
  const part = 8 * 1024 * 1024;
  const { UploadId } = await s3.send(new CreateMultipartUploadCommand({ Bucket: bucket, Key: key }));
  const parts = [];
  for (let at = 0, n = 1; at < size; at += part, n++) {
    const { ETag } = await s3.send(new UploadPartCommand({ Bucket: bucket, Key: key, UploadId, PartNumber: n, Body: bytes(at, Math.min(part, size - at)) }));
    parts.push({ ETag, PartNumber: n });
  }
  await s3.send(new CompleteMultipartUploadCommand({ Bucket: bucket, Key: key, UploadId, MultipartUpload: { Parts: parts } }));
}

// key: { hash: [name, type], range?: [name, type] }; items in the DynamoDB JSON form.
export async function seedTable(name, { hash, range }, items = [], { region = 'us-east-1' } = {}) {
  const { BatchWriteItemCommand, CreateTableCommand, DynamoDBClient } = await sdk('dynamodb');
  const ddb = awsClient(DynamoDBClient, { region });
  const attrs = [hash, range].filter(Boolean);
  await ddb.send(new CreateTableCommand({
    TableName: name,
    AttributeDefinitions: attrs.map(([AttributeName, AttributeType]) => ({ AttributeName, AttributeType })),
    KeySchema: [{ AttributeName: hash[0], KeyType: 'HASH' }, ...(range ? [{ AttributeName: range[0], KeyType: 'RANGE' }] : [])],
    BillingMode: 'PAY_PER_REQUEST',
  }));
  for (let i = 0; i < items.length; i += 25) {
    await ddb.send(new BatchWriteItemCommand({ RequestItems: { [name]: items.slice(i, i + 25).map((Item) => ({ PutRequest: { Item } })) } }));
  }
  return { table: name };
}

export async function seedQueue(name, messages = [], { region = 'us-east-1', attributes } = {}) {
  const { CreateQueueCommand, SQSClient, SendMessageCommand } = await sdk('sqs');
  const sqs = awsClient(SQSClient, { region });
  const { QueueUrl } = await sqs.send(new CreateQueueCommand({ QueueName: name, Attributes: attributes }));
  for (const MessageBody of messages) await sqs.send(new SendMessageCommand({ QueueUrl, MessageBody }));
  return { queueUrl: QueueUrl };
}

// subscriptions: [{ Protocol, Endpoint }]
export async function seedTopic(name, subscriptions = [], { region = 'us-east-1' } = {}) {
  const { CreateTopicCommand, SNSClient, SubscribeCommand } = await sdk('sns');
  const sns = awsClient(SNSClient, { region });
  const { TopicArn } = await sns.send(new CreateTopicCommand({ Name: name }));
  for (const s of subscriptions) await sns.send(new SubscribeCommand({ TopicArn, ...s }));
  return { topicArn: TopicArn };
}

// definition: an Amazon States Language object; executions: the inputs to start.
export async function seedStateMachine(name, definition, executions = [], { region = 'us-east-1' } = {}) {
  const { CreateStateMachineCommand, SFNClient, StartExecutionCommand } = await sdk('sfn');
  const sfn = awsClient(SFNClient, { region });
  const { stateMachineArn } = await sfn.send(new CreateStateMachineCommand({
    name, definition: JSON.stringify(definition), roleArn: 'arn:aws:iam::123456789012:role/e2e-states',
  }));
  const executionArns = [];
  for (const input of executions) {
    executionArns.push((await sfn.send(new StartExecutionCommand({ stateMachineArn, input: JSON.stringify(input) }))).executionArn);
  }
  return { stateMachineArn, executionArns };
}

// Secrets in moto: [{ Name, Description?, SecretString? | SecretBinary? (bytes) }]; answers their ARNs by name.
export async function seedSecrets(secrets, { region = 'us-east-1' } = {}) {
  const { CreateSecretCommand, SecretsManagerClient } = await sdk('secrets-manager');
  const sm = awsClient(SecretsManagerClient, { region });
  const arns = {};
  for (const s of secrets) arns[s.Name] = (await sm.send(new CreateSecretCommand(s))).ARN;
  return arns;
}

// A secret as Secrets Manager holds it: its current value (SecretBinary as
// base64), ARN and how many versions it has had.
export async function secretHeld(name, { region = 'us-east-1' } = {}) {
  const { GetSecretValueCommand, ListSecretVersionIdsCommand, SecretsManagerClient } = await sdk('secrets-manager');
  const sm = awsClient(SecretsManagerClient, { region });
  const value = await sm.send(new GetSecretValueCommand({ SecretId: name }));
  const { Versions } = await sm.send(new ListSecretVersionIdsCommand({ SecretId: name, IncludeDeprecated: true }));
  return {
    ARN: value.ARN,
    SecretString: value.SecretString,
    SecretBinary: value.SecretBinary === undefined ? undefined : Buffer.from(value.SecretBinary).toString('base64'),
    versions: Versions,
  };
}

// CloudWatch metrics in moto: [{ Namespace, MetricName, Dimensions?, Unit?,
// samples?: [{ Timestamp, Value }], every?: { seconds, value } }]. "every" is a
// steady metric: one sample per interval (on its multiples) from eight days
// back to an hour ahead, so that any range a page asks for up to a week has
// them. A metric without samples is listed all the same (one sample a year back).
export async function seedMetrics(metrics, { region = 'us-east-1' } = {}) {
  const { CloudWatchClient, PutMetricDataCommand } = await sdk('cloudwatch');
  const cw = awsClient(CloudWatchClient, { region });
  const now = Date.now();
  for (const m of metrics) {
    const points = (m.samples ?? []).map((x) => ({ Timestamp: new Date(x.Timestamp), Value: Number(x.Value) }));
    if (m.every) {
      const step = m.every.seconds * 1000;
      for (let t = Math.ceil((now - 8 * 86400000) / step) * step; t < now + 3600000; t += step) points.push({ Timestamp: new Date(t), Value: Number(m.every.value) });
    }
    if (!points.length) points.push({ Timestamp: new Date(now - 365 * 86400000), Value: 0 });
    for (let i = 0; i < points.length; i += 500) {
      await cw.send(new PutMetricDataCommand({
        Namespace: m.Namespace,
        MetricData: points.slice(i, i + 500).map((p) => ({ MetricName: m.MetricName, Dimensions: m.Dimensions ?? [], Unit: m.Unit, ...p })),
      }));
    }
  }
}

// Metric alarms in moto: [{ AlarmName, StateValue, Namespace, MetricName,
// Dimensions?, ComparisonOperator, Threshold, AlarmDescription?, Statistic?, Period? }]
// (the state is set after the alarm is made: moto makes a new alarm OK, AWS
// INSUFFICIENT_DATA, which is the state without a StateValue).
export async function seedAlarms(alarms, { region = 'us-east-1' } = {}) {
  const { CloudWatchClient, PutMetricAlarmCommand, SetAlarmStateCommand } = await sdk('cloudwatch');
  const cw = awsClient(CloudWatchClient, { region });
  for (const { StateValue, ...a } of alarms) {
    await cw.send(new PutMetricAlarmCommand({ Statistic: 'Average', Period: 300, EvaluationPeriods: 1, ...a }));
    const state = StateValue ?? 'INSUFFICIENT_DATA';
    await cw.send(new SetAlarmStateCommand({ AlarmName: a.AlarmName, StateValue: state, StateReason: `e2e: ${state}` }));
  }
}

// Log groups in moto: [{ logGroupName, retentionInDays?, streams?: [{ logStreamName, events?: [{ timestamp, message }] }] }].
export async function seedLogGroups(groups, { region = 'us-east-1' } = {}) {
  const {
    CloudWatchLogsClient, CreateLogGroupCommand, CreateLogStreamCommand, PutLogEventsCommand, PutRetentionPolicyCommand,
  } = await sdk('cloudwatch-logs');
  const logs = awsClient(CloudWatchLogsClient, { region });
  for (const g of groups) {
    await logs.send(new CreateLogGroupCommand({ logGroupName: g.logGroupName }));
    if (g.retentionInDays !== undefined) await logs.send(new PutRetentionPolicyCommand({ logGroupName: g.logGroupName, retentionInDays: g.retentionInDays }));
    for (const s of g.streams ?? []) {
      await logs.send(new CreateLogStreamCommand({ logGroupName: g.logGroupName, logStreamName: s.logStreamName }));
      const events = [...(s.events ?? [])].sort((a, b) => a.timestamp - b.timestamp);
      for (let i = 0; i < events.length; i += 1000) {
        await logs.send(new PutLogEventsCommand({ logGroupName: g.logGroupName, logStreamName: s.logStreamName, logEvents: events.slice(i, i + 1000) }));
      }
    }
  }
}

const tagged = (ResourceType, Name) => (Name === undefined ? [] : [{ ResourceType, Tags: [{ Key: 'Name', Value: Name }] }]);

// A VPC in moto with a subnet per Availability Zone, and one more per zone
// whose instances get a public address: answers { VpcId, subnet(az, public) }.
export async function seedVpc({ region = 'us-east-1', cidr = '10.0.0.0/16', Name } = {}) {
  const { CreateSubnetCommand, CreateVpcCommand, EC2Client, ModifySubnetAttributeCommand } = await sdk('ec2');
  const ec2 = awsClient(EC2Client, { region });
  const { Vpc } = await ec2.send(new CreateVpcCommand({ CidrBlock: cidr, TagSpecifications: tagged('vpc', Name) }));
  const base = cidr.split('.').slice(0, 2).join('.');
  const subnets = new Map();
  const subnet = async (az, isPublic = false) => {
    const key = `${az} ${isPublic}`;
    if (!subnets.has(key)) {
      const n = az.charCodeAt(az.length - 1) - 96 + (isPublic ? 100 : 0);
      subnets.set(key, ec2.send(new CreateSubnetCommand({ VpcId: Vpc.VpcId, CidrBlock: `${base}.${n}.0/24`, AvailabilityZone: az })).then(async ({ Subnet }) => {
        if (isPublic) await ec2.send(new ModifySubnetAttributeCommand({ SubnetId: Subnet.SubnetId, MapPublicIpOnLaunch: { Value: true } }));
        return Subnet.SubnetId;
      }));
    }
    return subnets.get(key);
  };
  return { VpcId: Vpc.VpcId, subnet };
}

// A security group in moto: { GroupName, Description, VpcId, IpPermissions?, IpPermissionsEgress? }
// (egress in place of the default "all traffic" rule); answers its id.
export async function seedSecurityGroup({ GroupName, Description, VpcId, IpPermissions = [], IpPermissionsEgress }, { region = 'us-east-1' } = {}) {
  const {
    AuthorizeSecurityGroupEgressCommand, AuthorizeSecurityGroupIngressCommand, CreateSecurityGroupCommand, EC2Client, RevokeSecurityGroupEgressCommand,
  } = await sdk('ec2');
  const ec2 = awsClient(EC2Client, { region });
  const { GroupId } = await ec2.send(new CreateSecurityGroupCommand({ GroupName, Description, VpcId }));
  if (IpPermissions.length) await ec2.send(new AuthorizeSecurityGroupIngressCommand({ GroupId, IpPermissions }));
  if (IpPermissionsEgress) {
    await ec2.send(new RevokeSecurityGroupEgressCommand({ GroupId, IpPermissions: [{ IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }] }] }));
    if (IpPermissionsEgress.length) await ec2.send(new AuthorizeSecurityGroupEgressCommand({ GroupId, IpPermissions: IpPermissionsEgress }));
  }
  return GroupId;
}

// The arm64 image of Amazon's that moto holds (harness/moto-images.json); an
// instance of any other image is x86_64 there.
export const ARM64_IMAGE = 'ami-0e2e00000000a0064';

// EC2 instances in moto, in `vpc` (seedVpc, made here without one): [{ Name?,
// State? ('running', 'stopped' or 'terminated'), InstanceType? ('t3.micro'),
// AvailabilityZone? ('us-east-1a'), PublicIp? (false: an address of the
// subnet's own only), KeyName?, Monitoring?: true, SecurityGroupIds?, ImageId? }].
// Answers the instances as DescribeInstances then tells them, in order.
export async function seedInstances(list, { region = 'us-east-1', vpc } = {}) {
  const { DescribeInstancesCommand, EC2Client, RunInstancesCommand, StopInstancesCommand, TerminateInstancesCommand } = await sdk('ec2');
  const ec2 = awsClient(EC2Client, { region });
  const net = vpc ?? await seedVpc({ region });
  const ids = [];
  for (const i of list) {
    const { Instances: [made] } = await ec2.send(new RunInstancesCommand({
      ImageId: i.ImageId ?? 'ami-0e2e0000000000001', MinCount: 1, MaxCount: 1, InstanceType: i.InstanceType ?? 't3.micro',
      SubnetId: await net.subnet(i.AvailabilityZone ?? `${region}a`, Boolean(i.PublicIp)),
      KeyName: i.KeyName, Monitoring: i.Monitoring ? { Enabled: true } : undefined, SecurityGroupIds: i.SecurityGroupIds,
      TagSpecifications: tagged('instance', i.Name),
    }));
    if (i.State === 'stopped') await ec2.send(new StopInstancesCommand({ InstanceIds: [made.InstanceId] }));
    if (i.State === 'terminated') await ec2.send(new TerminateInstancesCommand({ InstanceIds: [made.InstanceId] }));
    ids.push(made.InstanceId);
  }
  if (!ids.length) return [];
  const all = (await ec2.send(new DescribeInstancesCommand({ InstanceIds: ids }))).Reservations.flatMap((r) => r.Instances);
  return ids.map((id) => all.find((x) => x.InstanceId === id));
}

const policyText = (d) => (typeof d === 'string' ? d : JSON.stringify(d));

// IAM in moto (AWS managed policies are there already):
//   { groups: [{ GroupName, Path? }], policies: [{ PolicyName, Path?, Document }],
//     roles: [{ RoleName, AssumeRolePolicyDocument, MaxSessionDuration?, AttachedPolicies?: [arn] }],
//     users: [{ UserName, Groups?: [name], AttachedPolicies?: [arn], InlinePolicies?: { name: document } }] }
// Documents are text or objects. Answers the managed policies' ARNs by name.
export async function seedIam({ groups = [], policies = [], roles = [], users = [] }) {
  const {
    AddUserToGroupCommand, AttachRolePolicyCommand, AttachUserPolicyCommand, CreateGroupCommand, CreatePolicyCommand, CreateRoleCommand,
    CreateUserCommand, IAMClient, PutUserPolicyCommand,
  } = await sdk('iam');
  const iam = awsClient(IAMClient);
  const arns = {};
  for (const g of groups) await iam.send(new CreateGroupCommand(g));
  for (const p of policies) {
    arns[p.PolicyName] = (await iam.send(new CreatePolicyCommand({ PolicyName: p.PolicyName, Path: p.Path, PolicyDocument: policyText(p.Document) }))).Policy.Arn;
  }
  for (const { AttachedPolicies = [], AssumeRolePolicyDocument, ...r } of roles) {
    await iam.send(new CreateRoleCommand({ ...r, AssumeRolePolicyDocument: policyText(AssumeRolePolicyDocument) }));
    for (const PolicyArn of AttachedPolicies) await iam.send(new AttachRolePolicyCommand({ RoleName: r.RoleName, PolicyArn }));
  }
  for (const { Groups = [], AttachedPolicies = [], InlinePolicies = {}, ...u } of users) {
    await iam.send(new CreateUserCommand(u));
    for (const GroupName of Groups) await iam.send(new AddUserToGroupCommand({ GroupName, UserName: u.UserName }));
    for (const PolicyArn of AttachedPolicies) await iam.send(new AttachUserPolicyCommand({ UserName: u.UserName, PolicyArn }));
    for (const [PolicyName, d] of Object.entries(InlinePolicies)) await iam.send(new PutUserPolicyCommand({ UserName: u.UserName, PolicyName, PolicyDocument: policyText(d) }));
  }
  return arns;
}

// An empty zip file: moto keeps the code, runs none of it.
const EMPTY_ZIP = Buffer.from('UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==', 'base64');

// Lambda functions in moto, with a role of their own: [{ FunctionName, Runtime?
// ('nodejs20.x'), Handler?, MemorySize?, Timeout?, Environment?, Description?,
// permissions?: [AddPermission input without FunctionName] }] and mappings
// [{ FunctionName, EventSourceArn (an SQS queue), Enabled? }]. moto checks a
// mapping's queue in its own SQS (the program's SQS is another emulator): the
// queue is made there, straight at moto.
export async function seedFunctions(functions, { eventSourceMappings = [], region = 'us-east-1' } = {}) {
  const { AddPermissionCommand, CreateEventSourceMappingCommand, CreateFunctionCommand, LambdaClient } = await sdk('lambda');
  const { CreateQueueCommand, SQSClient } = await sdk('sqs');
  const { CreateRoleCommand, IAMClient } = await sdk('iam');
  const iam = awsClient(IAMClient);
  const { Role } = await iam.send(new CreateRoleCommand({
    RoleName: uniqueName('e2e-lambda'),
    AssumeRolePolicyDocument: JSON.stringify({ Version: '2012-10-17', Statement: [{ Effect: 'Allow', Principal: { Service: 'lambda.amazonaws.com' }, Action: 'sts:AssumeRole' }] }),
  }));
  const lambda = awsClient(LambdaClient, { region });
  for (const { permissions = [], ...f } of functions) {
    await lambda.send(new CreateFunctionCommand({ Runtime: 'nodejs20.x', Handler: 'index.handler', Role: Role.Arn, Code: { ZipFile: EMPTY_ZIP }, ...f }));
    for (const p of permissions) await lambda.send(new AddPermissionCommand({ FunctionName: f.FunctionName, ...p }));
  }
  for (const m of eventSourceMappings) {
    if (m.EventSourceArn.startsWith('arn:aws:sqs:')) {
      const sqs = new SQSClient({ region, endpoint: requireStack().motoUrl, credentials: TEST_CREDENTIALS });
      await sqs.send(new CreateQueueCommand({ QueueName: m.EventSourceArn.split(':').pop() }));
    }
    await lambda.send(new CreateEventSourceMappingCommand({ Enabled: true, ...m }));
  }
}

// Classic SES in moto: { identities: ['a@example.com', 'example.com'],
// configurationSets: ['name'], templates: [{ TemplateName, SubjectPart?, TextPart?, HtmlPart? }] }.
export async function seedSes({ identities = [], configurationSets = [], templates = [] }, { region = 'us-east-1' } = {}) {
  const {
    CreateConfigurationSetCommand, CreateTemplateCommand, SESClient, VerifyDomainIdentityCommand, VerifyEmailIdentityCommand,
  } = await sdk('ses');
  const ses = awsClient(SESClient, { region });
  for (const id of identities) {
    await ses.send(id.includes('@') ? new VerifyEmailIdentityCommand({ EmailAddress: id }) : new VerifyDomainIdentityCommand({ Domain: id }));
  }
  for (const Name of configurationSets) await ses.send(new CreateConfigurationSetCommand({ ConfigurationSet: { Name } }));
  for (const t of templates) await ses.send(new CreateTemplateCommand({ Template: { SubjectPart: t.TemplateName, TextPart: t.TemplateName, ...t } }));
}

// CloudFront distributions in moto: [{ Comment?, Aliases?: [name], Enabled?
// (true), PriceClass?, HttpVersion?, Origins?: [{ Id, DomainName }],
// InProgress? }]. Each is read once, which moto takes to end its deployment
// (InProgress, then Deployed); when one is to stay InProgress, moto is told
// to end a deployment only after 1,000,000 reads (motoAdmin.transition: the
// test sets it back in its after()), and the others are read before.
// Answers the distributions as moto tells them.
export async function seedDistributions(list) {
  const { CloudFrontClient, CreateDistributionCommand, GetDistributionCommand } = await sdk('cloudfront');
  const cf = awsClient(CloudFrontClient);
  const out = [];
  const made = [];
  for (const [i, d] of list.entries()) {
    const origins = d.Origins ?? [{ Id: 'origin', DomainName: 'origin.example.com' }];
    const { Distribution } = await cf.send(new CreateDistributionCommand({
      DistributionConfig: {
        CallerReference: uniqueName(`e2e-${i}`), Comment: d.Comment ?? '', Enabled: d.Enabled ?? true,
        Aliases: { Quantity: (d.Aliases ?? []).length, Items: d.Aliases ?? [] },
        PriceClass: d.PriceClass, HttpVersion: d.HttpVersion,
        Origins: { Quantity: origins.length, Items: origins.map((o) => ({ ...o, CustomOriginConfig: { HTTPPort: 80, HTTPSPort: 443, OriginProtocolPolicy: 'https-only' } })) },
        DefaultCacheBehavior: { TargetOriginId: origins[0].Id, ViewerProtocolPolicy: 'redirect-to-https', CachePolicyId: '658327ea-f89d-4fab-a63d-7e88639e58f6' },
      },
    }));
    made.push(Distribution.Id);
  }
  // Made one after the other (moto lists them in that order), read at once.
  const readAll = (inProgress) => Promise.all(list.map(async (d, i) => {
    if (Boolean(d.InProgress) === inProgress) out[i] = (await cf.send(new GetDistributionCommand({ Id: made[i] }))).Distribution;
  }));
  await readAll(false);
  if (list.some((d) => d.InProgress)) {
    await motoAdmin.transition('cloudfront::distribution', { progression: 'manual', times: 1000000 });
    await readAll(true);
  }
  return out;
}

// CloudFormation stacks in moto, each made from its template (moto creates its
// resources at once): [{ StackName, Template: { Description?, Resources } }].
// Answers the stacks as moto describes them.
export async function seedStacks(stacks, { region = 'us-east-1' } = {}) {
  const { CloudFormationClient, CreateStackCommand, DescribeStacksCommand } = await sdk('cloudformation');
  const cfn = awsClient(CloudFormationClient, { region });
  const out = [];
  for (const { StackName, Template } of stacks) {
    await cfn.send(new CreateStackCommand({ StackName, TemplateBody: JSON.stringify(Template) }));
    out.push((await cfn.send(new DescribeStacksCommand({ StackName }))).Stacks[0]);
  }
  return out;
}

// Elastic Beanstalk in moto: { applications: [{ ApplicationName, Description? }],
// environments: [{ EnvironmentName, ApplicationName }] }. moto makes every
// environment Ready and Grey.
export async function seedBeanstalk({ applications = [], environments = [] }, { region = 'us-east-1' } = {}) {
  const { CreateApplicationCommand, CreateEnvironmentCommand, ElasticBeanstalkClient } = await sdk('elastic-beanstalk');
  const eb = awsClient(ElasticBeanstalkClient, { region });
  for (const a of applications) await eb.send(new CreateApplicationCommand(a));
  for (const e of environments) await eb.send(new CreateEnvironmentCommand({ SolutionStackName: '64bit Amazon Linux 2023 running Node.js 20', ...e }));
}
