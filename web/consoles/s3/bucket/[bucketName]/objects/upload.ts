// An upload of one file into a bucket. A small file goes up in one PutObject;
// a larger one in parts (CreateMultipartUpload, UploadPart, then
// CompleteMultipartUpload with the parts in order), a few at a time, each
// read from the file only as it is sent: the page never holds the whole file,
// and files beyond the 5 GiB of a single PUT go up as well. Whatever ends a
// multipart upload early (a failed part, the user's cancel) ends it with
// AbortMultipartUpload, so that no stored parts are left to be paid for.
//
// A file chosen in the shell's own file chooser (a `FileGrant`) is read by
// the shell as each request goes out: the bodies are ranges of it
// (`FileRange`), and none of its bytes pass through the page. A file of the
// web view's file input (a Blob) is read into the page part by part.
import {
  AbortMultipartUploadCommand,
  CompleteMultipartUploadCommand,
  CreateMultipartUploadCommand,
  ListPartsCommand,
  PutObjectCommand,
  UploadPartCommand,
  type S3Client
} from '@aws-sdk/client-s3';
import type { UploadHandlerOptions } from '$lib/aws/requestHandler';
import { isFileGrant, type FileGrant } from '$lib/shell/dialog';
import { FileRange } from '$lib/shell/http';

const MiB = 1024 * 1024;

/** Files up to this size go up in one PutObject: a file of one part needs no multipart upload. */
export const SINGLE_PUT_LIMIT = 8 * MiB;
/** The smallest part; S3 takes no part but the last below 5 MiB. */
export const MIN_PART_SIZE = 8 * MiB;
/** S3's limits of a multipart upload. */
export const MAX_PARTS = 10_000;
export const MAX_PART_SIZE = 5 * 1024 * MiB;
/** At most this many parts of a file the page reads are sent at once... */
const MAX_IN_FLIGHT = 4;
/** ...and together at most this many bytes of them (a larger part goes alone). */
const IN_FLIGHT_BYTES = 32 * MiB;
/**
 * The parts of a file chosen in the shell sent at once, of any size: the page
 * holds none of their bytes (the shell reads each as it goes, a little at a
 * time). More than four keep the connection busy while some parts' answers
 * and the next parts' requests are on their way.
 */
const CHOSEN_IN_FLIGHT = 8;
/** A place of the parts in flight may also wait for this many answers of parts whose bodies are out. */
const ANSWERS_AWAITED = 2;

export type UploadPlan =
  | { kind: 'single'; size: number }
  | {
      kind: 'parts';
      size: number;
      /** Every part but the last has this size; the last holds the rest. */
      partSize: number;
      count: number;
      /** How many parts are sent at once. */
      inFlight: number;
    };

/**
 * How a file of `size` bytes goes up: parts of 8 MiB, larger (whole MiB) only
 * where 8 MiB parts would be more than S3's 10,000, so that any size S3 takes
 * fits. Fails for a size no multipart upload can hold. `chosen`: a file chosen
 * in the shell, whose parts the page does not hold.
 */
export function uploadPlan(size: number, { chosen = false }: { chosen?: boolean } = {}): UploadPlan {
  if (size <= SINGLE_PUT_LIMIT) return { kind: 'single', size };
  const partSize = Math.max(MIN_PART_SIZE, Math.ceil(size / MAX_PARTS / MiB) * MiB);
  if (partSize > MAX_PART_SIZE) throw new Error('The file is too large for S3: an upload holds at most 10,000 parts of 5 GiB.');
  const inFlight = chosen ? CHOSEN_IN_FLIGHT : Math.max(1, Math.min(MAX_IN_FLIGHT, Math.floor(IN_FLIGHT_BYTES / partSize)));
  return { kind: 'parts', size, partSize, count: Math.ceil(size / partSize), inFlight };
}

/** The bytes of part `number` (from 1): from `start` up to, not including, `end`. */
export function partRange(plan: Extract<UploadPlan, { kind: 'parts' }>, number: number): { start: number; end: number } {
  const start = (number - 1) * plan.partSize;
  return { start, end: Math.min(plan.size, start + plan.partSize) };
}

/**
 * The body goes unhashed into the request's signature, as S3 allows over HTTPS
 * (and as the SDK does for streamed bodies): a SHA-256 of a large body in the
 * page's JavaScript would take seconds.
 */
export function withUnsignedPayload<C extends PutObjectCommand | UploadPartCommand>(command: C): C {
  (command as PutObjectCommand).middlewareStack.add(
    (next) => async (args) => {
      const request = args.request as { headers?: Record<string, string> };
      if (request.headers) request.headers['x-amz-content-sha256'] = 'UNSIGNED-PAYLOAD';
      return next(args);
    },
    { step: 'build', name: 'unsignedPayloadMiddleware' }
  );
  return command;
}

export interface UploadTarget {
  bucket: string;
  key: string;
  /** The object's content type. */
  contentType: string;
}

export interface UploadOptions {
  /** Aborted when the user cancels: the parts in flight end and the upload is aborted. */
  signal?: AbortSignal;
  /** The bytes S3 has acknowledged so far (parts stored); of a single PUT, the bytes gone out. */
  onProgress?: (bytes: number) => void;
  /**
   * The upload can no longer be cancelled: the parts are all stored and are
   * being joined into the object, or a single PUT's body has gone out whole
   * and S3's answer is awaited.
   */
  onFinishing?: () => void;
}

/** What an upload reads: a file the shell opened when it was chosen, or one the page holds. */
export type UploadSource = FileGrant | Blob;

function grantOf(source: UploadSource): FileGrant | null {
  return typeof Blob !== 'undefined' && source instanceof Blob ? null : isFileGrant(source) ? source : null;
}

/** `cancelled`: the user's cancel ended it, and nothing of it stays in the bucket. */
export type UploadOutcome = 'uploaded' | 'cancelled';

/**
 * Uploads `source` as the object `target.key`. Fails with the service's
 * error; a cancel is no failure. A cancel that comes once a single PUT's body
 * has gone out whole stops nothing (the transfer was finishing): what S3
 * answered stands, an object made or a failure.
 */
export async function uploadObject(
  s3: S3Client,
  target: UploadTarget,
  source: UploadSource,
  options: UploadOptions = {}
): Promise<UploadOutcome> {
  const grant = grantOf(source);
  const plan = uploadPlan(source.size, { chosen: grant !== null });
  if (options.signal?.aborted) return 'cancelled';
  if (plan.kind === 'parts') return uploadInParts(s3, target, grant ?? (source as Blob), plan, options);
  const { signal } = options;
  const body = grant ? new FileRange(grant.grant, 0, grant.size) : new Uint8Array(await (source as Blob).arrayBuffer());
  if (signal?.aborted) return 'cancelled';
  const put = withUnsignedPayload(
    new PutObjectCommand({
      Bucket: target.bucket,
      Key: target.key,
      Body: body as Uint8Array,
      ContentLength: source.size,
      ContentType: target.contentType
    })
  );
  let out = false;
  const sendOptions: UploadHandlerOptions = {
    abortSignal: signal,
    upload: {
      onSent: (bytes, total) => {
        options.onProgress?.(bytes);
        if (bytes < total || out) return;
        // From here on the request is S3's: a cancel no longer stops it.
        out = true;
        options.onFinishing?.();
      }
    }
  };
  try {
    await s3.send(put, sendOptions);
  } catch (error) {
    // Cut off by the cancel before its body was out: S3 makes no object of a body it did not get whole.
    if (signal?.aborted && !out) return 'cancelled';
    throw error;
  }
  options.onProgress?.(source.size);
  return 'uploaded';
}

/** Frees a buffer at once (where the engine can: `transfer` detaches it), not when the collector comes by. */
function release(buffer: ArrayBuffer): void {
  (buffer as ArrayBuffer & { transfer?: (length: number) => ArrayBuffer }).transfer?.(0);
}

/**
 * The bodies of the parts. From a chosen file: ranges of it, which the shell
 * reads as it sends them. From a Blob: its bytes, read into the page one part
 * after the other, in order, while those read go up (reads at once share the
 * file's one stream of bytes, and the first part could start only when all of
 * them had arrived), each in a buffer used again part after part.
 */
interface PartBodies {
  /** The body of a part, read (or named) only now; `done` frees what it holds once its request is over. */
  take(part: number): Promise<{ body: Uint8Array | FileRange; done(): void }>;
}

function grantedParts(grant: FileGrant, plan: Extract<UploadPlan, { kind: 'parts' }>): PartBodies {
  return {
    take: async (part) => {
      const { start, end } = partRange(plan, part);
      return { body: new FileRange(grant.grant, start, end - start), done: () => undefined };
    }
  };
}

function pageParts(file: Blob, plan: Extract<UploadPlan, { kind: 'parts' }>): PartBodies {
  let reading: Promise<unknown> = Promise.resolve();
  const read = (part: number): Promise<ArrayBuffer> => {
    const { start, end } = partRange(plan, part);
    const bytes = reading.then(() => file.slice(start, end).arrayBuffer());
    reading = bytes.catch(() => undefined);
    return bytes;
  };
  // The first part is read while S3 begins the upload.
  let first: Promise<ArrayBuffer> | null = read(1);
  first.catch(() => undefined);

  // A buffer the shell has read stays in the page until the page's collector
  // frees it (detaching it frees nothing), some parts later: with a fresh
  // buffer per part, a large file would have the page hold many more parts
  // than are in flight. So each part is read into a buffer of its own, copied
  // into one of these, and its own buffer freed at once.
  const pool: Uint8Array[] = [];
  return {
    take: async (part) => {
      const bytes = part === 1 && first ? first : read(part);
      first = null;
      const got = await bytes;
      const length = got.byteLength;
      const into = pool.pop() ?? new Uint8Array(plan.partSize);
      into.set(new Uint8Array(got));
      release(got);
      return { body: into.subarray(0, length), done: () => void pool.push(into) };
    }
  };
}

async function uploadInParts(
  s3: S3Client,
  target: UploadTarget,
  source: FileGrant | Blob,
  plan: Extract<UploadPlan, { kind: 'parts' }>,
  options: UploadOptions
): Promise<UploadOutcome> {
  const Bucket = target.bucket;
  const Key = target.key;
  const grant = grantOf(source);
  const parts = grant ? grantedParts(grant, plan) : pageParts(source as Blob, plan);

  // Not cut short by a cancel: an upload begun on S3's side must be known to be aborted.
  const { UploadId } = await s3.send(new CreateMultipartUploadCommand({ Bucket, Key, ContentType: target.contentType }));
  if (!UploadId) throw new Error('S3 answered the new upload without its UploadId');

  // Ends the parts in flight and keeps new ones from starting: the user's cancel or the first failure.
  const stop = new AbortController();
  const cancel = () => stop.abort();
  options.signal?.addEventListener('abort', cancel);
  if (options.signal?.aborted) stop.abort();

  const etags: string[] = [];
  let next = 1;
  let stored = 0;
  let failure: { error: unknown } | null = null;
  const fail = (error: unknown) => {
    // The first failure counts; the parts it ended fail after it.
    if (!stop.signal.aborted) {
      failure = { error };
      stop.abort();
    }
  };
  // One place of the parts in flight: it sends part after part. A part of a
  // chosen file gives the place to the next once its body is out (the shell
  // says so), its answer awaited beside it; a part the page holds, once answered.
  const sendParts = async () => {
    const awaited = new Set<Promise<void>>();
    while (!stop.signal.aborted && next <= plan.count) {
      const PartNumber = next++;
      const { start, end } = partRange(plan, PartNumber);
      let body: Uint8Array | FileRange;
      let done: () => void;
      try {
        // Read only now: the page holds the parts in flight, not the file.
        ({ body, done } = await parts.take(PartNumber));
      } catch (error) {
        fail(error);
        break;
      }
      if (stop.signal.aborted) {
        done();
        break;
      }
      let out = () => {};
      const bodyOut = new Promise<void>((resolve) => (out = resolve));
      const sendOptions: UploadHandlerOptions | { abortSignal: AbortSignal } = grant
        ? { abortSignal: stop.signal, upload: { onSent: (bytes, total) => void (bytes >= total && out()) } }
        : { abortSignal: stop.signal };
      const part = new UploadPartCommand({ Bucket, Key, UploadId, PartNumber, Body: body as Uint8Array, ContentLength: end - start });
      // A part whose body has gone out whole is stored even if a cancel comes now; the abort after it removes it.
      const answered: Promise<void> = s3
        .send(withUnsignedPayload(part), sendOptions)
        .finally(done)
        .then(({ ETag }) => {
          if (!ETag) throw new Error(`S3 answered part ${PartNumber} without its ETag`);
          etags[PartNumber - 1] = ETag;
          stored += end - start;
          options.onProgress?.(stored);
        })
        .catch(fail)
        .finally(() => {
          awaited.delete(answered);
          out();
        });
      awaited.add(answered);
      await bodyOut;
      while (awaited.size > ANSWERS_AWAITED) await Promise.race(awaited);
    }
    await Promise.all(awaited);
  };
  // Every part in flight has ended (stored, failed or cancelled) before the
  // upload is completed or aborted: a part still arriving after the abort
  // would be stored anew.
  await Promise.all(Array.from({ length: Math.min(plan.inFlight, plan.count) }, sendParts));
  options.signal?.removeEventListener('abort', cancel);

  const abort = () => abortUpload(s3, Bucket, Key, UploadId);
  if (stop.signal.aborted) {
    const failed = failure as { error: unknown } | null;
    if (failed === null) {
      // Cancelled: the only failure left to tell is an abort that did not go through (its parts stay).
      await abort();
      return 'cancelled';
    }
    await abort().catch((e: unknown) => console.error('Failed to abort the multipart upload of', Key, e));
    throw failed.error;
  }

  options.onFinishing?.();
  try {
    await s3.send(
      new CompleteMultipartUploadCommand({
        Bucket,
        Key,
        UploadId,
        MultipartUpload: { Parts: etags.map((ETag, i) => ({ ETag, PartNumber: i + 1 })) }
      })
    );
  } catch (error) {
    await abort().catch((e: unknown) => console.error('Failed to abort the multipart upload of', Key, e));
    throw error;
  }
  return 'uploaded';
}

/**
 * Aborts a multipart upload. A part that S3 was still storing as the abort
 * arrived may outlive it: S3's parts are asked for afterwards (a few times)
 * and the upload aborted again while any are left. The question failing
 * (NoSuchUpload: nothing is left of it) ends it.
 */
async function abortUpload(s3: S3Client, Bucket: string, Key: string, UploadId: string): Promise<void> {
  await s3.send(new AbortMultipartUploadCommand({ Bucket, Key, UploadId }));
  for (let round = 0; round < 3; round++) {
    try {
      const left = await s3.send(new ListPartsCommand({ Bucket, Key, UploadId }));
      if (!left?.Parts?.length) return;
    } catch {
      return;
    }
    await s3.send(new AbortMultipartUploadCommand({ Bucket, Key, UploadId }));
  }
}
