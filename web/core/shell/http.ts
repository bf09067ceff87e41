// The page's side of the shell's outgoing-HTTP facility. The native side
// performs the request (only to URLs its allow-list permits) and hands the
// body back block by block. One call records and sends the request and
// answers the head with the body's first block, so a small answer takes one
// crossing of the bridge; a larger body follows block by block. A download
// (`shellDownload`) has the shell write the body into a file instead. A body
// may be a range of a file the user chose (`FileRange`): the shell reads it
// from the file as it sends it, and the page never holds its bytes.
import { invoke, listen } from './invoke';

export type HeaderPair = [string, string];

/**
 * A request body that is `length` bytes from `offset` of a file the user
 * chose (the grant of `chooseFileGrant`). The shell reads them as it sends
 * them; a file that is no longer as it was chosen fails the request.
 */
export class FileRange {
  constructor(
    readonly grant: string,
    readonly offset: number,
    readonly length: number
  ) {}
}

/** How `plugin:http|fetch` names a range of a chosen file as its body. */
export interface FileRangeData {
  grant: string;
  offset: number;
  length: number;
}

/**
 * How much of a request's body has gone out, and its size. The report whose
 * bytes are the size says the body has gone out whole: from then on the
 * request is the server's, a cancel no longer stops it, and its answer is read.
 */
export type SentProgress = (bytes: number, total: number) => void;

/** What `plugin:http|fetch` takes. */
export interface ClientConfig {
  method: string;
  url: string;
  headers: HeaderPair[];
  /** The body's bytes (carried as bytes by the bridge), a range of a chosen file, or null for no body. */
  data: Uint8Array | FileRangeData | null;
  /** Report how the body goes out (the event "upload_progress"). */
  uploadProgress?: boolean;
  maxRedirections?: number;
  connectTimeout?: number;
  /** A download: the body of a successful answer goes into this file instead. */
  saveTo?: SaveTo;
}

/**
 * Where a download's body goes: a new file in `folder` (made when missing),
 * named after `name` as the shell makes it safe; with "rename" the first free
 * of name, "name (1)", ... is taken, with "overwrite" a file of that name is
 * replaced.
 */
export interface SaveTo {
  folder: string;
  name: string;
  conflict: 'rename' | 'overwrite';
}

/** The file a download ended in. */
export interface SavedFile {
  path: string;
  bytes: number;
}

/** What `plugin:http|fetch_send` answers; `rid` names the response body. */
export interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderPair[];
  rid: number;
  /** A download's file, once every byte is in it. */
  file?: SavedFile;
}

export interface ShellResponse {
  status: number;
  statusText: string;
  /** The final URL, after redirects. */
  url: string;
  /** Names in lower case, in the order the server sent them. */
  headers: HeaderPair[];
  body: Uint8Array;
}

/** Statuses whose answers have no body: it is not read. */
const NO_BODY = new Set([101, 103, 204, 205, 304]);

/** Body flag: the last byte of every block. */
const MORE = 0;
const END = 1;

/**
 * Performs one HTTP exchange through the shell and reads the whole body.
 * Rejects with the shell's text (a refused URL, a connection or TLS failure).
 * With a `signal`, aborting it ends the exchange wherever it is (a body still
 * being sent, the answer still being read), and the call rejects with an
 * `AbortError`; but once the body has gone out whole the request is the
 * server's, and its answer comes as usual. `onSent` hears how the body goes out.
 */
export async function shellFetch(
  method: string,
  url: string,
  headers: HeaderPair[],
  body: Uint8Array | string | FileRange | null,
  signal?: AbortSignal,
  onSent?: SentProgress
): Promise<ShellResponse> {
  const pairs: HeaderPair[] = headers.map(([n, v]) => [n, v]);
  let data: ClientConfig['data'] = null;
  if (typeof body === 'string') {
    data = new TextEncoder().encode(body);
    // What a web request adds for a text body when the caller gave no type.
    if (!pairs.some(([n]) => n.toLowerCase() === 'content-type')) pairs.push(['content-type', 'text/plain;charset=UTF-8']);
  } else if (body instanceof FileRange) {
    data = { grant: body.grant, offset: body.offset, length: body.length };
  } else if (body) {
    data = body;
  }
  const clientConfig: ClientConfig = {
    method,
    url,
    headers: pairs,
    data: data instanceof Uint8Array && data.length === 0 ? null : data
  };
  if (onSent) clientConfig.uploadProgress = true;

  if (signal || onSent) return cancellableFetch(clientConfig, signal, onSent);
  const { head, first } = headAndBlock(await invoke<unknown>('plugin:http|fetch', { clientConfig, send: true }));
  return answerOf(head, first);
}

/** What a request ended by its signal rejects with. */
export function abortError(): Error {
  return Object.assign(new Error('The request was cancelled'), { name: 'AbortError' });
}

/**
 * An exchange that can be ended midway, or whose body's way out is followed:
 * recorded first (answering its id), then sent, so that an abort can name it
 * to the shell (`fetch_cancel` while it is sent, `fetch_cancel_body` once its
 * answer is being read). One more crossing of the bridge than the usual call.
 * The answer of a request whose body went out is read whatever the signal
 * says: it tells what the server did with it.
 */
async function cancellableFetch(clientConfig: ClientConfig, signal: AbortSignal | undefined, onSent?: SentProgress): Promise<ShellResponse> {
  if (signal?.aborted) throw abortError();
  const head = await sendFollowing(clientConfig, signal, SENT_EVENT, onSent);
  if (!signal || clientConfig.data !== null) return answerOf(head, null);
  const cancelBody = () => void invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
  signal.addEventListener('abort', cancelBody, { once: true });
  try {
    if (signal.aborted) cancelBody();
    return await answerOf(head, null);
  } catch (e) {
    throw signal.aborted ? abortError() : e;
  } finally {
    signal.removeEventListener('abort', cancelBody);
  }
}

/** The event the shell reports a body's way out with: {rid, bytes, total}. */
const SENT_EVENT = 'upload_progress';

/**
 * Records a request and sends it (as `sendRecorded`), passing the shell's
 * reports of its transfer (`event`: {rid, bytes, total}) to `onReport` until
 * its head has come.
 */
async function sendFollowing<Total>(
  clientConfig: ClientConfig,
  signal: AbortSignal | undefined,
  event: string,
  onReport: ((bytes: number, total: Total) => void) | undefined
): Promise<FetchSendAnswer> {
  const rid = await invoke<number>('plugin:http|fetch', { clientConfig });
  const stopFollowing = onReport
    ? listen<{ rid: number; bytes: number; total: Total }>(event, (p) => {
        if (p.rid === rid) onReport(p.bytes, p.total);
      })
    : () => undefined;
  try {
    return await sendRecorded(rid, signal);
  } finally {
    stopFollowing();
  }
}

/**
 * Sends a recorded request and answers its head; an abort of `signal` on the
 * way cancels it in the shell (one that came while it was recorded stops it
 * before it starts), and the call fails with an AbortError. A cancel that
 * comes once the body has gone out whole stops nothing: the shell says so,
 * and the head (or the failure) comes as it would have.
 */
async function sendRecorded(rid: number, signal: AbortSignal | undefined): Promise<FetchSendAnswer> {
  // Whether the shell stopped the request, once a cancel has been asked for.
  const cancelled: { stopped: Promise<boolean> | null } = { stopped: null };
  const cancel = () => {
    cancelled.stopped = invoke<boolean>('plugin:http|fetch_cancel', { rid }).then(
      (answer) => answer !== false,
      () => true
    );
  };
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    if (signal?.aborted) cancel();
    return await invoke<FetchSendAnswer>('plugin:http|fetch_send', { rid });
  } catch (e) {
    if (cancelled.stopped !== null && (await cancelled.stopped)) throw abortError();
    throw e;
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

/** The response to a head, its body read whole (starting with the block that came with the head, if any). */
async function answerOf(head: FetchSendAnswer, first: Uint8Array | null): Promise<ShellResponse> {
  const response: ShellResponse = {
    status: head.status,
    statusText: head.statusText,
    url: head.url,
    headers: head.headers,
    body: new Uint8Array(0)
  };
  if (NO_BODY.has(head.status)) {
    // Nothing of such a body is wanted: whatever may follow the first block is dropped.
    if (first === null || first[first.length - 1] !== END) invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
    return response;
  }
  try {
    response.body = await readBody(head.rid, declaredLength(head.headers), first);
  } catch (e) {
    await invoke('plugin:http|fetch_cancel_body', { rid: head.rid }).catch(() => undefined);
    throw e;
  }
  return response;
}

const utf8 = new TextDecoder();

/**
 * The answer of a fetch that sends at once, taken apart: a 4-byte
 * little-endian length, the head as UTF-8 JSON (as `fetch_send` answers it),
 * then the body's first block (as `fetch_read_body` answers it).
 */
function headAndBlock(answer: unknown): { head: FetchSendAnswer; first: Uint8Array } {
  const bytes = asBytes(answer);
  const length = bytes.length >= 4 ? new DataView(bytes.buffer, bytes.byteOffset, 4).getUint32(0, true) : -1;
  if (length < 0 || 4 + length > bytes.length) throw 'the answer arrived without its head';
  let head: FetchSendAnswer;
  try {
    head = JSON.parse(utf8.decode(bytes.subarray(4, 4 + length))) as FetchSendAnswer;
  } catch {
    throw 'the answer arrived with an unreadable head';
  }
  return { head, first: bytes.subarray(4 + length) };
}

/** The body's length as the server declares it, when it does so plainly. */
function declaredLength(headers: HeaderPair[]): number | null {
  const values = headers.filter(([n]) => n.toLowerCase() === 'content-length').map(([, v]) => v.trim());
  if (values.length === 0 || values.some((v) => v !== values[0]) || !/^\d{1,15}$/.test(values[0])) return null;
  return Number(values[0]);
}

/** Bodies up to this size are put together in one buffer of the declared length as they arrive. */
const MAX_DECLARED = 256 * 1024 * 1024;

/**
 * Reads blocks until the end flag and joins them, starting with the block
 * that came with the head. When the server declared the length, the blocks go
 * straight into one buffer of that size (no second copy at the end); a body
 * that turns out longer or shorter is still read whole.
 */
async function readBody(rid: number, declared: number | null, first: Uint8Array | null): Promise<Uint8Array> {
  const parts: Uint8Array[] = [];
  let total = 0;
  let into: Uint8Array | null = null;
  for (let next: Uint8Array | null = first; ; next = null) {
    const block = next ?? asBytes(await invoke<unknown>('plugin:http|fetch_read_body', { rid }));
    if (block.length === 0) throw 'the response body arrived without its flag byte';
    const flag = block[block.length - 1];
    const data = block.subarray(0, block.length - 1);
    if (data.length > 0) {
      if (into === null && parts.length === 0 && declared !== null && declared <= MAX_DECLARED && data.length < declared) {
        into = allocate(declared);
      }
      if (into !== null && total + data.length <= into.length) {
        into.set(data, total);
      } else {
        if (into !== null) {
          parts.push(into.subarray(0, total));
          into = null;
        }
        parts.push(data);
      }
      total += data.length;
    }
    if (flag === END) break;
    if (flag !== MORE) throw `the response body carried an unknown flag ${flag}`;
  }
  if (into !== null) return total === into.length ? into : into.slice(0, total);
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** A buffer of this size, or null when the page cannot have one now (the blocks are then joined at the end). */
function allocate(size: number): Uint8Array | null {
  try {
    return new Uint8Array(size);
  } catch {
    return null;
  }
}

function asBytes(answer: unknown): Uint8Array {
  if (answer instanceof ArrayBuffer) return new Uint8Array(answer);
  if (ArrayBuffer.isView(answer)) return new Uint8Array(answer.buffer, answer.byteOffset, answer.byteLength);
  // Tolerated for robustness; the shell sends bytes, not arrays of numbers.
  if (Array.isArray(answer)) return Uint8Array.from(answer as number[]);
  throw 'the response body arrived in an unknown form';
}

/** Cancels a request that has not been answered yet: false when it could not be stopped (its body had gone out whole). */
export function cancelFetch(rid: number): Promise<boolean> {
  return invoke<boolean>('plugin:http|fetch_cancel', { rid });
}

/** How far a download has come: its bytes on disk and the total, when the server declared it. */
export type DownloadProgress = (bytes: number, total: number | null) => void;

export interface DownloadOptions {
  /** Cancels the download: the shell stops it and leaves no file. */
  signal?: AbortSignal;
  onProgress?: DownloadProgress;
}

export interface ShellDownloadResponse extends ShellResponse {
  /** The file of a successful answer (its body is then empty); null for any other answer, whose body is read. */
  file: SavedFile | null;
}

/** The event the shell reports a download's progress with: {rid, bytes, total}. */
const PROGRESS_EVENT = 'download_progress';

/**
 * Performs one GET whose successful answer the shell writes into a file
 * (`saveTo`) without its bytes coming to the page; any other answer (an error
 * of the service) comes back with its body as `shellFetch` reads it. A cancel
 * through `signal` stops the transfer, and the call fails with an AbortError
 * once the shell has discarded the file. Rejects with the shell's text.
 */
export async function shellDownload(
  url: string,
  headers: HeaderPair[],
  saveTo: SaveTo,
  { signal, onProgress }: DownloadOptions = {}
): Promise<ShellDownloadResponse> {
  if (signal?.aborted) throw abortError();
  const clientConfig: ClientConfig = { method: 'GET', url, headers: headers.map(([n, v]) => [n, v]), data: null, saveTo };
  // The shell answers once the file has its name, or the failure once it has none.
  const head = await sendFollowing(clientConfig, signal, PROGRESS_EVENT, onProgress);
  if (head.file) {
    return { status: head.status, statusText: head.statusText, url: head.url, headers: head.headers, body: new Uint8Array(0), file: head.file };
  }
  return { ...(await answerOf(head, null)), file: null };
}
