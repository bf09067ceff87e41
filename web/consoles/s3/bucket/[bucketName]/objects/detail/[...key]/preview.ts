// The preview of an object: its first 102,401 bytes at most, shown as
// highlighted text unless they look binary.
import { GetObjectCommand, type S3Client } from '@aws-sdk/client-s3';
import { highlightWith } from './highlight';

/** The range asked for: the first 102,401 bytes (the end is inclusive). */
export const PREVIEW_RANGE = 'bytes=0-102400';

export type Preview =
  | { kind: 'text'; html: string; truncated: boolean }
  | { kind: 'binary'; truncated: boolean }
  /** Nothing to show: the answer had no body, or the object is empty. */
  | { kind: 'empty'; truncated: false };

/** The object is larger than what came: the total after the "/" of the content range says so. */
export function isTruncated(contentRange: string | undefined, received: number): boolean {
  const total = /\/\s*(\d+)\s*$/.exec(contentRange ?? '');
  return total !== null && Number(total[1]) > received;
}

/** A zero among the first 100 bytes: binary content (UTF-16 text too). */
export function looksBinary(bytes: Uint8Array): boolean {
  return bytes.subarray(0, 100).includes(0);
}

/** The language the key's extension names: the text after its last ".", lower-cased (the whole key when it has none). */
export function previewLanguage(key: string): string {
  return key.slice(key.lastIndexOf('.') + 1).toLowerCase();
}

/** A highlighting that a newer one (or the page's end) has replaced. */
class Superseded extends Error {}

let running: { worker: Worker; reject: (e: Error) => void } | null = null;

/** Stops the highlighting under way, if any (another object is shown, or the page is left). */
export function stopHighlighting(): void {
  if (!running) return;
  running.worker.terminate();
  running.reject(new Superseded('the highlighting was superseded'));
  running = null;
}

/**
 * The highlighter's HTML for the text, made in a worker where there is one, so
 * that detecting the language (every language is tried on the whole text) never
 * holds up the page. One highlighting runs at a time: a new one stops the last.
 */
export async function highlight(text: string, language: string): Promise<string> {
  if (typeof Worker !== 'undefined') {
    try {
      return await inWorker(text, language);
    } catch (e) {
      if (e instanceof Superseded) throw e;
      console.error('Highlighting in a worker failed:', e);
    }
  }
  const { default: hljs } = await import('highlight.js');
  return highlightWith(hljs, text, language);
}

function inWorker(text: string, language: string): Promise<string> {
  stopHighlighting();
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL('./highlight.worker.ts', import.meta.url), { type: 'module' });
    const mine = { worker, reject };
    running = mine;
    const done = () => {
      worker.terminate();
      if (running === mine) running = null;
    };
    worker.onmessage = (e: MessageEvent<string>) => {
      done();
      resolve(e.data);
    };
    worker.onerror = (e) => {
      done();
      reject(new Error(e.message || 'the highlighting worker failed'));
    };
    worker.postMessage({ text, language });
  });
}

const always = () => true;

/**
 * What the object's first bytes show. `wanted` answers whether the preview is
 * still to be shown: one that another object has replaced starts no
 * highlighting, which would stop the newer object's.
 */
export async function previewOf(bytes: Uint8Array, contentRange: string | undefined, key: string, wanted: () => boolean = always): Promise<Preview> {
  const truncated = isTruncated(contentRange, bytes.length);
  if (looksBinary(bytes)) return { kind: 'binary', truncated };
  if (!wanted()) throw new Superseded('the preview is no longer shown');
  // Invalid sequences, and a character cut by the range's end, become U+FFFD.
  const text = new TextDecoder('utf-8').decode(bytes);
  return { kind: 'text', html: await highlight(text, previewLanguage(key)), truncated };
}

/** The error S3 answers for any range of an empty object. */
const isEmptyObjectRange = (e: unknown) => e instanceof Error && e.name === 'InvalidRange';

/** Fetches the object's first bytes and makes its preview (see `previewOf` for `wanted`). */
export async function loadPreview(s3: S3Client, bucket: string, key: string, wanted: () => boolean = always): Promise<Preview> {
  let answer;
  try {
    answer = await s3.send(new GetObjectCommand({ Bucket: bucket, Key: key, Range: PREVIEW_RANGE }));
  } catch (e) {
    // An empty object has no byte 0 to begin a range with: it previews as nothing.
    if (isEmptyObjectRange(e)) return { kind: 'empty', truncated: false };
    throw e;
  }
  if (!answer.Body) return { kind: 'empty', truncated: false };
  return previewOf(await answer.Body.transformToByteArray(), answer.ContentRange, key, wanted);
}
