import {
  AbortMultipartUploadCommand,
  CompleteMultipartUploadCommand,
  CreateMultipartUploadCommand,
  ListPartsCommand,
  PutObjectCommand,
  S3Client,
  UploadPartCommand,
  type UploadPartCommandInput
} from '@aws-sdk/client-s3';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { UploadHandlerOptions } from '$lib/aws/requestHandler';
import type { FileGrant } from '$lib/shell/dialog';
import { abortError, FileRange } from '$lib/shell/http';
import { MAX_PARTS, partRange, uploadObject, uploadPlan, type UploadPlan } from './upload';

const MiB = 1024 * 1024;
const GiB = 1024 * MiB;
const TiB = 1024 * GiB;

const s3mock = mockClient(S3Client);
const s3 = new S3Client({ region: 'eu-west-1', credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' } });
const target = { bucket: 'media', key: 'in/big file.bin', contentType: 'application/octet-stream' };

// The byte at offset i of the test files: a part's bytes tell where it came from.
const byteAt = (i: number) => (i * 7 + (i >>> 13)) & 255;

/** A file of `size` bytes; the test page's File cannot read itself. It counts what was read of it. */
function sourceOf(size: number) {
  const reads: [number, number][] = [];
  const bytes = (start: number, end: number) => {
    reads.push([start, end]);
    // Only the ends carry the pattern: filling megabytes in the test would take seconds.
    const b = new Uint8Array(end - start);
    if (b.length > 0) {
      b[0] = byteAt(start);
      b[b.length - 1] = byteAt(end - 1);
    }
    return b.buffer;
  };
  const source = {
    size,
    arrayBuffer: async () => bytes(0, size),
    slice: (start = 0, end = size) => ({ size: end - start, arrayBuffer: async () => bytes(start, Math.min(end, size)) }) as Blob
  };
  return { file: source as unknown as Blob, reads };
}

/** A part's answer the test gives when it wants; a part's abort signal rejects it. */
interface Pending {
  input: UploadPartCommandInput;
  resolve(): void;
  reject(error: unknown): void;
}

/**
 * UploadPart held until the test answers it (or its signal aborts it, except
 * for the parts in `deaf`: answers already on their way); counts the parts in
 * flight at once.
 */
function holdParts(deaf: number[] = []) {
  const pending: Pending[] = [];
  const sent: number[][] = [];
  const buffers = new Set<ArrayBufferLike>();
  let inFlight = 0;
  let most = 0;
  s3mock.on(UploadPartCommand).callsFake((input: UploadPartCommandInput) => {
    const body = input.Body as Uint8Array;
    // As sent: the upload gives the bytes back once the part's request is over.
    sent.push([input.PartNumber!, body.length, body[0], body[body.length - 1]]);
    buffers.add(body.buffer);
    inFlight++;
    most = Math.max(most, inFlight);
    // The send options of this very call: its abort signal.
    const call = s3mock.commandCalls(UploadPartCommand).at(-1)!;
    const signal = ((call.args as unknown[])[1] as { abortSignal?: AbortSignal } | undefined)?.abortSignal;
    return new Promise((resolve, reject) => {
      const settled = () => {
        const at = pending.indexOf(entry);
        if (at < 0) return false;
        pending.splice(at, 1);
        inFlight--;
        return true;
      };
      const entry: Pending = {
        input,
        resolve: () => settled() && resolve({ ETag: `"etag-${input.PartNumber}"` }),
        reject: (e) => settled() && reject(e)
      };
      if (!deaf.includes(input.PartNumber!)) signal?.addEventListener('abort', () => entry.reject(abortError()));
      pending.push(entry);
    });
  });
  return {
    pending,
    /** Each part's number, length, first and last byte as it was sent. */
    sent,
    /** The buffers the parts' bytes were sent from. */
    buffers,
    get most() {
      return most;
    },
    /** Answers the held part of that number. */
    answer(part: number) {
      pending.find((p) => p.input.PartNumber === part)!.resolve();
    }
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));
async function until(check: () => boolean) {
  await vi.waitFor(() => expect(check()).toBe(true));
}

const kinds = () => s3mock.calls().map((c) => (c.args[0] as { constructor: { name: string } }).constructor.name);

beforeEach(() => {
  s3mock.reset();
  s3mock.on(CreateMultipartUploadCommand).resolves({ UploadId: 'up-1' });
  s3mock.on(CompleteMultipartUploadCommand).resolves({});
  s3mock.on(AbortMultipartUploadCommand).resolves({});
  s3mock.on(PutObjectCommand).resolves({});
  // After an abort S3 knows the upload no more.
  s3mock.on(ListPartsCommand).rejects(Object.assign(new Error('The specified upload does not exist.'), { name: 'NoSuchUpload' }));
});

describe('the plan of an upload', () => {
  // size, then: single | [part size, parts, parts in flight]
  it.each<[string, number, 'single' | [number, number, number]]>([
    ['an empty file', 0, 'single'],
    ['one byte', 1, 'single'],
    ['exactly the single PUT limit', 8 * MiB, 'single'],
    ['one byte above it', 8 * MiB + 1, [8 * MiB, 2, 4]],
    ['256 MiB', 256 * MiB, [8 * MiB, 32, 4]],
    ['5 GiB and a byte (beyond one PUT)', 5 * GiB + 1, [8 * MiB, 641, 4]],
    ['10,000 parts of 8 MiB exactly', MAX_PARTS * 8 * MiB, [8 * MiB, MAX_PARTS, 4]],
    ['a byte more than that', MAX_PARTS * 8 * MiB + 1, [9 * MiB, 8889, 3]],
    ['100 GiB', 100 * GiB, [11 * MiB, 9310, 2]],
    ['5 TiB', 5 * TiB, [525 * MiB, 9987, 1]]
  ])('%s (%i bytes)', (_, size, expected) => {
    const plan = uploadPlan(size);
    if (expected === 'single') {
      expect(plan).toEqual({ kind: 'single', size });
      return;
    }
    const [partSize, count, inFlight] = expected;
    expect(plan).toEqual({ kind: 'parts', size, partSize, count, inFlight });
    if (plan.kind !== 'parts') return;
    // The parts cover the file exactly, in order; the last holds what is left (S3 takes a short last part only).
    expect(plan.count).toBeLessThanOrEqual(MAX_PARTS);
    expect(partRange(plan, 1)).toEqual({ start: 0, end: partSize });
    const last = partRange(plan, count);
    expect(last.end).toBe(size);
    expect(last.end - last.start).toBeGreaterThan(0);
    expect(last.end - last.start).toBeLessThanOrEqual(partSize);
    expect(last.start).toBe((count - 1) * partSize);
  });

  it.each([
    ['256 MiB', 256 * MiB, [8 * MiB, 32]],
    ['100 GiB', 100 * GiB, [11 * MiB, 9310]],
    ['5 TiB', 5 * TiB, [525 * MiB, 9987]]
  ])('of a file chosen in the shell (the page holds none of its parts): the same parts, eight at a time, of %s', (_, size, [partSize, count]) => {
    expect(uploadPlan(size, { chosen: true })).toEqual({ kind: 'parts', size, partSize, count, inFlight: 8 });
    expect(uploadPlan(8 * MiB, { chosen: true })).toEqual({ kind: 'single', size: 8 * MiB });
  });

  it('refuses a file no upload of 10,000 parts of 5 GiB can hold', () => {
    expect(() => uploadPlan(MAX_PARTS * 5 * GiB + 1)).toThrow('The file is too large for S3: an upload holds at most 10,000 parts of 5 GiB.');
    expect(uploadPlan(MAX_PARTS * 5 * GiB).kind).toBe('parts');
  });
});

describe('an upload', () => {
  it.each([
    ['empty', 0],
    ['of exactly the limit', 8 * MiB]
  ])('puts a file %s in one PutObject, read whole', async (_, size) => {
    const { file } = sourceOf(size);
    const progress = vi.fn();
    expect(await uploadObject(s3, target, file, { onProgress: progress })).toBe('uploaded');
    expect(kinds()).toEqual(['PutObjectCommand']);
    const input = s3mock.commandCalls(PutObjectCommand)[0].args[0].input;
    expect({ ...input, Body: undefined }).toEqual({
      Bucket: 'media',
      Key: 'in/big file.bin',
      ContentType: 'application/octet-stream',
      ContentLength: size,
      Body: undefined
    });
    expect((input.Body as Uint8Array).length).toBe(size);
    expect(progress).toHaveBeenLastCalledWith(size);
  });

  it('sends the parts a few at a time, each read as it goes, and completes them in order with their ETags', async () => {
    const size = 5 * 8 * MiB + 3;
    const { file, reads } = sourceOf(size);
    const parts = holdParts();
    const progress = vi.fn();
    const finishing = vi.fn();
    // Where the page has it (the web view does), a part's bytes are given back as its request ends.
    const transfer = vi.fn(function (this: ArrayBuffer) {
      // Detached as the engine does it: nothing of it can be read any more.
      structuredClone(this, { transfer: [this] });
      return new ArrayBuffer(0);
    });
    const had = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, 'transfer');
    Object.defineProperty(ArrayBuffer.prototype, 'transfer', { value: transfer, configurable: true, writable: true });
    onTestFinished(() => {
      if (had) Object.defineProperty(ArrayBuffer.prototype, 'transfer', had);
      else delete (ArrayBuffer.prototype as { transfer?: unknown }).transfer;
    });
    const done = uploadObject(s3, target, file, { onProgress: progress, onFinishing: finishing });

    await until(() => parts.pending.length === 4);
    // Four in flight, and only their bytes read so far.
    expect(reads).toEqual([0, 1, 2, 3].map((i) => [i * 8 * MiB, (i + 1) * 8 * MiB]));
    expect(s3mock.commandCalls(CreateMultipartUploadCommand)[0].args[0].input).toEqual({
      Bucket: 'media',
      Key: 'in/big file.bin',
      ContentType: 'application/octet-stream'
    });
    // Answered out of order: part 3, then 1; the sixth part (the last 3 bytes) starts as a place frees.
    parts.answer(3);
    await until(() => parts.pending.length === 4);
    expect(progress).toHaveBeenLastCalledWith(8 * MiB);
    parts.answer(1);
    await until(() => parts.pending.length === 4);
    for (const n of [2, 4, 5, 6]) {
      await until(() => parts.pending.some((p) => p.input.PartNumber === n));
      parts.answer(n);
    }
    expect(await done).toBe('uploaded');

    expect(parts.most).toBe(4);
    // The page holds the parts in flight, in buffers used again: six parts, four buffers.
    expect(parts.buffers.size).toBe(4);
    expect(transfer).toHaveBeenCalledTimes(6);
    expect(transfer.mock.calls.every((c) => (c as unknown[])[0] === 0)).toBe(true);
    const sent = s3mock.commandCalls(UploadPartCommand).map((c) => c.args[0].input);
    expect(parts.sent).toEqual(
      [1, 2, 3, 4, 5, 6].map((n) => {
        const start = (n - 1) * 8 * MiB;
        const end = Math.min(size, n * 8 * MiB);
        return [n, end - start, byteAt(start), byteAt(end - 1)];
      })
    );
    expect(sent.every((p) => p.Bucket === 'media' && p.Key === 'in/big file.bin' && p.UploadId === 'up-1')).toBe(true);
    expect(s3mock.commandCalls(CompleteMultipartUploadCommand)[0].args[0].input).toEqual({
      Bucket: 'media',
      Key: 'in/big file.bin',
      UploadId: 'up-1',
      MultipartUpload: { Parts: [1, 2, 3, 4, 5, 6].map((n) => ({ ETag: `"etag-${n}"`, PartNumber: n })) }
    });
    expect(progress).toHaveBeenLastCalledWith(size);
    expect(finishing).toHaveBeenCalledTimes(1);
    expect(kinds().filter((k) => k === 'AbortMultipartUploadCommand')).toEqual([]);
  });

  it('ends the parts in flight when one fails, aborts the upload after them, sends nothing more and fails with the part\'s error', async () => {
    const { file } = sourceOf(10 * 8 * MiB);
    // Part 4's answer is already on its way: its end is waited for.
    const parts = holdParts([4]);
    const done = uploadObject(s3, target, file);
    await until(() => parts.pending.length === 4);
    const denied = Object.assign(new Error('Access Denied'), { name: 'AccessDenied' });
    parts.pending.find((p) => p.input.PartNumber === 2)!.reject(denied);
    await until(() => parts.pending.length === 1);
    await settle();
    expect(kinds()).not.toContain('AbortMultipartUploadCommand');
    parts.answer(4);

    await expect(done).rejects.toBe(denied);
    // Parts 1 and 3 were ended by their signals; the abort came after all of them; no fifth part began.
    expect(parts.pending).toEqual([]);
    expect(kinds()).toEqual([
      'CreateMultipartUploadCommand',
      ...Array(4).fill('UploadPartCommand'),
      'AbortMultipartUploadCommand',
      'ListPartsCommand'
    ]);
    expect(s3mock.commandCalls(AbortMultipartUploadCommand)[0].args[0].input).toEqual({ Bucket: 'media', Key: 'in/big file.bin', UploadId: 'up-1' });
  });

  it('aborts the upload when completing it fails, and fails with that error', async () => {
    s3mock.on(UploadPartCommand).resolves({ ETag: '"e"' });
    s3mock.on(CompleteMultipartUploadCommand).rejects(Object.assign(new Error('Your proposed upload is smaller than the minimum allowed size'), { name: 'EntityTooSmall' }));
    await expect(uploadObject(s3, target, sourceOf(9 * MiB).file)).rejects.toThrow('Your proposed upload is smaller than the minimum allowed size');
    expect(kinds().slice(-3)).toEqual(['CompleteMultipartUploadCommand', 'AbortMultipartUploadCommand', 'ListPartsCommand']);
  });

  it('fails without an abort when the upload cannot be begun', async () => {
    s3mock.on(CreateMultipartUploadCommand).rejects(Object.assign(new Error('The specified bucket does not exist'), { name: 'NoSuchBucket' }));
    await expect(uploadObject(s3, target, sourceOf(9 * MiB).file)).rejects.toThrow('The specified bucket does not exist');
    expect(kinds()).toEqual(['CreateMultipartUploadCommand']);
  });

  it('on cancel ends the parts in flight, aborts the upload, sends nothing after it and answers cancelled', async () => {
    const { file } = sourceOf(10 * 8 * MiB);
    const parts = holdParts();
    const cancel = new AbortController();
    const progress = vi.fn();
    const done = uploadObject(s3, target, file, { signal: cancel.signal, onProgress: progress });
    await until(() => parts.pending.length === 4);
    parts.answer(1);
    await until(() => parts.pending.length === 4);
    cancel.abort();

    expect(await done).toBe('cancelled');
    await settle();
    expect(parts.pending).toEqual([]);
    expect(kinds()).toEqual(['CreateMultipartUploadCommand', ...Array(5).fill('UploadPartCommand'), 'AbortMultipartUploadCommand', 'ListPartsCommand']);
    expect(progress.mock.calls).toEqual([[8 * MiB]]);
  });

  it('aborts an upload cancelled while it was being begun, before any part', async () => {
    const cancel = new AbortController();
    s3mock.on(CreateMultipartUploadCommand).callsFake(async () => {
      cancel.abort();
      return { UploadId: 'up-2' };
    });
    expect(await uploadObject(s3, target, sourceOf(9 * MiB).file, { signal: cancel.signal })).toBe('cancelled');
    expect(kinds()).toEqual(['CreateMultipartUploadCommand', 'AbortMultipartUploadCommand', 'ListPartsCommand']);
    expect(s3mock.commandCalls(AbortMultipartUploadCommand)[0].args[0].input.UploadId).toBe('up-2');
  });

  it('aborts again while S3 still lists parts after the abort (a part it was storing as the abort came)', async () => {
    s3mock.on(UploadPartCommand).rejects(Object.assign(new Error('We encountered an internal error. Please try again.'), { name: 'InternalError' }));
    s3mock
      .on(ListPartsCommand)
      .resolvesOnce({ Parts: [{ PartNumber: 2, ETag: '"late"' }] })
      .resolvesOnce({ Parts: [] });
    await expect(uploadObject(s3, target, sourceOf(9 * MiB).file)).rejects.toThrow('We encountered an internal error.');
    expect(kinds().slice(-4)).toEqual(['AbortMultipartUploadCommand', 'ListPartsCommand', 'AbortMultipartUploadCommand', 'ListPartsCommand']);
    expect(s3mock.commandCalls(ListPartsCommand)[0].args[0].input).toEqual({ Bucket: 'media', Key: 'in/big file.bin', UploadId: 'up-1' });
  });

  it('tells a cancelled upload whose abort failed: its parts stay', async () => {
    const cancel = new AbortController();
    s3mock.on(UploadPartCommand).callsFake(async () => {
      cancel.abort();
      throw abortError();
    });
    s3mock.on(AbortMultipartUploadCommand).rejects('could not connect to s3.eu-west-1.amazonaws.com');
    await expect(uploadObject(s3, target, sourceOf(9 * MiB).file, { signal: cancel.signal })).rejects.toThrow(
      'could not connect to s3.eu-west-1.amazonaws.com'
    );
  });

  it('sends nothing for an upload cancelled before it began, and answers a single PUT cut off by a cancel as cancelled', async () => {
    const cancel = new AbortController();
    cancel.abort();
    expect(await uploadObject(s3, target, sourceOf(9 * MiB).file, { signal: cancel.signal })).toBe('cancelled');
    expect(kinds()).toEqual([]);

    const late = new AbortController();
    s3mock.on(PutObjectCommand).callsFake(async () => {
      late.abort();
      throw abortError();
    });
    expect(await uploadObject(s3, target, sourceOf(3).file, { signal: late.signal })).toBe('cancelled');
    expect((s3mock.commandCalls(PutObjectCommand)[0].args as unknown[])[1]).toMatchObject({ abortSignal: late.signal });
  });

  /** PutObject held until the test goes on; it reports its body's way out through the options it was sent with. */
  function heldPut() {
    let go!: (answer: () => unknown) => void;
    s3mock.on(PutObjectCommand).callsFake(() => new Promise((resolve, reject) => (go = (answer) => {
      try {
        resolve(answer());
      } catch (e) {
        reject(e);
      }
    })));
    const options = () => (s3mock.commandCalls(PutObjectCommand)[0].args as unknown[])[1] as UploadHandlerOptions;
    return { options, answer: (answer: () => unknown) => go(answer) };
  }

  it('shows a single PUT\'s body going out, and once it is all out the upload is finishing: a cancel then stops nothing and S3\'s answer stands', async () => {
    for (const answer of ['stored', 'refused'] as const) {
      s3mock.reset();
      const put = heldPut();
      const cancel = new AbortController();
      const progress = vi.fn();
      const finishing = vi.fn();
      const done = uploadObject(s3, target, sourceOf(5000).file, { signal: cancel.signal, onProgress: progress, onFinishing: finishing });
      await until(() => s3mock.commandCalls(PutObjectCommand).length === 1);
      put.options().upload.onSent(4096, 5000);
      expect(finishing).not.toHaveBeenCalled();
      put.options().upload.onSent(5000, 5000);
      expect(finishing).toHaveBeenCalledTimes(1);
      expect(progress.mock.calls).toEqual([[4096], [5000]]);
      cancel.abort();
      const refusal = Object.assign(new Error('Access Denied'), { name: 'AccessDenied' });
      put.answer(() => {
        if (answer === 'refused') throw refusal;
        return {};
      });
      if (answer === 'stored') expect(await done).toBe('uploaded');
      else await expect(done).rejects.toBe(refusal);
    }
  });
});

describe('a file chosen in the shell', () => {
  const chosen = (size: number): FileGrant => ({ grant: 'c0ffee', name: 'big file.bin', size, type: 'video/mp4' });

  it('goes up in one PutObject as the range of the whole file, its length given', async () => {
    expect(await uploadObject(s3, target, chosen(3000))).toBe('uploaded');
    const input = s3mock.commandCalls(PutObjectCommand)[0].args[0].input;
    expect(input.Body).toEqual(new FileRange('c0ffee', 0, 3000));
    expect(input.ContentLength).toBe(3000);
  });

  it('goes up in parts that are ranges of it, each with its length, none read into the page', async () => {
    const size = 5 * 8 * MiB + 3;
    s3mock.on(UploadPartCommand).callsFake(async (input: UploadPartCommandInput) => ({ ETag: `"etag-${input.PartNumber}"` }));
    expect(await uploadObject(s3, target, chosen(size))).toBe('uploaded');
    const parts = s3mock.commandCalls(UploadPartCommand).map((c) => c.args[0].input);
    expect(parts.map((p) => [p.PartNumber, p.Body, p.ContentLength])).toEqual(
      [1, 2, 3, 4, 5, 6].map((n) => {
        const start = (n - 1) * 8 * MiB;
        const length = Math.min(size, n * 8 * MiB) - start;
        return [n, new FileRange('c0ffee', start, length), length];
      })
    );
    expect(s3mock.commandCalls(CompleteMultipartUploadCommand)[0].args[0].input.MultipartUpload?.Parts).toHaveLength(6);
  });

  it('keeps a part whose answer comes after a cancel, then aborts the upload: nothing stays', async () => {
    // Part 2's body had gone out whole when the cancel came: its answer is awaited and stands.
    const parts = holdParts([2]);
    const cancel = new AbortController();
    const done = uploadObject(s3, target, chosen(10 * 8 * MiB), { signal: cancel.signal });
    await until(() => parts.pending.length === 8);
    cancel.abort();
    await until(() => parts.pending.length === 1);
    parts.answer(2);
    expect(await done).toBe('cancelled');
    expect(kinds()).toEqual(['CreateMultipartUploadCommand', ...Array(8).fill('UploadPartCommand'), 'AbortMultipartUploadCommand', 'ListPartsCommand']);
  });

  it('sends the next part as soon as a part\'s body is out, its answer awaited beside it, two answers at most for each of its eight places', async () => {
    const size = 40 * 8 * MiB;
    const parts = holdParts();
    const outOf = (n: number) => {
      const call = s3mock.commandCalls(UploadPartCommand).find((c) => c.args[0].input.PartNumber === n)!;
      const options = (call.args as unknown[])[1] as UploadHandlerOptions;
      options.upload.onSent(4 * MiB, 8 * MiB);
      options.upload.onSent(8 * MiB, 8 * MiB);
    };
    const progress = vi.fn();
    const done = uploadObject(s3, target, chosen(size), { onProgress: progress });
    await until(() => parts.pending.length === 8);
    // Part 1's body is out: part 9 goes in its place, part 1's answer still awaited.
    outOf(1);
    await until(() => parts.pending.length === 9);
    expect(parts.pending.map((p) => p.input.PartNumber)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);
    // Part 9's body is out too, then part 10's (which took its place): that place waits for two answers now.
    outOf(9);
    await until(() => parts.pending.length === 10);
    outOf(10);
    await settle();
    expect(parts.pending).toHaveLength(10);
    expect(progress).not.toHaveBeenCalled();
    // Part 1 answered: the place goes on.
    parts.answer(1);
    await until(() => parts.pending.length === 10);
    expect(progress).toHaveBeenLastCalledWith(8 * MiB);
    expect(parts.pending.at(-1)!.input.PartNumber).toBe(11);
    // The rest answered as they come.
    while (parts.pending.length > 0) {
      parts.answer(parts.pending[0].input.PartNumber!);
      await settle();
    }
    expect(await done).toBe('uploaded');
    expect(s3mock.commandCalls(CompleteMultipartUploadCommand)[0].args[0].input.MultipartUpload?.Parts).toEqual(
      Array.from({ length: 40 }, (_, i) => ({ ETag: `"etag-${i + 1}"`, PartNumber: i + 1 }))
    );
    expect(progress).toHaveBeenLastCalledWith(size);
  });
});

// What the plan promises for any size S3 takes, beyond the table above.
it.each([8 * MiB + 1, 123456789, 5 * GiB, 77 * GiB + 5, 3 * TiB + 1])('plans %i bytes within the limits', (size) => {
  const plan = uploadPlan(size) as Extract<UploadPlan, { kind: 'parts' }>;
  expect(plan.count).toBeLessThanOrEqual(MAX_PARTS);
  expect(plan.partSize % MiB).toBe(0);
  expect(plan.partSize).toBeGreaterThanOrEqual(8 * MiB);
  expect((plan.count - 1) * plan.partSize).toBeLessThan(size);
  expect(plan.count * plan.partSize).toBeGreaterThanOrEqual(size);
});
