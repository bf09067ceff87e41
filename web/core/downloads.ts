// Downloading an S3 object into the download folder of the settings. On the
// desktop the object goes from the network straight into its file: the shell
// writes it under a name it makes safe and, with "rename", claims free in one
// step, so the page holds none of its bytes; the transfer list shows its
// progress and can cancel it. Without a folder, and into a mobile system's
// scoped folder, the page fetches the object whole and hands it on.
import { GetObjectCommand, type S3Client } from '@aws-sdk/client-s3';
import { SvelteSet } from 'svelte/reactivity';
import { aws } from './aws/clientManager';
import type { DownloadHandlerOptions } from './aws/requestHandler';
import type { SavedFile } from './shell/http';
import { invoke, openFolder } from './shell/invoke';
import { osOrWebViewPlatform } from './shell/platform';
import { settingsStore } from './stores/settings.svelte';
import { toastStore } from './stores/toasts.svelte';
import { transferStore } from './stores/transfers.svelte';

/** The file name of an object key: the part after its last "/", "download" when empty. */
export function fileNameOf(key: string): string {
  const name = key.slice(key.lastIndexOf('/') + 1);
  return name === '' ? 'download' : name;
}

/** A file name split for renaming: "archive.tar.gz" -> base "archive.tar", extension ".gz". */
export function splitFileName(name: string): { base: string; ext: string } {
  const pieces = name.split('.');
  if (pieces.length < 2) return { base: name, ext: '' };
  const ext = '.' + pieces.pop();
  return { base: pieces.join('.'), ext };
}

/** The n-th free-name candidate: "report.pdf", 1 -> "report (1).pdf". */
export function renameCandidate(name: string, n: number): string {
  const { base, ext } = splitFileName(name);
  return `${base} (${n})${ext}`;
}

/**
 * A name as the page shows it before the shell has named the file (the
 * transfer list, a cancel's note): characters that would reorder, hide or
 * break the text become "_", as the shell's own rule for file names does.
 */
export function shownName(name: string): string {
  return name.replace(/[\p{Cc}\p{Cf}\p{Zl}\p{Zp}]/gu, (c) => (c === '\u200c' || c === '\u200d' ? c : '_'));
}

export const isMobileOs = (os: string) => os === 'android' || os === 'ios';

let osAnswer: Promise<string> | undefined;

/** The operating system as the backend names it; the web view's platform when it cannot be asked. */
export function pageOs(): Promise<string> {
  osAnswer ??= osOrWebViewPlatform();
  return osAnswer;
}

/** Forgets the answer, so that the next download asks again (tests). */
export function forgetPageOs(): void {
  osAnswer = undefined;
}

export interface DownloadOptions {
  /** The operating system the page got from get_os; asked here when not given. */
  os?: string;
  /** Shows a failure in the calling page's error banner. */
  onError?: (message: string) => void;
}

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : String(e);
}

/**
 * The whole object. The request handler hands the body over as one block, which
 * is taken as it is: a large object is held once, not copied into a second buffer.
 */
export async function wholeBody(stream: ReadableStream<Uint8Array>): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (value.length > 0) chunks.push(value);
  }
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

async function wholeObject(client: S3Client, bucket: string, key: string): Promise<Uint8Array | null> {
  const answer = await client.send(new GetObjectCommand({ Bucket: bucket, Key: key }));
  return answer.Body ? wholeBody(answer.Body.transformToWebStream()) : null;
}

/** What a download ends with, told once its buttons are ready again. */
type Outcome = () => void;
const NOTHING: Outcome = () => undefined;

async function saveToScopedFolder(folderId: string, fileName: string, bytes: Uint8Array): Promise<Outcome> {
  let name = fileName;
  if (settingsStore.downloadConflictMode === 'rename') {
    const exists = async (path: string) =>
      (await invoke<{ exists: boolean }>('plugin:scoped-storage|exists', { req: { folderId, path } })).exists === true;
    for (let n = 1; await exists(name); n++) name = renameCandidate(fileName, n);
  }
  await invoke('plugin:scoped-storage|write_file', { req: { folderId, path: name, data: Array.from(bytes) } });
  return () => toastStore.success('Downloaded ' + name, 5000);
}

/** The user cancelled the download: no failure. */
class DownloadCancelled extends Error {}

/**
 * The object straight into a new file of the folder: the SDK signs the
 * GetObject as any other request, and the shell writes the answer's body into
 * the file and names it once every byte is there. The transfer list shows the
 * progress; its Cancel stops the transfer, which leaves no file.
 */
async function streamToFolder(
  client: S3Client,
  bucket: string,
  key: string,
  folder: string,
  fileName: string,
  os: string
): Promise<Outcome> {
  const transfer = transferStore.start('download', shownName(fileName));
  let saved: SavedFile | null = null;
  const options: DownloadHandlerOptions = {
    abortSignal: transfer.signal,
    download: {
      saveTo: { folder, name: fileName, conflict: settingsStore.downloadConflictMode },
      onProgress: (bytes, total) => transfer.progress(bytes, total),
      onSaved: (file) => (saved = file)
    }
  };
  try {
    await client.send(new GetObjectCommand({ Bucket: bucket, Key: key }), options);
  } catch (e) {
    throw transfer.signal.aborted ? new DownloadCancelled() : e;
  } finally {
    transfer.end();
  }
  // Set by the handler's callback, which the compiler does not follow.
  const file = saved as SavedFile | null;
  if (!file) return NOTHING;
  const sep = os === 'windows' ? '\\' : '/';
  const shown = file.path.slice(file.path.lastIndexOf(sep) + 1);
  if (isMobileOs(os)) return () => toastStore.success('Downloaded ' + shown, 5000);
  return () =>
    toastStore.success(`Downloaded ${shown}. Click to open folder.`, 5000, () => {
      openFolder(folder).catch(() => {});
    });
}

function webViewDownload(fileName: string, bytes: Uint8Array): Outcome {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
  return () => toastStore.success('Downloaded to your Downloads folder', 5000);
}

/** The objects being downloaded; their Download buttons wait. */
const running = new SvelteSet<string>();
const runningKey = (bucket: string, key: string) => JSON.stringify([bucket, key]);

/** Whether a download of this object runs (reactive: its Download buttons show it). */
export function isDownloading(bucket: string, key: string): boolean {
  return running.has(runningKey(bucket, key));
}

/**
 * Fetches an object and writes it into the download folder (a free name when
 * the conflict mode is "rename"), or hands it to the web view's own download
 * when no folder is set. Reports by toast; failures also through `onError`.
 * While an object downloads, another call for the same object does nothing.
 */
export async function downloadToDisk(bucket: string, key: string, options: DownloadOptions = {}): Promise<void> {
  const id = runningKey(bucket, key);
  if (running.has(id)) return;
  running.add(id);
  const fileName = fileNameOf(key);
  let outcome: Outcome = NOTHING;
  try {
    const client = await aws.getS3ClientForBucket(bucket);
    if (!client) throw new Error('Could not initialize S3 client');
    const os = options.os ?? (await pageOs());
    const { downloadFolderId, downloadFolder } = settingsStore;
    if (downloadFolderId !== '' && isMobileOs(os)) {
      const bytes = await wholeObject(client, bucket, key);
      if (bytes) outcome = await saveToScopedFolder(downloadFolderId, fileName, bytes);
    } else if (downloadFolder !== '') {
      outcome = await streamToFolder(client, bucket, key, downloadFolder, fileName, os);
    } else {
      const bytes = await wholeObject(client, bucket, key);
      if (bytes) outcome = webViewDownload(fileName, bytes);
    }
  } catch (e) {
    if (e instanceof DownloadCancelled) {
      outcome = () => toastStore.info(`Download of ${shownName(fileName)} cancelled`, 3000);
    } else {
      console.error('Download failed', e);
      const message = messageOf(e);
      outcome = () => {
        options.onError?.(message);
        toastStore.error('Download failed: ' + message, 3000);
      };
    }
  } finally {
    running.delete(id);
  }
  outcome();
}
