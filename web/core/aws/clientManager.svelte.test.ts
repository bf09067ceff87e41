import { ListBucketsCommand, S3Client } from '@aws-sdk/client-s3';
import { flushSync } from 'svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellFetch, ShellFetchResponse } from './requestHandler';

type Exchange = { method: string; url: string; headers: [string, string][] };
const exchanges: Exchange[] = [];
let answer: (url: string) => ShellFetchResponse;

vi.mock('./requestHandler', async (original) => {
  const real = await original<typeof import('./requestHandler')>();
  const fetch: ShellFetch = async (method, url, headers) => {
    exchanges.push({ method, url, headers });
    return answer(url);
  };
  return { ...real, customRequestHandler: real.createRequestHandler(fetch) };
});

const { AwsClientManager } = await import('./clientManager.svelte');

const xml = (status: number, body: string, headers: [string, string][] = []): ShellFetchResponse => ({
  status,
  statusText: '',
  url: '',
  headers: [['content-type', 'application/xml'], ...headers],
  body: new TextEncoder().encode(body)
});
const location = (value: string) =>
  xml(
    200,
    value
      ? `<?xml version="1.0"?><LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/">${value}</LocationConstraint>`
      : '<?xml version="1.0"?><LocationConstraint xmlns="http://s3.amazonaws.com/doc/2006-03-01/"/>'
  );
const listBuckets = () => xml(200, '<ListAllMyBucketsResult><Buckets></Buckets></ListAllMyBucketsResult>');

const keysA = { access_key_id: 'AKIDPROFILEA', secret_access_key: 'sa', session_token: null, region: 'eu-west-1' };
const keysB = { access_key_id: 'AKIDPROFILEB', secret_access_key: 'sb', session_token: 'tok', region: 'eu-west-1' };

const header = (e: Exchange, name: string) => e.headers.find(([n]) => n.toLowerCase() === name)?.[1];

beforeEach(() => {
  exchanges.length = 0;
  answer = listBuckets;
});

describe('AwsClientManager', () => {
  it('answers none and fails bucket look-ups before anyone signs in', async () => {
    const m = new AwsClientManager();
    expect([m.s3, m.cw, m.ec2, m.getS3Client('us-west-2'), m.getCWClient()]).toEqual([null, null, null, null, null]);
    expect(await m.client('iam')).toBeNull();
    await expect(m.getBucketRegion('b')).rejects.toThrow('AWS not initialized');
    m.primeBucketRegion('b', 'ap-south-1');
    await expect(m.getBucketRegion('b')).resolves.toBe('ap-south-1');
  });

  it('builds each client once per sign-in and hands out the default one for its own region', async () => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    const s3 = await m.client('s3');
    expect(s3).not.toBeNull();
    expect(m.s3).toBe(s3);
    expect(m.getS3Client()).toBe(s3);
    expect(m.getS3Client('')).toBe(s3);
    expect(m.getS3Client('eu-west-1')).toBe(s3);
    const other = m.getS3Client('us-west-2');
    expect(other).not.toBe(s3);
    expect(m.getS3Client('us-west-2')).toBe(other);
    expect(await other?.config.region()).toBe('us-west-2');
    const cw = await m.client('cw');
    expect(m.getCWClient('eu-west-1')).toBe(cw);
    expect(m.getCWClient('us-east-1')).not.toBe(cw);
  });

  it('lets S3 clients checksum bodies only where an operation requires it, regional ones too', async () => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    const s3 = await m.client('s3');
    for (const client of [s3, m.getS3Client('us-west-2')]) {
      expect(client).toBeInstanceOf(S3Client);
      expect(await client?.config.requestChecksumCalculation()).toBe('WHEN_REQUIRED');
      expect(await client?.config.responseChecksumValidation()).toBe('WHEN_REQUIRED');
    }
  });

  it('signs with the newest credentials after a switch, also through cached regional clients', async () => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    await m.client('s3');
    const first = m.getS3Client('us-west-2');
    await first?.send(new ListBucketsCommand({}));
    expect(header(exchanges[0], 'authorization')).toContain('Credential=AKIDPROFILEA/');
    expect(header(exchanges[0], 'x-amz-security-token')).toBeUndefined();

    m.setCredentials(keysB);
    expect(m.getCredentials()).toBe(keysB);
    const second = m.getS3Client('us-west-2');
    expect(second).not.toBe(first);
    await second?.send(new ListBucketsCommand({}));
    expect(header(exchanges[1], 'authorization')).toContain('Credential=AKIDPROFILEB/');
    expect(header(exchanges[1], 'x-amz-security-token')).toBe('tok');
  });

  it('re-runs effects that read a getter when the client becomes available and when credentials change', async () => {
    const m = new AwsClientManager();
    const seen: unknown[] = [];
    const stop = $effect.root(() => {
      $effect(() => {
        seen.push(m.sqs);
      });
    });
    flushSync();
    m.setCredentials(keysA);
    await m.client('sqs');
    flushSync();
    const a = m.sqs;
    m.setCredentials(keysB);
    flushSync();
    stop();
    expect(seen[0]).toBeNull();
    expect(seen).toContain(a);
    expect(seen.at(-1)).not.toBe(a);
    expect(seen.at(-1)).not.toBeNull();
  });

  it.each([
    ['EU', 'eu-west-1'],
    ['', 'us-east-1'],
    ['ap-southeast-2', 'ap-southeast-2']
  ])('reads the location %j as %s and caches it', async (constraint, region) => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    answer = () => location(constraint);
    await expect(m.getBucketRegion('my-bucket')).resolves.toBe(region);
    await expect(m.getBucketRegion('my-bucket')).resolves.toBe(region);
    expect(exchanges).toHaveLength(1);
    expect(exchanges[0].url).toContain('location');
  });

  it('falls back to the region header of a failed answer, and caches it', async () => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    answer = () =>
      xml(403, '<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>', [
        ['x-amz-bucket-region', 'eu-central-1']
      ]);
    await expect(m.getBucketRegion('locked')).resolves.toBe('eu-central-1');
    await expect(m.getBucketRegion('locked')).resolves.toBe('eu-central-1');
    expect(exchanges).toHaveLength(1);
    expect(await (await m.getS3ClientForBucket('locked'))?.config.region()).toBe('eu-central-1');
  });

  it('falls back to the signed-in region without caching when nothing tells the region', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    answer = () => xml(403, '<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>');
    await expect(m.getBucketRegion('locked')).resolves.toBe('eu-west-1');
    await expect(m.getBucketRegion('locked')).resolves.toBe('eu-west-1');
    expect(exchanges).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith('Failed to get bucket location for locked', expect.anything());
  });

  it('keeps known bucket regions across sign-ins', async () => {
    const m = new AwsClientManager();
    m.setCredentials(keysA);
    answer = () => location('sa-east-1');
    await m.getBucketRegion('kept');
    m.setCredentials(keysB);
    await expect(m.getBucketRegion('kept')).resolves.toBe('sa-east-1');
    expect(exchanges).toHaveLength(1);
    expect(await (await m.getCWClientForBucket('kept'))?.config.region()).toBe('sa-east-1');
  });
});
