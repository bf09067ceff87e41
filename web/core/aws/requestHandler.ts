// Every AWS request of the page leaves through here: the SDK hands over the
// serialised, signed request and this handler performs it with the shell's
// outgoing-HTTP facility, then gives the SDK the whole answer as one block.
// A request sent with `download` in its options (an S3 GetObject saved to
// disk) has the shell write the body into a file instead: the SDK gets the
// answer's head with an empty body, and the page never holds the object.
// A body that is a `FileRange` (a range of a file the user chose) goes to the
// shell as it is, unread: the shell reads the file as it sends it.
import type { HeaderBag, HttpHandlerOptions, HttpRequest, HttpResponse, QueryParameterBag, RequestHandler } from '@smithy/types';
import {
  abortError,
  FileRange,
  shellDownload,
  shellFetch,
  type DownloadOptions,
  type SavedFile,
  type SaveTo,
  type SentProgress,
  type ShellDownloadResponse
} from '../shell/http';
import { mark, MARKS } from './timing';

/** What the shell's HTTP facility answers for one exchange. */
export interface ShellFetchResponse {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

/**
 * The shell's HTTP fetch: method, URL, header pairs, body (null for none; a
 * range of a chosen file), for a request that may be ended midway a signal,
 * and what hears its body go out.
 */
export type ShellFetch = (
  method: string,
  url: string,
  headers: [string, string][],
  body: Uint8Array | FileRange | null,
  signal?: AbortSignal,
  onSent?: SentProgress
) => Promise<ShellFetchResponse>;

/** The shell's download: a GET whose successful answer's body goes into a file. */
export type ShellDownload = (
  url: string,
  headers: [string, string][],
  saveTo: SaveTo,
  options: DownloadOptions
) => Promise<ShellDownloadResponse>;

/** A request whose body goes to a file: the `download` of the options given to `client.send`. */
export interface FileDownload {
  saveTo: SaveTo;
  onProgress?: DownloadOptions['onProgress'];
  /** Hears the file the body went into (not called for an answer that is no success). */
  onSaved(file: SavedFile): void;
}

/** The options of `client.send` for a download; `abortSignal` cancels it. */
export interface DownloadHandlerOptions extends HttpHandlerOptions {
  download: FileDownload;
}

/**
 * The options of `client.send` for a request whose body's way out is followed
 * (an S3 upload): `onSent` hears the bytes gone out; once they are all out, an
 * abort of `abortSignal` no longer stops the request, and its answer comes.
 */
export interface UploadHandlerOptions extends HttpHandlerOptions {
  upload: { onSent: SentProgress };
}

/** An SDK request handler (the shape every AWS client accepts as `requestHandler`). */
export type AwsRequestHandler = RequestHandler<HttpRequest, HttpResponse, HttpHandlerOptions> & {
  updateHttpClientConfig(key: never, value: never): void;
  httpHandlerConfigs(): Record<string, never>;
};

// Headers that belong to the connection, not the request; the native side sets its own.
const DROPPED_HEADERS = new Set([
  'host',
  'content-length',
  'connection',
  'expect',
  'te',
  'trailer',
  'transfer-encoding',
  'upgrade',
  'via',
  'keep-alive'
]);

/** Builds the URL of a request: scheme, host, port, the (already escaped) path and the query. */
export function requestUrl(request: Pick<HttpRequest, 'protocol' | 'hostname' | 'port' | 'path' | 'query'>): string {
  const scheme = (request.protocol ?? '').replace(/:$/, '') || 'https';
  let url = request.hostname
    ? `${scheme}://${request.hostname}${request.port ? `:${request.port}` : ''}${request.path ?? ''}`
    : (request.path ?? '');
  const query = queryString(request.query);
  if (query) url += (url.includes('?') ? '&' : '?') + query;
  return url;
}

function queryString(query: QueryParameterBag | undefined): string {
  if (!query) return '';
  const pairs: string[] = [];
  for (const [name, value] of Object.entries(query)) {
    const key = encodeURIComponent(name);
    if (value === null || value === undefined) {
      pairs.push(key);
    } else if (Array.isArray(value)) {
      for (const v of value) pairs.push(`${key}=${encodeURIComponent(v)}`);
    } else {
      pairs.push(`${key}=${encodeURIComponent(value)}`);
    }
  }
  return pairs.join('&');
}

/** The request headers that are passed on, as pairs. */
export function requestHeaders(headers: HeaderBag): [string, string][] {
  return Object.entries(headers)
    .filter(([name]) => !DROPPED_HEADERS.has(name.toLowerCase()))
    .map(([name, value]) => [name, String(value)]);
}

/** Reads whatever the SDK gives as a body into bytes; null when there is nothing to send; a chosen file's range as it is. */
async function bodyBytes(body: unknown): Promise<Uint8Array | FileRange | null> {
  if (body === undefined || body === null) return null;
  if (body instanceof FileRange) return body;
  let bytes: Uint8Array;
  if (typeof body === 'string') {
    bytes = new TextEncoder().encode(body);
  } else if (body instanceof Uint8Array) {
    bytes = body;
  } else if (body instanceof ArrayBuffer) {
    bytes = new Uint8Array(body);
  } else if (ArrayBuffer.isView(body)) {
    bytes = new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  } else if (typeof Blob !== 'undefined' && body instanceof Blob) {
    bytes = new Uint8Array(await body.arrayBuffer());
  } else if (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream) {
    bytes = await new Response(body).arrayBuffer().then((b) => new Uint8Array(b));
  } else {
    throw new Error('Unsupported request body');
  }
  return bytes;
}

/** The caller's signal, when it is one of the page's own (the SDK's older signal shape is not used here). */
function domSignal(signal: HttpHandlerOptions['abortSignal']): AbortSignal | undefined {
  return typeof AbortSignal !== 'undefined' && signal instanceof AbortSignal ? signal : undefined;
}

function oneBlockStream(bytes: Uint8Array): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(bytes);
      controller.close();
    }
  });
}

/** Makes a request handler over a given HTTP fetch and download (the shell's, or fakes in tests). */
export function createRequestHandler(fetch: ShellFetch, download: ShellDownload = shellDownload): AwsRequestHandler {
  return {
    metadata: { handlerProtocol: 'http/1.1' },
    // The client's request timeout is not passed on: a request ends when the
    // shell answers or fails, or when the caller's abort signal (given to
    // `client.send` as `abortSignal`: a download, the parts of an upload) is aborted.
    async handle(request: HttpRequest, options?: HttpHandlerOptions): Promise<{ response: HttpResponse }> {
      const signal = domSignal(options?.abortSignal);
      if (signal?.aborted) throw abortError();
      const method = request.method.toUpperCase();
      const url = requestUrl(request);
      const headers = requestHeaders(request.headers ?? {});
      const toFile = (options as Partial<DownloadHandlerOptions> | undefined)?.download;
      const onSent = (options as Partial<UploadHandlerOptions> | undefined)?.upload?.onSent;

      let answer: ShellFetchResponse;
      if (toFile && method === 'GET') {
        const saved = await download(url, headers, toFile.saveTo, { signal, onProgress: toFile.onProgress });
        if (saved.file) toFile.onSaved(saved.file);
        answer = saved;
      } else {
        const body = method === 'GET' || method === 'HEAD' ? null : await bodyBytes(request.body);
        mark(MARKS.requestSent);
        answer = onSent ? await fetch(request.method, url, headers, body, signal, onSent) : await fetch(request.method, url, headers, body, signal);
        mark(MARKS.answered);
      }

      const responseHeaders: HeaderBag = {};
      for (const [name, value] of answer.headers) {
        responseHeaders[name] = name in responseHeaders ? `${responseHeaders[name]}, ${value}` : value;
      }
      return {
        response: {
          statusCode: answer.status,
          reason: answer.statusText,
          headers: responseHeaders,
          body: oneBlockStream(answer.body ?? new Uint8Array(0))
        }
      };
    },
    updateHttpClientConfig() {},
    httpHandlerConfigs() {
      return {};
    }
  };
}

/** The request handler of every AWS client in the page. */
export const customRequestHandler: AwsRequestHandler = createRequestHandler(shellFetch);
