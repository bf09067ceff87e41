import { describe, expect, it } from 'vitest';
import { SERVICE_IDS, ServiceTable, resolveTabs, serviceEntry } from './serviceTable';

describe('ServiceTable', () => {
  it('keeps the default service order and answers only its own ids', () => {
    expect(SERVICE_IDS).toEqual([
      'cloudwatch', 'ec2', 's3', 'dynamodb', 'sqs', 'cloudfront', 'stepfunctions',
      'lambda', 'sns', 'iam', 'secretsmanager', 'elasticbeanstalk', 'cloudformation', 'ses'
    ]);
    expect(serviceEntry('toString')).toBeUndefined();
    expect(serviceEntry('s3')?.label).toBe('S3');
  });
});

describe('resolveTabs', () => {
  const ids = (service: keyof typeof ServiceTable, path: string) =>
    resolveTabs(ServiceTable[service], path).map((t) => `${t.id}=${t.label}`);

  it.each([
    ['s3', '/s3', []],
    ['s3', '/s3/bucket/b1/details', ['bucket/b1/objects=Objects', 'bucket/b1/details=Details']],
    ['s3', '/s3/bucket/my%20b/objects/detail/a/b', ['bucket/my%20b/objects=Objects', 'bucket/my%20b/details=Details']],
    ['s3', '/s3/bucket/', []],
    ['s3', '/s3/bucket//x', []],
    ['dynamodb', '/dynamodb/table/t1/explore', ['table/t1/explore=Explore', 'table/t1/details=Details']],
    ['sqs', '/sqs', []],
    ['ec2', '/ec2/instances/i-1', ['instances=Instances', 'amis=AMIs', 'volumes=Volumes', 'snapshots=Snapshots',
      'security-groups=Security Groups', 'key-pairs=Key Pairs', 'elastic-ips=Elastic IPs']],
    ['sns', '/sns', ['=Topics', 'subscriptions=Subscriptions']],
    ['lambda', '/lambda', []]
  ] as const)('%s at %s', (service, path, expected) => {
    expect(ids(service, path)).toEqual(expected);
  });

  it('never filters EC2 tabs', () => {
    expect(resolveTabs(ServiceTable.ec2, '/ec2')).toHaveLength(7);
  });
});
