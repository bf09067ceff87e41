import { describe, expect, it } from 'vitest';
import { createRequestHandler, type ShellFetch } from '$lib/aws/requestHandler';
import { AwsClientManager } from '$lib/aws/clientManager.svelte';
import { FileRange } from '$lib/shell/http';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { browserCrumbs, folderKey, objectRows, parentPrefix, uploadFile } from './objects';

describe('object browser addresses', () => {
  it.each([
    ['data/2024/report.csv', 'data/2024/'],
    ['report.csv', ''],
    ['folder/', 'folder/']
  ])('%s lies in "%s"', (key, prefix) => {
    expect(parentPrefix(key)).toBe(prefix);
  });

  it('trails a/b/ as the bucket, a and b', () => {
    const path = '/s3/bucket/b/objects';
    expect(browserCrumbs('b', 'a/b/', path)).toEqual([
      { name: 'b', href: path, path },
      { name: 'a', href: `${path}?prefix=a%2F`, path },
      { name: 'b', href: `${path}?prefix=a%2Fb%2F`, path }
    ]);
    expect(browserCrumbs('b', '', path)).toHaveLength(1);
  });

  it('shows folder names with "%" and blanks as they are in the key', () => {
    const path = '/s3/bucket/b/objects';
    breadcrumbStore.updateFromUrl(path);
    breadcrumbStore.setResources(browserCrumbs('b', '100%41 done/x y/', path));
    expect(breadcrumbStore.parts.slice(-2).map((c) => c.label)).toEqual(['100%41 done', 'x y']);
  });

  it.each([
    ['', 'photos', 'photos/'],
    ['', 'photos/', 'photos/'],
    ['a/', 'x y', 'a/x y/']
  ])('a folder typed in "%s" as "%s" is the key %s', (prefix, name, key) => {
    expect(folderKey(prefix, name)).toBe(key);
  });

  it('names rows by what follows the prefix and leaves the folder\'s own marker out', () => {
    const rows = objectRows({ CommonPrefixes: [{ Prefix: 'a/sub/' }], Contents: [{ Key: 'a/' }, { Key: 'a/f.txt', Size: 2048 }], $metadata: {} }, 'a/');
    expect(rows.map((r) => [r.type, r.key, r.name, r.size])).toEqual([
      ['folder', 'a/sub/', 'sub/', '-'],
      ['file', 'a/f.txt', 'f.txt', '2 KB']
    ]);
  });
});

describe('an upload as it is sent', () => {
  // The manager's S3 client, over a request handler that records instead of sending.
  async function recordingS3() {
    const sent: { url: string; headers: [string, string][]; body: Uint8Array | FileRange | null }[] = [];
    const fetch: ShellFetch = async (_method, url, headers, body) => {
      sent.push({ url, headers, body });
      return { status: 200, statusText: 'OK', url, headers: [['etag', '"x"']], body: new Uint8Array(0) };
    };
    const manager = new AwsClientManager();
    manager.setCredentials({ access_key_id: 'AKIDEXAMPLE', secret_access_key: 'secret', session_token: null, region: 'eu-west-1' });
    const s3 = (await manager.client('s3'))!;
    const recording = new (s3.constructor as new (c: object) => typeof s3)({
      region: 'eu-west-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: createRequestHandler(fetch)
    });
    return { sent, recording };
  }

  it('carries the file\'s bytes unhashed in the signature and without a checksum of the page\'s making', async () => {
    const { sent, recording } = await recordingS3();
    const file = new File([new Uint8Array([0, 1, 255])], 'a.bin', { type: 'application/octet-stream' });
    Object.defineProperty(file, 'arrayBuffer', { value: async () => new Uint8Array([0, 1, 255]).buffer });
    await uploadFile(recording, 'bucket-one', 'in/', file);
    const headers = Object.fromEntries(sent[0].headers.map(([n, v]) => [n.toLowerCase(), v]));
    expect(sent[0].url).toBe('https://bucket-one.s3.eu-west-1.amazonaws.com/in/a.bin?x-id=PutObject');
    expect(headers['x-amz-content-sha256']).toBe('UNSIGNED-PAYLOAD');
    expect(headers.authorization).toMatch(/^AWS4-HMAC-SHA256 /);
    expect(Object.keys(headers).filter((n) => n.startsWith('x-amz-checksum-'))).toEqual([]);
    expect(Array.from((sent[0].body as Uint8Array | null) ?? [])).toEqual([0, 1, 255]);
  });

  it('names a file chosen in the shell by its grant, as a range the shell reads, typed as the shell typed it', async () => {
    const { sent, recording } = await recordingS3();
    await uploadFile(recording, 'bucket-one', 'in/', { grant: 'c0ffee', name: 'chart.png', size: 300 * 1024, type: 'image/png' });
    const headers = Object.fromEntries(sent[0].headers.map(([n, v]) => [n.toLowerCase(), v]));
    expect(sent[0].url).toBe('https://bucket-one.s3.eu-west-1.amazonaws.com/in/chart.png?x-id=PutObject');
    expect(headers['x-amz-content-sha256']).toBe('UNSIGNED-PAYLOAD');
    expect(headers['content-type']).toBe('image/png');
    expect(sent[0].body).toEqual(new FileRange('c0ffee', 0, 300 * 1024));
  });
});
