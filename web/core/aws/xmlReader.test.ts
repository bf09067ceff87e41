// The page's XML reader against the SDK's own text parser, whose objects it
// has to give exactly: services' answers as they arrive, the corners of the
// format, malformed documents (the same error), and a few hundred generated
// documents, whole and damaged.
import { parseXML as sdkParseXML } from '@aws-sdk/xml-builder/dist-es/xml-parser.js';
import { DescribeInstancesCommand, EC2Client } from '@aws-sdk/client-ec2';
import { describe, expect, it } from 'vitest';
import { MARKS } from './timing';
import { parseXML } from './xmlReader';

// What a parse gives, written out so that key order, own "__proto__" keys and
// arrays all count, or the error's type and message.
function outcome(parse: (xml: string) => unknown, xml: string): unknown {
  try {
    return shape(parse(xml));
  } catch (e) {
    return { threw: (e as Error).constructor.name, message: (e as Error).message };
  }
}

function shape(v: unknown): unknown {
  if (Array.isArray(v)) return ['[', ...v.map(shape)];
  if (v !== null && typeof v === 'object') {
    expect(Object.getPrototypeOf(v)).toBe(Object.prototype);
    return ['{', ...Reflect.ownKeys(v).map((k) => [String(k), shape((v as Record<string, unknown>)[k as string])])];
  }
  if (typeof v === 'function') return `function ${v.name}`;
  return v;
}

function expectSame(xml: string): void {
  expect(outcome(parseXML, xml)).toEqual(outcome(sdkParseXML, xml));
}

const EC2_INSTANCES = `<?xml version="1.0" encoding="UTF-8"?>
<DescribeInstancesResponse xmlns="http://ec2.amazonaws.com/doc/2016-11-15/">
    <requestId>8f7724cf-496f-496e-8fe3-example</requestId>
    <reservationSet>
        <item>
            <reservationId>r-1234567890abcdef0</reservationId>
            <ownerId>123456789012</ownerId>
            <groupSet/>
            <instancesSet>
                <item>
                    <instanceId>i-1234567890abcdef0</instanceId>
                    <imageId>ami-bff32ccc</imageId>
                    <instanceState>
                        <code>16</code>
                        <name>running</name>
                    </instanceState>
                    <privateDnsName>ip-192-168-1-88.eu-west-1.compute.internal</privateDnsName>
                    <dnsName>ec2-54-194-252-215.eu-west-1.compute.amazonaws.com</dnsName>
                    <reason/>
                    <keyName>my_keypair</keyName>
                    <amiLaunchIndex>0</amiLaunchIndex>
                    <productCodes/>
                    <instanceType>t2.micro</instanceType>
                    <launchTime>2018-05-08T16:46:19.000Z</launchTime>
                    <placement>
                        <availabilityZone>eu-west-1c</availabilityZone>
                        <groupName></groupName>
                        <tenancy>default</tenancy>
                    </placement>
                    <monitoring>
                        <state>disabled</state>
                    </monitoring>
                    <privateIpAddress>192.168.1.88</privateIpAddress>
                    <ipAddress>54.194.252.215</ipAddress>
                    <groupSet>
                        <item>
                            <groupId>sg-e4076980</groupId>
                            <groupName>SecurityGroup1</groupName>
                        </item>
                        <item>
                            <groupId>sg-11111111</groupId>
                            <groupName>Web &amp; API</groupName>
                        </item>
                    </groupSet>
                    <tagSet>
                        <item>
                            <key>Name</key>
                            <value>Server &lt;1&gt;</value>
                        </item>
                    </tagSet>
                    <ebsOptimized>false</ebsOptimized>
                </item>
            </instancesSet>
        </item>
        <item>
            <reservationId>r-2</reservationId>
            <ownerId>123456789012</ownerId>
            <instancesSet>
                <item><instanceId>i-2</instanceId><instanceState><code>80</code><name>stopped</name></instanceState></item>
                <item><instanceId>i-3</instanceId><tagSet/></item>
            </instancesSet>
        </item>
    </reservationSet>
</DescribeInstancesResponse>`;

const ANSWERS: [string, string][] = [
  ['EC2 DescribeInstances', EC2_INSTANCES],
  ['EC2 DescribeInstances, written without line breaks', EC2_INSTANCES.replace(/>\s+</g, '><')],
  ['EC2 DescribeInstances, CR LF line ends', EC2_INSTANCES.replace(/\n/g, '\r\n')],
  [
    'EC2 error',
    `<?xml version="1.0" encoding="UTF-8"?>
<Response><Errors><Error><Code>InvalidInstanceID.NotFound</Code><Message>The instance ID 'i-1' does not exist</Message></Error></Errors><RequestID>ea966190-f9aa-478e-9ede-example</RequestID></Response>`
  ],
  [
    'S3 ListObjectsV2',
    `<?xml version="1.0" encoding="UTF-8"?>
<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Name>bucket</Name>
  <Prefix>photos/</Prefix>
  <KeyCount>2</KeyCount>
  <MaxKeys>100</MaxKeys>
  <Delimiter>/</Delimiter>
  <IsTruncated>true</IsTruncated>
  <NextContinuationToken>1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM=</NextContinuationToken>
  <Contents>
    <Key>photos/a b+c&amp;d.jpg</Key>
    <LastModified>2009-10-12T17:50:30.000Z</LastModified>
    <ETag>&quot;fba9dede5f27731c9771645a39863328&quot;</ETag>
    <Size>434234</Size>
    <StorageClass>STANDARD</StorageClass>
  </Contents>
  <Contents>
    <Key>photos/&#x65E5;&#26412;.png</Key>
    <ETag>"599bab3ed2c697f1d26842727561fd94-2"</ETag>
    <Size>0</Size>
  </Contents>
  <CommonPrefixes><Prefix>photos/2006/</Prefix></CommonPrefixes>
  <CommonPrefixes><Prefix>photos/2007/</Prefix></CommonPrefixes>
</ListBucketResult>`
  ],
  [
    'S3 GetBucketAcl (namespaced attributes)',
    `<?xml version="1.0" encoding="UTF-8"?>
<AccessControlPolicy xmlns="http://s3.amazonaws.com/doc/2006-03-01/">
  <Owner><ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a</ID><DisplayName>owner</DisplayName></Owner>
  <AccessControlList>
    <Grant>
      <Grantee xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:type="CanonicalUser">
        <ID>75aa57f09aa0c8caeab4f8c24e99d10f8e7faeebf76c078efc7c6caea54ba06a</ID>
      </Grantee>
      <Permission>FULL_CONTROL</Permission>
    </Grant>
    <Grant>
      <Grantee xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xsi:type='Group'><URI>http://acs.amazonaws.com/groups/global/AllUsers</URI></Grantee>
      <Permission>READ</Permission>
    </Grant>
  </AccessControlList>
</AccessControlPolicy>`
  ],
  ['S3 GetBucketLocation', `<?xml version="1.0" encoding="UTF-8"?>\n<LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/">eu-west-1</LocationConstraint>`],
  ['S3 GetBucketLocation, us-east-1', `<?xml version="1.0" encoding="UTF-8"?>\n<LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/"/>`],
  [
    'S3 error',
    `<?xml version="1.0" encoding="UTF-8"?>
<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message><Key>a/&lt;b&gt;.txt</Key><RequestId>4442587FB7D0A2F9</RequestId><HostId>abc=</HostId></Error>`
  ],
  [
    'IAM GetRole (a policy document as URL-encoded text)',
    `<GetRoleResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
  <GetRoleResult>
    <Role>
      <Path>/application_abc/component_xyz/</Path>
      <Arn>arn:aws:iam::123456789012:role/application_abc/component_xyz/S3Access</Arn>
      <RoleName>S3Access</RoleName>
      <AssumeRolePolicyDocument>%7B%22Version%22%3A%222012-10-17%22%2C%22Statement%22%3A%5B%7B%22Effect%22%3A%22Allow%22%7D%5D%7D</AssumeRolePolicyDocument>
      <CreateDate>2012-05-08T23:34:01Z</CreateDate>
      <RoleId>AROADBQP57FF2AEXAMPLE</RoleId>
      <Tags>
        <member><Key>Department</Key><Value>Accounting</Value></member>
      </Tags>
    </Role>
  </GetRoleResult>
  <ResponseMetadata>
    <RequestId>df37e965-9967-11e1-a4c3-270EXAMPLE04</RequestId>
  </ResponseMetadata>
</GetRoleResponse>`
  ],
  [
    'IAM ListUsers',
    `<ListUsersResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
   <ListUsersResult>
      <Users>
         <member><UserId>AID2MAB8DPLSRHEXAMPLE</UserId><Path>/division_abc/subdivision_xyz/engineering/</Path><UserName>Andrew</UserName></member>
         <member><UserId>AIDIODR4TAW7CSEXAMPLE</UserId><Path>/division_abc/subdivision_xyz/engineering/</Path><UserName>Jackie</UserName></member>
      </Users>
      <IsTruncated>false</IsTruncated>
   </ListUsersResult>
   <ResponseMetadata><RequestId>7a62c49f-347e-4fc4-9331-6e8eEXAMPLE</RequestId></ResponseMetadata>
</ListUsersResponse>`
  ],
  [
    'IAM error',
    `<ErrorResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
  <Error>
    <Type>Sender</Type>
    <Code>NoSuchEntity</Code>
    <Message>The user with name nobody cannot be found.</Message>
  </Error>
  <RequestId>1a2b</RequestId>
</ErrorResponse>`
  ],
  [
    'SNS GetTopicAttributes (a map of entries, JSON in the text)',
    `<GetTopicAttributesResponse xmlns="http://sns.amazonaws.com/doc/2010-03-31/">
  <GetTopicAttributesResult>
    <Attributes>
      <entry><key>Owner</key><value>123456789012</value></entry>
      <entry><key>Policy</key><value>{"Version":"2008-10-17","Id":"us-east-1/698519295917/test__default_policy_ID","Statement":[{"Effect":"Allow","Sid":"us-east-1/698519295917/test__default_statement_ID"}]}</value></entry>
      <entry><key>TopicArn</key><value>arn:aws:sns:us-east-1:123456789012:My-Topic</value></entry>
      <entry><key>DisplayName</key><value/></entry>
    </Attributes>
  </GetTopicAttributesResult>
  <ResponseMetadata><RequestId>057f074c-33a7-11df-9540-99d0768312d3</RequestId></ResponseMetadata>
</GetTopicAttributesResponse>`
  ],
  [
    'SNS ListTopics',
    `<ListTopicsResponse xmlns="http://sns.amazonaws.com/doc/2010-03-31/"><ListTopicsResult><Topics><member><TopicArn>arn:aws:sns:us-east-1:123456789012:My-Topic</TopicArn></member></Topics><NextToken>AAA/BBB==</NextToken></ListTopicsResult><ResponseMetadata><RequestId>3f1478c7</RequestId></ResponseMetadata></ListTopicsResponse>`
  ],
  [
    'CloudWatch DescribeAlarms',
    `<DescribeAlarmsResponse xmlns="http://monitoring.amazonaws.com/doc/2010-08-01/">
  <DescribeAlarmsResult>
    <MetricAlarms>
      <member>
        <AlarmName>cpu &gt; 80%</AlarmName>
        <AlarmArn>arn:aws:cloudwatch:us-east-1:123456789012:alarm:cpu</AlarmArn>
        <StateValue>ALARM</StateValue>
        <StateReason>Threshold Crossed: 1 datapoint [81.5 (12/05/24 10:00:00)] was greater than the threshold (80.0).</StateReason>
        <StateReasonData>{"version":"1.0","queryDate":"2024-05-12T10:05:00.000+0000"}</StateReasonData>
        <Dimensions>
          <member><Name>InstanceId</Name><Value>i-1</Value></member>
        </Dimensions>
        <AlarmActions/>
        <Threshold>80.0</Threshold>
        <EvaluationPeriods>1</EvaluationPeriods>
        <StateUpdatedTimestamp>2024-05-12T10:05:00.000Z</StateUpdatedTimestamp>
      </member>
    </MetricAlarms>
    <CompositeAlarms/>
  </DescribeAlarmsResult>
  <ResponseMetadata><RequestId>d1d2</RequestId></ResponseMetadata>
</DescribeAlarmsResponse>`
  ],
  [
    'CloudWatch GetMetricStatistics',
    `<GetMetricStatisticsResponse xmlns="http://monitoring.amazonaws.com/doc/2010-08-01/"><GetMetricStatisticsResult><Datapoints><member><Timestamp>2024-05-12T10:00:00Z</Timestamp><Average>1.5E-3</Average><Unit>Percent</Unit></member><member><Timestamp>2024-05-12T11:00:00Z</Timestamp><Average>2</Average><Unit>Percent</Unit></member></Datapoints><Label>CPUUtilization</Label></GetMetricStatisticsResult></GetMetricStatisticsResponse>`
  ],
  [
    'SQS ReceiveMessage (markup and CDATA in a body)',
    `<ReceiveMessageResponse><ReceiveMessageResult><Message><MessageId>5fea7756</MessageId><Body>&lt;b&gt;bold&lt;/b&gt; &amp;amp; &#9731;</Body><Attribute><Name>SenderId</Name><Value>195004372649</Value></Attribute><Attribute><Name>SentTimestamp</Name><Value>1238099229000</Value></Attribute></Message><Message><Body><![CDATA[<xml a="1">]]></Body></Message></ReceiveMessageResult></ReceiveMessageResponse>`
  ],
  [
    'CloudFormation GetTemplate (line breaks as references)',
    `<GetTemplateResponse xmlns="http://cloudformation.amazonaws.com/doc/2010-05-15/">\n  <GetTemplateResult>\n    <TemplateBody>{&#xD;&#xA;  "Resources" : {}&#xD;&#xA;}&#10;</TemplateBody>\n  </GetTemplateResult>\n</GetTemplateResponse>`
  ]
];

// The corners of the format.
const CORNERS: [string, string][] = [
  ['a DOCTYPE with an internal subset, in any case', '<!doctype a [<!ELEMENT a (#PCDATA)>]>\n<a>x</a>'],
  ['comments and instructions around and inside', '<!-- one --><?pi x?>\n<a><!-- two --><b>1</b><?pi y?>text<!-- three --></a>'],
  ['an element of a comment alone', '<a><!-- nothing --></a>'],
  ['CDATA beside text, empty CDATA, "]]" inside', '<a>x<![CDATA[ <y> & ]] ]]>z<![CDATA[]]></a><!-- -->'],
  ['CDATA of white space with a line break', '<a><![CDATA[\n  ]]></a>'],
  ['CDATA beside a child', '<a><b/><![CDATA[\n]]><![CDATA[kept]]></a>'],
  ['text beside children, and white space without a line break', '<a>head<b>1</b> <c>2</c>\n  <d/>tail</a>'],
  ['only white space in a leaf', '<a><b>   </b><c>\n   </c><d>\t</d></a>'],
  ['non-breaking space with a line break', '<a><b>\u00a0\n</b><c>&#10;&#32;</c></a>'],
  ['references: hex, decimal, beyond the BMP, unknown, unterminated', '<a>&#x41;&#66;&#x1F600;&#128512;&nbsp;&bogus;&amp &#xZZ; &#;</a>'],
  ['names of Object.prototype as entities', '<a>&constructor;&toString;&hasOwnProperty;</a>'],
  ['a repeated element, three times and mixed with others', '<a><m>1</m><n/><m>2</m><m><x>3</x></m></a>'],
  ['names of Object.prototype as elements', '<a><constructor>1</constructor><toString>2</toString><valueOf/></a>'],
  ['an element and an attribute named "__proto__"', '<a __proto__="p"><__proto__>1</__proto__><__proto__>2</__proto__></a>'],
  ['a root named "__proto__"', '<__proto__><b>1</b></__proto__>'],
  ['a child named "#text" beside text', '<a>t<#text>c</#text></a>'],
  ['an attribute that shadows a child', '<a b="attr"><b>child</b><c>3</c></a>'],
  ['names that look like numbers', '<a z="1" 2="two"><9>nine</9><b>b</b><1>one</1></a>'],
  ['attributes: both quotes, references, white space around "="', `<a x = 'one &amp; "two"' y="it's" z="&#x3C;"><b/></a>`],
  ['an attribute without a value', '<a b><c>1</c></a>'],
  ['a self-closing element with attributes', '<a><b x="1" y="2"/><c/><d x="1"></d></a>'],
  ['attributes and text', '<a x="1">text</a>'],
  ['a closing tag with white space', '<a><b>1</b ></a\n>'],
  ['a lone CR in text and attributes', '<a x="1\r2">3\r4\r\n5</a>'],
  ['text with a greater-than sign', '<a>1 > 0</a>'],
  ['white space before the declaration', '  \n\t<?xml version="1.0"?><a/>'],
  ['a dotted I in a comment before a DOCTYPE', '<!-- \u0130\u0130\u0130 --><!DOCTYPE a><a>1</a>'],
  ['unicode names and text', '<ä ö="ü"><日本>語</日本></ä>'],
  ['content after the root', '<a>1</a><b>2</b> junk'],
  ['prefixed element names', '<s:Envelope xmlns:s="urn:x"><s:Body>1</s:Body></s:Envelope>']
];

// Malformed documents: both fail, with the same message.
const MALFORMED: [string, string][] = [
  ['empty', ''],
  ['white space only', ' \n '],
  ['text before the root', 'hello <a/>'],
  ['mismatched tags', '<a><b></a></b>'],
  ['a missing closing tag', '<a><b>1</b>'],
  ['the end inside a tag', '<a x="1"'],
  ['the end inside an attribute value', '<a x="1>'],
  ['the end after "="', '<a x='],
  ['a self-closing tag without ">"', '<a/ >'],
  ['an attribute without a value before another', '<a b c="1"/>'],
  ['a question mark in a tag', '<a ?>x</a>'],
  ['an unterminated comment', '<a><!-- x</a>'],
  ['an unterminated declaration', '<?xml version="1.0"'],
  ['an unclosed DOCTYPE', '<!DOCTYPE a [ <!ELEMENT a> '],
  ['an unterminated CDATA', '<a><![CDATA[x</a>'],
  ['an unterminated closing tag', '<a></a'],
  ['a closing tag alone', '</a>']
];

describe('parseXML gives what the SDK parser gives', () => {
  it.each(ANSWERS)('%s', (_, xml) => expectSame(xml));
  it.each(CORNERS)('%s', (_, xml) => expectSame(xml));
  it.each(MALFORMED)('fails alike: %s', (_, xml) => {
    expect(outcome(sdkParseXML, xml)).toHaveProperty('threw');
    expectSame(xml);
  });
});

// A small, seeded generator of documents built from the pieces that matter:
// names that repeat, collide with attributes or with Object's prototype,
// attributes, texts with references and line breaks, CDATA, comments.
function generator(seed: number) {
  let s = seed;
  const next = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  const NAMES = ['a', 'b', 'item', 'member', 'key', 'value', 'x:y', '__proto__', 'constructor', '1', 'Ä'];
  const TEXTS = ['', 'text', ' ', '\n  ', '\r\n', 'a &amp; b', '&lt;&gt;', '&#x41;', '&#10;', '&unknown;', '  x  ', '\u00a0', '"q"'];
  const SPACE = ['', ' ', '\n', '\n    ', '\t', '\r\n'];
  const element = (depth: number): string => {
    const name = pick(NAMES);
    let attrs = '';
    const count = next() < 0.7 ? 0 : Math.floor(next() * 3);
    for (let k = 0; k < count; k++) {
      const quote = pick(['"', "'"]);
      attrs += ` ${pick(NAMES)}${pick(['=', ' = '])}${quote}${pick(TEXTS).replace(/["']/g, '')}${quote}`;
    }
    if (next() < 0.15) return `<${name}${attrs}/>`;
    let body = '';
    const parts = depth > 3 ? 1 : Math.floor(next() * 5);
    for (let k = 0; k < parts; k++) {
      const r = next();
      if (r < 0.45 && depth <= 3) body += pick(SPACE) + element(depth + 1);
      else if (r < 0.75) body += pick(TEXTS);
      else if (r < 0.85) body += `<![CDATA[${pick(TEXTS)}]]>`;
      else if (r < 0.95) body += '<!-- c -->';
      else body += pick(SPACE);
    }
    return `<${name}${attrs}>${body}</${name}${pick(['', ' '])}>`;
  };
  const damage = (xml: string): string => {
    const at = Math.floor(next() * xml.length);
    const r = next();
    if (r < 0.4) return xml.slice(0, at);
    if (r < 0.7) return xml.slice(0, at) + xml.slice(at + 1);
    return xml.slice(0, at) + pick(['<', '>', '/', '&', ';', '"', "'", '=', ' ', '\n', '\r', '!', '?', '[', ']', '<!--']) + xml.slice(at);
  };
  return { document: () => `${pick(['', '<?xml version="1.0"?>\n', '<!-- x -->'])}${element(0)}${pick(SPACE)}`, damage };
}

describe('parseXML on generated documents', () => {
  const g = generator(20240512);
  const documents = Array.from({ length: 300 }, () => g.document());
  it('gives what the SDK parser gives for each whole document', () => {
    for (const xml of documents) expectSame(xml);
  });
  it('gives what the SDK parser gives for each damaged one, or the same failure', () => {
    let failures = 0;
    for (const xml of documents) {
      for (let k = 0; k < 4; k++) {
        const damaged = g.damage(xml);
        expectSame(damaged);
        if ((outcome(sdkParseXML, damaged) as { threw?: string }).threw) failures++;
      }
    }
    // The damage does reach the error paths.
    expect(failures).toBeGreaterThan(100);
  });
});

const oneBlock = (text: string) =>
  new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode(text));
      controller.close();
    }
  });

describe('the SDK clients read their XML answers with it', () => {
  it('an EC2 answer reaches DescribeInstances whole, read by this reader', async () => {
    performance.clearMarks(MARKS.xmlStart);
    (globalThis as { __PELLMORAN_MARKS__?: boolean }).__PELLMORAN_MARKS__ = true;
    const ec2 = new EC2Client({
      region: 'us-east-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: {
        handle: async () => ({
          response: { statusCode: 200, headers: { 'content-type': 'text/xml' }, body: oneBlock(EC2_INSTANCES) }
        })
      }
    });
    const answer = await ec2.send(new DescribeInstancesCommand({})).finally(() => {
      delete (globalThis as { __PELLMORAN_MARKS__?: boolean }).__PELLMORAN_MARKS__;
    });
    expect(performance.getEntriesByName(MARKS.xmlStart)).toHaveLength(1);
    expect(answer.Reservations?.map((r) => r.Instances?.map((i) => [i.InstanceId, i.State?.Name, i.Tags?.[0]?.Value]))).toEqual([
      [['i-1234567890abcdef0', 'running', 'Server <1>']],
      [['i-2', 'stopped', undefined], ['i-3', undefined, undefined]]
    ]);
    expect(answer.Reservations?.[0].Instances?.[0].SecurityGroups?.map((g) => g.GroupName)).toEqual(['SecurityGroup1', 'Web & API']);
  });
});
