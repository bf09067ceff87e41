import { DeleteObjectCommand, GetObjectCommand, PutObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { describe, expect, it, vi } from 'vitest';
import { fetchAnswer, installFakeShell } from '../testing/fakeShell';
import { FileRange, type ShellDownloadResponse } from '../shell/http';
import {
  createRequestHandler,
  customRequestHandler,
  type DownloadHandlerOptions,
  type ShellDownload,
  requestHeaders,
  requestUrl,
  type ShellFetch,
  type ShellFetchResponse,
  type UploadHandlerOptions
} from './requestHandler';

const ok = (over: Partial<ShellFetchResponse> = {}): ShellFetchResponse => ({
  status: 200,
  statusText: 'OK',
  url: '',
  headers: [],
  body: new Uint8Array(0),
  ...over
});

function recorder(answer: ShellFetchResponse | (() => Promise<ShellFetchResponse>) = ok()) {
  const calls: { method: string; url: string; headers: [string, string][]; body: Uint8Array | FileRange | null }[] = [];
  const fetch: ShellFetch = async (method, url, headers, body) => {
    calls.push({ method, url, headers, body });
    return typeof answer === 'function' ? answer() : answer;
  };
  return { calls, fetch };
}

describe('requestUrl', () => {
  it.each([
    [{ protocol: 'https:', hostname: 'h.example', path: '/p', query: { a: ['1', '2'], b: 'x y' } }, 'https://h.example/p?a=1&a=2&b=x%20y'],
    [{ protocol: 'https:', hostname: 'h.example', path: '/p?x-id=Get', query: { c: 'd' } }, 'https://h.example/p?x-id=Get&c=d'],
    [{ protocol: '', hostname: 'h.example', port: 8443, path: '/', query: {} }, 'https://h.example:8443/'],
    [{ protocol: 'http', hostname: 'h.example', path: '/a%20b' }, 'http://h.example/a%20b'],
    [{ protocol: 'https:', hostname: '', path: '/only/path', query: { 'k/ey': "v&'!*" } }, "/only/path?k%2Fey=v%26'!*"],
    [{ protocol: 'https:', hostname: 'h', path: '/', query: { uploads: null, é: 'ü' } }, 'https://h/?uploads&%C3%A9=%C3%BC']
  ])('%o -> %s', (request, url) => {
    expect(requestUrl(request)).toBe(url);
  });
});

describe('requestHeaders', () => {
  it('drops connection headers in any letter case and keeps the rest', () => {
    const kept = requestHeaders({
      Host: 'h',
      'CONTENT-LENGTH': '3',
      connection: 'keep-alive',
      Expect: '100-continue',
      te: 'x',
      Trailer: 'x',
      'Transfer-Encoding': 'chunked',
      upgrade: 'x',
      Via: 'x',
      'Keep-Alive': 'x',
      'X-Amz-Date': '20240101T000000Z',
      authorization: 'AWS4-HMAC-SHA256 ...'
    });
    expect(kept).toEqual([
      ['X-Amz-Date', '20240101T000000Z'],
      ['authorization', 'AWS4-HMAC-SHA256 ...']
    ]);
  });
});

describe('handle', () => {
  const base = { protocol: 'https:', hostname: 'h', path: '/', query: {}, headers: {} };

  it.each(['GET', 'HEAD', 'get'])('sends no body with %s', async (method) => {
    const { calls, fetch } = recorder();
    await createRequestHandler(fetch).handle({ ...base, method, body: 'ignored' });
    expect(calls[0].body).toBeNull();
  });

  it.each([
    ['text', 'héllo', [104, 195, 169, 108, 108, 111]],
    ['bytes', new Uint8Array([1, 2, 3]), [1, 2, 3]],
    ['a view', new DataView(new Uint8Array([9, 8, 7, 6]).buffer, 1, 2), [8, 7]],
    ['a stream', new ReadableStream({ start: (c) => (c.enqueue(new Uint8Array([4])), c.close()) }), [4]]
  ])('passes %s as bytes with POST', async (_, body, bytes) => {
    const { calls, fetch } = recorder();
    await createRequestHandler(fetch).handle({ ...base, method: 'POST', body });
    expect(Array.from((calls[0].body as Uint8Array | null) ?? [])).toEqual(bytes);
  });

  it('sends no body when the request has none', async () => {
    const { calls, fetch } = recorder();
    await createRequestHandler(fetch).handle({ ...base, method: 'DELETE' });
    expect(calls[0].body).toBeNull();
  });

  it('answers status, headers and the whole body as one block', async () => {
    const { fetch } = recorder(
      ok({ status: 201, headers: [['x-amz-request-id', 'r1'], ['set-cookie', 'a'], ['set-cookie', 'b']], body: new Uint8Array([1, 2]) })
    );
    const { response } = await createRequestHandler(fetch).handle({ ...base, method: 'PUT' });
    expect(response.statusCode).toBe(201);
    expect(response.headers).toEqual({ 'x-amz-request-id': 'r1', 'set-cookie': 'a, b' });
    const reader = (response.body as ReadableStream<Uint8Array>).getReader();
    expect(Array.from((await reader.read()).value ?? [])).toEqual([1, 2]);
    expect((await reader.read()).done).toBe(true);
  });

  it('fails with the shell failure unchanged', async () => {
    const fetch: ShellFetch = () => Promise.reject('url not allowed on the configured scope: https://x');
    await expect(createRequestHandler(fetch).handle({ ...base, method: 'GET' })).rejects.toBe(
      'url not allowed on the configured scope: https://x'
    );
  });
});

describe('through an AWS client', () => {
  const client = (fetch: ShellFetch) =>
    new S3Client({
      region: 'eu-west-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: createRequestHandler(fetch)
    });

  it('takes a 204 answer with an empty body', async () => {
    const { calls, fetch } = recorder(ok({ status: 204, statusText: 'No Content' }));
    await expect(client(fetch).send(new DeleteObjectCommand({ Bucket: 'bucket-one', Key: 'a b/c.txt' }))).resolves.toBeDefined();
    expect(calls[0].method).toBe('DELETE');
    expect(calls[0].url).toBe('https://bucket-one.s3.eu-west-1.amazonaws.com/a%20b/c.txt?x-id=DeleteObject');
    expect(calls[0].headers.some(([n]) => n.toLowerCase() === 'host')).toBe(false);
    expect(calls[0].headers.some(([n]) => n.toLowerCase() === 'authorization')).toBe(true);
  });

  it.each(['a/../b.txt', 'x/./y.txt', 'dir/..', '../top', 'a//b'])('sends the key %s as its own path, dot segments kept', async (key) => {
    const { calls, fetch } = recorder(ok({ status: 204 }));
    await client(fetch).send(new DeleteObjectCommand({ Bucket: 'bucket-one', Key: key }));
    expect(calls[0].url).toBe(`https://bucket-one.s3.eu-west-1.amazonaws.com/${key}?x-id=DeleteObject`);
  });

  it('sends an upload body and reads a download body', async () => {
    const put = recorder(ok({ headers: [['etag', '"x"']] }));
    await client(put.fetch).send(new PutObjectCommand({ Bucket: 'b1', Key: 'k', Body: 'data' }));
    expect(new TextDecoder().decode((put.calls[0].body as Uint8Array | null) ?? undefined)).toBe('data');

    const get = recorder(ok({ headers: [['content-type', 'text/plain']], body: new TextEncoder().encode('hello') }));
    const answer = await client(get.fetch).send(new GetObjectCommand({ Bucket: 'b1', Key: 'k' }));
    expect(await answer.Body?.transformToString()).toBe('hello');
  });

  it('turns a shell failure into an error with that message, without retrying', async () => {
    let count = 0;
    const fetch: ShellFetch = () => {
      count++;
      return Promise.reject('error sending request');
    };
    await expect(client(fetch).send(new DeleteObjectCommand({ Bucket: 'b', Key: 'k' }))).rejects.toThrow(
      'error sending request'
    );
    expect(count).toBe(1);
  });

  it('hands the caller\'s abort signal to the shell, and sends nothing once it is aborted', async () => {
    const signals: (AbortSignal | undefined)[] = [];
    const fetch: ShellFetch = async (_m, url, _h, _b, signal) => {
      signals.push(signal);
      return ok({ status: 204, url });
    };
    const abort = new AbortController();
    await client(fetch).send(new DeleteObjectCommand({ Bucket: 'b', Key: 'k' }), { abortSignal: abort.signal });
    await client(fetch).send(new DeleteObjectCommand({ Bucket: 'b', Key: 'k' }));
    expect(signals).toEqual([abort.signal, undefined]);

    abort.abort();
    await expect(client(fetch).send(new DeleteObjectCommand({ Bucket: 'b', Key: 'k' }), { abortSignal: abort.signal })).rejects.toMatchObject({
      name: 'AbortError'
    });
    expect(signals).toHaveLength(2);
  });

  it('passes a range of a chosen file on unread, its length given, with what hears its body go out', async () => {
    const sent: unknown[][] = [];
    const fetch: ShellFetch = async (...args) => {
      sent.push(args);
      return ok({ headers: [['etag', '"x"']] });
    };
    const range = new FileRange('c0ffee', 16 * 1024 * 1024, 8 * 1024 * 1024);
    const onSent = vi.fn();
    const options: UploadHandlerOptions = { upload: { onSent } };
    const put = new PutObjectCommand({ Bucket: 'b1', Key: 'k', Body: range as unknown as Uint8Array, ContentLength: range.length });
    // As the client manager's S3 clients are: no checksum of the page's making.
    const s3 = new S3Client({
      region: 'eu-west-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestChecksumCalculation: 'WHEN_REQUIRED',
      requestHandler: createRequestHandler(fetch)
    });
    await s3.send(put, options);
    const [method, , headers, body, signal, hears] = sent[0];
    expect([method, body, signal, hears]).toEqual(['PUT', range, undefined, onSent]);
    expect(body).toBe(range);
    // The shell sets the length of what it sends.
    expect((headers as [string, string][]).filter(([n]) => n.toLowerCase() === 'content-length')).toEqual([]);
  });

  it('decodes an AWS error answer into the service error', async () => {
    const body = new TextEncoder().encode(
      '<?xml version="1.0"?><Error><Code>NoSuchKey</Code><Message>The key does not exist</Message></Error>'
    );
    const { fetch } = recorder(ok({ status: 404, statusText: 'Not Found', headers: [['content-type', 'application/xml']], body }));
    await expect(client(fetch).send(new GetObjectCommand({ Bucket: 'b', Key: 'k' }))).rejects.toMatchObject({
      name: 'NoSuchKey',
      message: 'The key does not exist'
    });
  });
});

describe('a GetObject sent with a download', () => {
  const saveTo = { folder: '/home/me/Downloads', name: 'k.bin', conflict: 'rename' as const };
  function downloader(answer: ShellDownloadResponse) {
    const calls: { url: string; headers: [string, string][]; saveTo: unknown; signal?: AbortSignal }[] = [];
    const download: ShellDownload = async (url, headers, target, options) => {
      calls.push({ url, headers, saveTo: target, signal: options.signal });
      options.onProgress?.(3, 3);
      return answer;
    };
    return { calls, download };
  }
  const client = (fetch: ShellFetch, download: ShellDownload) =>
    new S3Client({
      region: 'eu-west-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: createRequestHandler(fetch, download)
    });

  it('goes to the shell\'s download, signed, with its target and signal; the SDK gets the head and no bytes', async () => {
    const plain = recorder();
    const { calls, download } = downloader({ ...ok({ headers: [['etag', '"e1"'], ['content-length', '3']] }), file: { path: '/home/me/Downloads/k.bin', bytes: 3 } });
    const controller = new AbortController();
    const onSaved = vi.fn();
    const onProgress = vi.fn();
    const options: DownloadHandlerOptions = { abortSignal: controller.signal, download: { saveTo, onSaved, onProgress } };
    const answer = await client(plain.fetch, download).send(new GetObjectCommand({ Bucket: 'bucket-one', Key: 'a/../k.bin' }), options);
    expect(plain.calls).toEqual([]);
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe('https://bucket-one.s3.eu-west-1.amazonaws.com/a/../k.bin?x-id=GetObject');
    expect(calls[0].headers.some(([n]) => n === 'authorization')).toBe(true);
    expect(calls[0].saveTo).toEqual(saveTo);
    expect(calls[0].signal).toBe(controller.signal);
    expect(onProgress).toHaveBeenCalledWith(3, 3);
    expect(onSaved).toHaveBeenCalledWith({ path: '/home/me/Downloads/k.bin', bytes: 3 });
    expect(answer.ETag).toBe('"e1"');
  });

  it('an error answer becomes the service error and tells of no file', async () => {
    const body = new TextEncoder().encode('<?xml version="1.0"?><Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>');
    const { download } = downloader({ ...ok({ status: 403, statusText: 'Forbidden', headers: [['content-type', 'application/xml']], body }), file: null });
    const onSaved = vi.fn();
    const options: DownloadHandlerOptions = { download: { saveTo, onSaved } };
    await expect(client(recorder().fetch, download).send(new GetObjectCommand({ Bucket: 'bucket-one', Key: 'k' }), options)).rejects.toMatchObject({
      name: 'AccessDenied',
      message: 'Access Denied'
    });
    expect(onSaved).not.toHaveBeenCalled();
  });
});

describe('customRequestHandler over the bridge', () => {
  it('sends the request to the HTTP facility and reads the body blocks', async () => {
    const block = (bytes: number[], flag: number) => new Uint8Array([...bytes, flag]).buffer;
    const blocks = [block([104, 105], 0), block([33], 1)];
    const shell = installFakeShell({
      'plugin:http|fetch': () =>
        fetchAnswer({ status: 200, statusText: 'OK', url: 'https://h/x', headers: [['x-a', '1']], rid: 8 }, blocks.shift()!),
      'plugin:http|fetch_read_body': () => blocks.shift()
    });
    try {
      const { response } = await customRequestHandler.handle({
        protocol: 'https:',
        hostname: 'h',
        path: '/x',
        method: 'POST',
        query: { q: 'a b' },
        headers: { Host: 'h', 'X-Amz-Date': 'd', 'Content-Type': 'application/json' },
        body: '{}'
      });
      expect(shell.callsOf('plugin:http|fetch')).toEqual([
        {
          clientConfig: {
            method: 'POST',
            url: 'https://h/x?q=a%20b',
            headers: [
              ['X-Amz-Date', 'd'],
              ['Content-Type', 'application/json']
            ],
            data: new TextEncoder().encode('{}')
          },
          send: true
        }
      ]);
      // The first block came with the head; the second is read.
      expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([{ rid: 8 }]);
      const chunk = await (response.body as ReadableStream<Uint8Array>).getReader().read();
      expect(new TextDecoder().decode(chunk.value)).toBe('hi!');
      expect(response.headers).toEqual({ 'x-a': '1' });
    } finally {
      shell.uninstall();
    }
  });
});

describe('upload bodies over the bridge', () => {
  const bridge = () =>
    installFakeShell({
      'plugin:http|fetch': () =>
        fetchAnswer(
          { status: 200, statusText: 'OK', url: 'https://b1.s3.eu-west-1.amazonaws.com/k', headers: [['etag', '"x"']], rid: 8 },
          new Uint8Array([1])
        )
    });
  const s3 = () =>
    new S3Client({
      region: 'eu-west-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: customRequestHandler
    });
  const sentData = (shell: ReturnType<typeof installFakeShell>) =>
    (shell.callsOf('plugin:http|fetch')[0].clientConfig as { data: unknown }).data;

  it('names a range of a chosen file to the facility, asking to hear its body go out', async () => {
    const shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => ({ status: 200, statusText: 'OK', url: 'https://b1.s3.eu-west-1.amazonaws.com/k', headers: [['etag', '"x"']], rid: 6 }),
      'plugin:http|fetch_read_body': () => new Uint8Array([1]).buffer
    });
    try {
      const options: UploadHandlerOptions = { upload: { onSent: () => undefined } };
      const Body = new FileRange('c0ffee', 0, 5) as unknown as Uint8Array;
      const client = new S3Client({
        region: 'eu-west-1',
        credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
        requestChecksumCalculation: 'WHEN_REQUIRED',
        requestHandler: customRequestHandler
      });
      await client.send(new PutObjectCommand({ Bucket: 'b1', Key: 'k', Body, ContentLength: 5 }), options);
      expect(sentData(shell)).toEqual({ grant: 'c0ffee', offset: 0, length: 5 });
      expect((shell.callsOf('plugin:http|fetch')[0].clientConfig as { uploadProgress?: boolean }).uploadProgress).toBe(true);
    } finally {
      shell.uninstall();
    }
  });

  it('hands the bytes of a PutObject to the facility as the same bytes, never as numbers', async () => {
    const shell = bridge();
    try {
      const body = new Uint8Array(1 << 20).map((_, i) => (i * 7) & 0xff);
      await s3().send(new PutObjectCommand({ Bucket: 'b1', Key: 'k', Body: body }));
      const data = sentData(shell);
      expect(data).toBeInstanceOf(Uint8Array);
      expect(data).toBe(body);
    } finally {
      shell.uninstall();
    }
  });
});
