// XML answers of the services the page reads, as they come: the reader's
// tests compare it with the SDK's parser on them, the planned reading's tests
// (web/core/aws/xmlShapes.test.ts) send each through its client (`call`: the
// client, the command, its input and the status answered).

export interface XmlAnswer {
  what: string;
  xml: string;
  call?: { client: 'ec2' | 's3' | 'iam' | 'sns' | 'cloudwatch' | 'cloudformation'; command: string; input?: Record<string, unknown>; status?: number };
}

export const EC2_INSTANCES = `<?xml version="1.0" encoding="UTF-8"?>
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


export const XML_ANSWERS: XmlAnswer[] = [
  {
    what: 'EC2 DescribeInstances',
    xml: EC2_INSTANCES,
    call: { client: 'ec2', command: 'DescribeInstancesCommand' }
  },
  {
    what: 'EC2 DescribeInstances, written without line breaks',
    xml: EC2_INSTANCES.replace(/>\s+</g, '><'),
    call: { client: 'ec2', command: 'DescribeInstancesCommand' }
  },
  {
    what: 'EC2 DescribeInstances, CR LF line ends',
    xml: EC2_INSTANCES.replace(/\n/g, '\r\n'),
    call: { client: 'ec2', command: 'DescribeInstancesCommand' }
  },
  {
    what: 'EC2 error',
    xml: `<?xml version="1.0" encoding="UTF-8"?>
<Response><Errors><Error><Code>InvalidInstanceID.NotFound</Code><Message>The instance ID 'i-1' does not exist</Message></Error></Errors><RequestID>ea966190-f9aa-478e-9ede-example</RequestID></Response>`,
    call: { client: 'ec2', command: 'DescribeInstancesCommand', status: 400 }
  },
  {
    what: 'S3 ListObjectsV2',
    xml: `<?xml version="1.0" encoding="UTF-8"?>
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
</ListBucketResult>`,
    call: { client: 's3', command: 'ListObjectsV2Command', input: { Bucket: 'bucket' } }
  },
  {
    what: 'S3 GetBucketAcl (namespaced attributes)',
    xml: `<?xml version="1.0" encoding="UTF-8"?>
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
</AccessControlPolicy>`,
    call: { client: 's3', command: 'GetBucketAclCommand', input: { Bucket: 'bucket' } }
  },
  {
    what: 'S3 GetBucketLocation',
    xml: `<?xml version="1.0" encoding="UTF-8"?>\n<LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/">eu-west-1</LocationConstraint>`,
    call: { client: 's3', command: 'GetBucketLocationCommand', input: { Bucket: 'bucket' } }
  },
  {
    what: 'S3 GetBucketLocation, us-east-1',
    xml: `<?xml version="1.0" encoding="UTF-8"?>\n<LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/"/>`,
    call: { client: 's3', command: 'GetBucketLocationCommand', input: { Bucket: 'bucket' } }
  },
  {
    what: 'S3 error',
    xml: `<?xml version="1.0" encoding="UTF-8"?>
<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message><Key>a/&lt;b&gt;.txt</Key><RequestId>4442587FB7D0A2F9</RequestId><HostId>abc=</HostId></Error>`,
    call: { client: 's3', command: 'ListObjectsV2Command', input: { Bucket: 'bucket' }, status: 404 }
  },
  {
    what: 'IAM GetRole (a policy document as URL-encoded text)',
    xml: `<GetRoleResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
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
</GetRoleResponse>`,
    call: { client: 'iam', command: 'GetRoleCommand', input: { RoleName: 'S3Access' } }
  },
  {
    what: 'IAM ListUsers',
    xml: `<ListUsersResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
   <ListUsersResult>
      <Users>
         <member><UserId>AID2MAB8DPLSRHEXAMPLE</UserId><Path>/division_abc/subdivision_xyz/engineering/</Path><UserName>Andrew</UserName></member>
         <member><UserId>AIDIODR4TAW7CSEXAMPLE</UserId><Path>/division_abc/subdivision_xyz/engineering/</Path><UserName>Jackie</UserName></member>
      </Users>
      <IsTruncated>false</IsTruncated>
   </ListUsersResult>
   <ResponseMetadata><RequestId>7a62c49f-347e-4fc4-9331-6e8eEXAMPLE</RequestId></ResponseMetadata>
</ListUsersResponse>`,
    call: { client: 'iam', command: 'ListUsersCommand' }
  },
  {
    what: 'IAM error',
    xml: `<ErrorResponse xmlns="https://iam.amazonaws.com/doc/2010-05-08/">
  <Error>
    <Type>Sender</Type>
    <Code>NoSuchEntity</Code>
    <Message>The user with name nobody cannot be found.</Message>
  </Error>
  <RequestId>1a2b</RequestId>
</ErrorResponse>`,
    call: { client: 'iam', command: 'GetUserCommand', input: { UserName: 'nobody' }, status: 404 }
  },
  {
    what: 'SNS GetTopicAttributes (a map of entries, JSON in the text)',
    xml: `<GetTopicAttributesResponse xmlns="http://sns.amazonaws.com/doc/2010-03-31/">
  <GetTopicAttributesResult>
    <Attributes>
      <entry><key>Owner</key><value>123456789012</value></entry>
      <entry><key>Policy</key><value>{"Version":"2008-10-17","Id":"us-east-1/698519295917/test__default_policy_ID","Statement":[{"Effect":"Allow","Sid":"us-east-1/698519295917/test__default_statement_ID"}]}</value></entry>
      <entry><key>TopicArn</key><value>arn:aws:sns:us-east-1:123456789012:My-Topic</value></entry>
      <entry><key>DisplayName</key><value/></entry>
    </Attributes>
  </GetTopicAttributesResult>
  <ResponseMetadata><RequestId>057f074c-33a7-11df-9540-99d0768312d3</RequestId></ResponseMetadata>
</GetTopicAttributesResponse>`,
    call: { client: 'sns', command: 'GetTopicAttributesCommand', input: { TopicArn: 'arn:aws:sns:us-east-1:123456789012:My-Topic' } }
  },
  {
    what: 'SNS ListTopics',
    xml: `<ListTopicsResponse xmlns="http://sns.amazonaws.com/doc/2010-03-31/"><ListTopicsResult><Topics><member><TopicArn>arn:aws:sns:us-east-1:123456789012:My-Topic</TopicArn></member></Topics><NextToken>AAA/BBB==</NextToken></ListTopicsResult><ResponseMetadata><RequestId>3f1478c7</RequestId></ResponseMetadata></ListTopicsResponse>`,
    call: { client: 'sns', command: 'ListTopicsCommand' }
  },
  {
    what: 'CloudWatch DescribeAlarms',
    xml: `<DescribeAlarmsResponse xmlns="http://monitoring.amazonaws.com/doc/2010-08-01/">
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
</DescribeAlarmsResponse>`,
    call: { client: 'cloudwatch', command: 'DescribeAlarmsCommand' }
  },
  {
    what: 'CloudWatch GetMetricStatistics',
    xml: `<GetMetricStatisticsResponse xmlns="http://monitoring.amazonaws.com/doc/2010-08-01/"><GetMetricStatisticsResult><Datapoints><member><Timestamp>2024-05-12T10:00:00Z</Timestamp><Average>1.5E-3</Average><Unit>Percent</Unit></member><member><Timestamp>2024-05-12T11:00:00Z</Timestamp><Average>2</Average><Unit>Percent</Unit></member></Datapoints><Label>CPUUtilization</Label></GetMetricStatisticsResult></GetMetricStatisticsResponse>`,
    call: { client: 'cloudwatch', command: 'GetMetricStatisticsCommand', input: { Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', StartTime: new Date(0), EndTime: new Date(1), Period: 60 } }
  },
  {
    what: 'SQS ReceiveMessage (markup and CDATA in a body)',
    xml: `<ReceiveMessageResponse><ReceiveMessageResult><Message><MessageId>5fea7756</MessageId><Body>&lt;b&gt;bold&lt;/b&gt; &amp;amp; &#9731;</Body><Attribute><Name>SenderId</Name><Value>195004372649</Value></Attribute><Attribute><Name>SentTimestamp</Name><Value>1238099229000</Value></Attribute></Message><Message><Body><![CDATA[<xml a="1">]]></Body></Message></ReceiveMessageResult></ReceiveMessageResponse>`
  },
  {
    what: 'CloudFormation GetTemplate (line breaks as references)',
    xml: `<GetTemplateResponse xmlns="http://cloudformation.amazonaws.com/doc/2010-05-15/">\n  <GetTemplateResult>\n    <TemplateBody>{&#xD;&#xA;  "Resources" : {}&#xD;&#xA;}&#10;</TemplateBody>\n  </GetTemplateResult>\n</GetTemplateResponse>`,
    call: { client: 'cloudformation', command: 'GetTemplateCommand', input: { StackName: 's' } }
  }
];
