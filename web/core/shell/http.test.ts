import { afterEach, describe, expect, it, vi } from 'vitest';
import { fetchAnswer, installFakeShell, type FakeShell } from '../testing/fakeShell';
import { abortError, FileRange, shellDownload, shellFetch } from './http';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

/** A block as the shell sends it: the bytes, then the flag. */
function block(bytes: number[], flag: 0 | 1): ArrayBuffer {
  return Uint8Array.from([...bytes, flag]).buffer;
}

/**
 * The facility as the page meets it: `fetch` sends at once and answers the
 * head with the first block (the end alone when none is given), and
 * `fetch_read_body` answers the blocks after it.
 */
function fakeHttp(status: number, blocks: ArrayBuffer[], headers: [string, string][] = []): FakeShell {
  const queue = [...blocks];
  return installFakeShell({
    'plugin:http|fetch': () =>
      fetchAnswer({ status, statusText: 'OK', url: 'https://sts.amazonaws.com/', headers, rid: 8 }, queue.shift() ?? block([], 1)),
    'plugin:http|fetch_read_body': () => {
      const next = queue.shift();
      if (!next) throw 'read past the end';
      return next;
    },
    'plugin:http|fetch_cancel_body': () => null
  });
}

describe('shellFetch', () => {
  it('sends the request as clientConfig at once, then reads blocks until the end flag', async () => {
    shell = fakeHttp(200, [block([1, 2], 0), block([3], 0), block([], 1)], [['x-amzn-requestid', 'r1']]);
    const sent = new Uint8Array([9, 255]);
    const res = await shellFetch('POST', 'https://sts.amazonaws.com/', [['X-Amz-Date', 'd']], sent);
    expect(shell.callsOf('plugin:http|fetch')).toEqual([
      {
        clientConfig: {
          method: 'POST',
          url: 'https://sts.amazonaws.com/',
          headers: [['X-Amz-Date', 'd']],
          data: new Uint8Array([9, 255])
        },
        send: true
      }
    ]);
    // The body goes to the bridge as the caller's bytes, not as numbers.
    expect((shell.callsOf('plugin:http|fetch')[0].clientConfig as { data: unknown }).data).toBe(sent);
    // The first block came with the head.
    expect(shell.callsOf('plugin:http|fetch_send')).toEqual([]);
    expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([{ rid: 8 }, { rid: 8 }]);
    expect(Array.from(res.body)).toEqual([1, 2, 3]);
    expect(res).toMatchObject({ status: 200, statusText: 'OK', url: 'https://sts.amazonaws.com/' });
    expect(res.headers).toEqual([['x-amzn-requestid', 'r1']]);
  });

  it('sends null data for an empty or absent body', async () => {
    shell = fakeHttp(200, [block([], 1), block([], 1)]);
    await shellFetch('GET', 'https://sts.amazonaws.com/', [], null);
    await shellFetch('POST', 'https://sts.amazonaws.com/', [], new Uint8Array(0));
    expect(shell.callsOf('plugin:http|fetch').map((a) => (a.clientConfig as { data: unknown }).data)).toEqual([
      null,
      null
    ]);
  });

  it('adds the content type a text body implies unless one is given', async () => {
    shell = fakeHttp(200, [block([], 1), block([], 1)]);
    await shellFetch('POST', 'https://sts.amazonaws.com/', [], 'Action=x');
    await shellFetch('POST', 'https://sts.amazonaws.com/', [['Content-Type', 'application/x-www-form-urlencoded']], 'a');
    const configs = shell.callsOf('plugin:http|fetch').map((a) => a.clientConfig as { headers: unknown; data: unknown });
    expect(configs[0].headers).toEqual([['content-type', 'text/plain;charset=UTF-8']]);
    expect(configs[0].data).toEqual(new TextEncoder().encode('Action=x'));
    expect(configs[1].headers).toEqual([['Content-Type', 'application/x-www-form-urlencoded']]);
  });

  it.each([101, 103, 204, 205, 304])('does not read a body for status %i', async (status) => {
    shell = fakeHttp(status, []);
    const res = await shellFetch('DELETE', 'https://sts.amazonaws.com/', [], null);
    expect(res.status).toBe(status);
    expect(res.body.length).toBe(0);
    expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([]);
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toEqual([]);
  });

  it('drops the rest of a body that a bodiless status still carries', async () => {
    shell = fakeHttp(205, [block([1, 2], 0), block([3], 1)]);
    const res = await shellFetch('POST', 'https://sts.amazonaws.com/', [], null);
    expect(res.body.length).toBe(0);
    expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([]);
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toEqual([{ rid: 8 }]);
  });

  it.each([
    ['no head at all', new Uint8Array([1, 0]).buffer],
    ['a head longer than the answer', new Uint8Array([200, 0, 0, 0, 123]).buffer],
    ['a head that is not JSON', new Uint8Array([2, 0, 0, 0, 123, 123, 1]).buffer]
  ])('rejects an answer with %s', async (_, answer) => {
    shell = installFakeShell({ 'plugin:http|fetch': () => answer });
    await expect(shellFetch('GET', 'https://sts.amazonaws.com/', [], null)).rejects.toBeTypeOf('string');
  });

  it('cancels the body and rejects with the text when reading fails', async () => {
    shell = fakeHttp(200, [block([1], 0)]);
    await expect(shellFetch('GET', 'https://sts.amazonaws.com/', [], null)).rejects.toBe('read past the end');
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toEqual([{ rid: 8 }]);
  });

  it('rejects with the shell text for a refused URL without sending', async () => {
    shell = installFakeShell({
      'plugin:http|fetch': ({ clientConfig }) => {
        throw `url not allowed on the configured scope: ${(clientConfig as { url: string }).url}`;
      }
    });
    await expect(shellFetch('GET', 'http://sts.amazonaws.com/', [], null)).rejects.toBe(
      'url not allowed on the configured scope: http://sts.amazonaws.com/'
    );
    expect(shell.callsOf('plugin:http|fetch_send')).toEqual([]);
  });

  it('refuses a block without its flag byte', async () => {
    shell = fakeHttp(200, [new ArrayBuffer(0)]);
    await expect(shellFetch('GET', 'https://sts.amazonaws.com/', [], null)).rejects.toBeTypeOf('string');
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toEqual([{ rid: 8 }]);
  });

  // The declared length only decides where the blocks are put together: the
  // body is always exactly the bytes that arrived.
  it.each([
    { what: 'the declared length', length: ['content-length', '5'], blocks: [[1, 2], [3, 4, 5]] },
    { what: 'fewer bytes than declared', length: ['content-length', '9'], blocks: [[1, 2], [3]] },
    { what: 'more bytes than declared', length: ['content-length', '3'], blocks: [[1, 2], [3, 4], [5]] },
    { what: 'a body past the declared length in its first block', length: ['content-length', '1'], blocks: [[1, 2, 3]] },
    { what: 'no declared length', length: null, blocks: [[1], [2, 3]] },
    { what: 'a malformed length', length: ['content-length', '5x'], blocks: [[1, 2], [3]] },
    { what: 'a negative length', length: ['content-length', '-1'], blocks: [[1, 2], [3]] },
    { what: 'a length too large to keep in one buffer', length: ['content-length', '999999999999999'], blocks: [[7], [8]] }
  ])('reads the body whole with $what', async ({ length, blocks }) => {
    const sent = blocks.map((b) => block(b, 0));
    shell = fakeHttp(200, [...sent, block([], 1)], length ? [length as [string, string]] : []);
    const res = await shellFetch('GET', 'https://sts.amazonaws.com/', [], null);
    expect(Array.from(res.body)).toEqual(blocks.flat());
    expect(res.body.byteLength).toBe(blocks.flat().length);
  });

  // The shell puts the end flag on the last bytes when they had all arrived.
  it.each([
    { what: 'one block', length: ['content-length', '3'], blocks: [[1, 2, 3]] },
    { what: 'one block, no declared length', length: null, blocks: [[1, 2, 3]] },
    { what: 'the last of two blocks', length: ['content-length', '3'], blocks: [[1, 2], [3]] },
    { what: 'the last of two blocks, no declared length', length: null, blocks: [[1], [2, 3]] }
  ])('takes the last bytes that come with the end flag: $what', async ({ length, blocks }) => {
    const sent = blocks.map((b, i) => block(b, i === blocks.length - 1 ? 1 : 0));
    shell = fakeHttp(200, sent, length ? [length as [string, string]] : []);
    const res = await shellFetch('GET', 'https://sts.amazonaws.com/', [], null);
    expect(Array.from(res.body)).toEqual(blocks.flat());
    expect(shell.callsOf('plugin:http|fetch_read_body')).toHaveLength(blocks.length - 1);
  });

  it('reads the body whole when two lengths disagree', async () => {
    shell = fakeHttp(200, [block([1], 0), block([2, 3], 0), block([], 1)], [
      ['content-length', '2'],
      ['content-length', '3']
    ]);
    const res = await shellFetch('GET', 'https://sts.amazonaws.com/', [], null);
    expect(Array.from(res.body)).toEqual([1, 2, 3]);
  });

  it('answers an empty body for a HEAD request whose answer declares a length', async () => {
    shell = fakeHttp(200, [block([], 1)], [['content-length', '1000']]);
    const res = await shellFetch('HEAD', 'https://sts.amazonaws.com/', [], null);
    expect(res.body.length).toBe(0);
  });
});

describe('shellFetch with a signal', () => {
  /**
   * The facility in three steps: `fetch` records (answering the id 5),
   * `fetch_send` answers the head once `release` is called (or fails as the
   * shell does when the request was cancelled meanwhile).
   */
  function stepwise() {
    let release: () => void = () => {};
    let cancelled = false;
    const fake = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () =>
        new Promise((resolve, reject) => {
          release = () => (cancelled ? reject('request cancelled') : resolve({ status: 200, statusText: 'OK', url: 'https://s3.amazonaws.com/', headers: [['etag', '"e"']], rid: 6 }));
        }),
      'plugin:http|fetch_read_body': () => block([7], 1),
      'plugin:http|fetch_cancel': () => {
        cancelled = true;
        release();
        return null;
      },
      'plugin:http|fetch_cancel_body': () => null
    });
    return { fake, release: () => release() };
  }

  it('records the request first, then sends it and reads its body under the head\'s id', async () => {
    const { fake, release } = stepwise();
    shell = fake;
    const body = new Uint8Array([1, 2, 3]);
    const answer = shellFetch('PUT', 'https://s3.amazonaws.com/k', [], body, new AbortController().signal);
    await vi.waitFor(() => expect(fake.callsOf('plugin:http|fetch_send')).toEqual([{ rid: 5 }]));
    release();
    const res = await answer;
    expect(fake.callsOf('plugin:http|fetch')).toEqual([{ clientConfig: { method: 'PUT', url: 'https://s3.amazonaws.com/k', headers: [], data: body } }]);
    expect(fake.callsOf('plugin:http|fetch_read_body')).toEqual([{ rid: 6 }]);
    expect(res).toMatchObject({ status: 200, headers: [['etag', '"e"']] });
    expect(Array.from(res.body)).toEqual([7]);
    expect(fake.callsOf('plugin:http|fetch_cancel')).toEqual([]);
  });

  it('cancels a request that is being sent when its signal aborts, and rejects with an AbortError', async () => {
    const { fake } = stepwise();
    shell = fake;
    const abort = new AbortController();
    const answer = shellFetch('PUT', 'https://s3.amazonaws.com/k', [], new Uint8Array([1]), abort.signal);
    await vi.waitFor(() => expect(fake.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    abort.abort();
    await expect(answer).rejects.toMatchObject({ name: 'AbortError' });
    expect(fake.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 5 }]);
  });

  it('drops a request aborted while it was being recorded, and sends nothing for one aborted before', async () => {
    const abort = new AbortController();
    shell = installFakeShell({
      'plugin:http|fetch': () => {
        abort.abort();
        return 5;
      },
      'plugin:http|fetch_send': () => {
        throw 'unknown request id 5';
      },
      'plugin:http|fetch_cancel': () => null
    });
    await expect(shellFetch('PUT', 'https://s3.amazonaws.com/k', [], null, abort.signal)).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 5 }]);

    const before = shell.calls.length;
    await expect(shellFetch('PUT', 'https://s3.amazonaws.com/k', [], null, abort.signal)).rejects.toEqual(abortError());
    expect(shell.calls.length).toBe(before);
  });

  it('cancels the body of an answer when its signal aborts while it is read', async () => {
    const abort = new AbortController();
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => ({ status: 200, statusText: 'OK', url: '', headers: [], rid: 6 }),
      'plugin:http|fetch_read_body': () => {
        abort.abort();
        throw 'the response body was cancelled';
      },
      'plugin:http|fetch_cancel_body': () => null
    });
    await expect(shellFetch('GET', 'https://s3.amazonaws.com/k', [], null, abort.signal)).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toContainEqual({ rid: 6 });
  });

  it('keeps the shell\'s text for a failure that no abort caused', async () => {
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => {
        throw 'could not connect to s3.amazonaws.com';
      }
    });
    await expect(shellFetch('PUT', 'https://s3.amazonaws.com/k', [], null, new AbortController().signal)).rejects.toBe(
      'could not connect to s3.amazonaws.com'
    );
  });
});

describe('a body from a chosen file', () => {
  const head = { status: 200, statusText: 'OK', url: 'https://b.s3.amazonaws.com/k', headers: [['etag', '"e"']], rid: 6 };

  it('names the range to the shell, which reads it; what hears the body go out gets only its own reports', async () => {
    const seen: [number, number][] = [];
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => {
        shell!.emit('upload_progress', { rid: 5, bytes: 4096, total: 10000 });
        shell!.emit('upload_progress', { rid: 4, bytes: 1, total: 1 });
        shell!.emit('upload_progress', { rid: 5, bytes: 10000, total: 10000 });
        return head;
      },
      'plugin:http|fetch_read_body': () => block([], 1)
    });
    const res = await shellFetch('PUT', 'https://b.s3.amazonaws.com/k', [], new FileRange('a1b2', 8 * 1024 * 1024, 10000), undefined, (b, t) => seen.push([b, t]));
    expect(shell.callsOf('plugin:http|fetch')).toEqual([
      {
        clientConfig: {
          method: 'PUT',
          url: 'https://b.s3.amazonaws.com/k',
          headers: [],
          data: { grant: 'a1b2', offset: 8 * 1024 * 1024, length: 10000 },
          uploadProgress: true
        }
      }
    ]);
    expect(res.status).toBe(200);
    expect(seen).toEqual([
      [4096, 10000],
      [10000, 10000]
    ]);
    shell.emit('upload_progress', { rid: 5, bytes: 10000, total: 10000 });
    expect(seen).toHaveLength(2);
  });

  it('reads the answer of a request whose cancel the shell refused (its body had gone out whole), as if no cancel had come', async () => {
    let answer!: () => void;
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => new Promise((resolve) => (answer = () => resolve(head))),
      'plugin:http|fetch_cancel': () => {
        answer();
        return false;
      },
      'plugin:http|fetch_read_body': () => block([1], 1),
      'plugin:http|fetch_cancel_body': () => null
    });
    const controller = new AbortController();
    const done = shellFetch('PUT', 'https://b.s3.amazonaws.com/k', [], new FileRange('a1b2', 0, 3), controller.signal);
    await vi.waitFor(() => expect(shell!.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    controller.abort();
    const res = await done;
    expect(res).toMatchObject({ status: 200, headers: [['etag', '"e"']] });
    expect(Array.from(res.body)).toEqual([1]);
    expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 5 }]);
    expect(shell.callsOf('plugin:http|fetch_cancel_body')).toEqual([]);
  });

  it('fails with the shell\'s text when a refused cancel is followed by a failure, and as cancelled when the cancel stopped it', async () => {
    for (const [stopped, failure] of [
      [false, 'the file big.bin has changed since it was chosen'],
      [true, { name: 'AbortError' }]
    ] as const) {
      let fail!: () => void;
      shell = installFakeShell({
        'plugin:http|fetch': () => 5,
        'plugin:http|fetch_send': () => new Promise((_, reject) => (fail = () => reject(stopped ? 'request cancelled' : 'the file big.bin has changed since it was chosen'))),
        'plugin:http|fetch_cancel': () => {
          fail();
          return stopped;
        }
      });
      const controller = new AbortController();
      const done = shellFetch('PUT', 'https://b.s3.amazonaws.com/k', [], new FileRange('a1b2', 0, 3), controller.signal);
      await vi.waitFor(() => expect(shell!.callsOf('plugin:http|fetch_send')).toHaveLength(1));
      controller.abort();
      if (typeof failure === 'string') await expect(done).rejects.toBe(failure);
      else await expect(done).rejects.toMatchObject(failure);
      shell.uninstall();
    }
  });
});

describe('shellDownload', () => {
  const saveTo = { folder: '/home/me/Downloads', name: 'a.bin', conflict: 'rename' as const };
  const head = { status: 200, statusText: 'OK', url: 'https://b.s3.amazonaws.com/a.bin', headers: [], rid: 9 };

  it('records the GET with its target, waits for the file and reads no body', async () => {
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => ({ ...head, file: { path: '/home/me/Downloads/a (1).bin', bytes: 3 } })
    });
    const res = await shellDownload('https://b.s3.amazonaws.com/a.bin', [['authorization', 'AWS4 x']], saveTo);
    expect(shell.callsOf('plugin:http|fetch')).toEqual([
      { clientConfig: { method: 'GET', url: 'https://b.s3.amazonaws.com/a.bin', headers: [['authorization', 'AWS4 x']], data: null, saveTo } }
    ]);
    expect(shell.callsOf('plugin:http|fetch_send')).toEqual([{ rid: 5 }]);
    expect(shell.callsOf('plugin:http|fetch_read_body')).toEqual([]);
    expect(res.file).toEqual({ path: '/home/me/Downloads/a (1).bin', bytes: 3 });
    expect(res.body.length).toBe(0);
  });

  it('reads the body of an answer that is no success, and hears only its own progress', async () => {
    const seen: [number, number | null][] = [];
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => {
        shell!.emit('download_progress', { rid: 5, bytes: 0, total: null });
        shell!.emit('download_progress', { rid: 6, bytes: 1, total: 1 });
        return { ...head, status: 403, statusText: 'Forbidden' };
      },
      'plugin:http|fetch_read_body': () => block([60, 69, 62], 1)
    });
    const res = await shellDownload('https://b.s3.amazonaws.com/a.bin', [], saveTo, { onProgress: (b, t) => seen.push([b, t]) });
    expect(res.file).toBeNull();
    expect(Array.from(res.body)).toEqual([60, 69, 62]);
    expect(seen).toEqual([[0, null]]);
    // No listener is left behind.
    shell.emit('download_progress', { rid: 5, bytes: 2, total: null });
    expect(seen).toHaveLength(1);
  });

  it('a cancel stops the transfer and fails as an AbortError once the shell has answered', async () => {
    let fail!: (e: unknown) => void;
    shell = installFakeShell({
      'plugin:http|fetch': () => 5,
      'plugin:http|fetch_send': () => new Promise((_, reject) => (fail = reject)),
      'plugin:http|fetch_cancel': () => {
        fail('request cancelled');
        return null;
      }
    });
    const controller = new AbortController();
    const done = shellDownload('https://b.s3.amazonaws.com/a.bin', [], saveTo, { signal: controller.signal });
    await vi.waitFor(() => expect(shell!.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    controller.abort();
    await expect(done).rejects.toMatchObject({ name: 'AbortError' });
    expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: 5 }]);

    // Cancelled before it was sent: stopped at once.
    await expect(shellDownload('https://b.s3.amazonaws.com/a.bin', [], saveTo, { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError'
    });
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(1);
  });

  it('passes the shell\'s refusal on as it is', async () => {
    shell = installFakeShell({
      'plugin:http|fetch': () => {
        throw 'url not allowed on the configured scope: https://example.com/a.bin';
      }
    });
    await expect(shellDownload('https://example.com/a.bin?X-Amz-Signature=s', [], saveTo)).rejects.toBe(
      'url not allowed on the configured scope: https://example.com/a.bin'
    );
  });
});
