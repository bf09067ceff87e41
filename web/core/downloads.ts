// Downloading an S3 object into the download folder of the settings.
import { GetObjectCommand } from '@aws-sdk/client-s3';
import { aws } from './aws/clientManager';
import { fileExists, invoke, openFolder, saveFile } from './shell/invoke';
import { osOrWebViewPlatform } from './shell/platform';
import { settingsStore } from './stores/settings.svelte';
import { toastStore } from './stores/toasts.svelte';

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

async function freeName(name: string, rename: boolean, exists: (candidate: string) => Promise<boolean>): Promise<string> {
  if (!rename) return name;
  let candidate = name;
  for (let n = 1; await exists(candidate); n++) candidate = renameCandidate(name, n);
  return candidate;
}

async function saveToScopedFolder(folderId: string, fileName: string, bytes: Uint8Array): Promise<void> {
  const name = await freeName(fileName, settingsStore.downloadConflictMode === 'rename', async (path) => {
    const answer = await invoke<{ exists: boolean }>('plugin:scoped-storage|exists', { req: { folderId, path } });
    return answer.exists === true;
  });
  await invoke('plugin:scoped-storage|write_file', { req: { folderId, path: name, data: Array.from(bytes) } });
  toastStore.success('Downloaded ' + name, 5000);
}

async function saveToFolder(folder: string, fileName: string, bytes: Uint8Array, os: string): Promise<void> {
  const sep = os === 'windows' ? '\\' : '/';
  const name = await freeName(fileName, settingsStore.downloadConflictMode === 'rename', (candidate) =>
    fileExists(folder + sep + candidate)
  );
  const path = folder + sep + name;
  await saveFile(path, bytes);
  const shown = path.slice(path.lastIndexOf(sep) + 1);
  if (isMobileOs(os)) {
    toastStore.success('Downloaded ' + shown, 5000);
  } else {
    toastStore.success(`Downloaded ${shown}. Click to open folder.`, 5000, () => {
      openFolder(folder).catch(() => {});
    });
  }
}

function webViewDownload(fileName: string, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  try {
    const link = document.createElement('a');
    link.href = url;
    link.download = fileName;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
  toastStore.success('Downloaded to your Downloads folder', 5000);
}

/**
 * Fetches an object and writes it into the download folder (a free name when
 * the conflict mode is "rename"), or hands it to the web view's own download
 * when no folder is set. Reports by toast; failures also through `onError`.
 */
export async function downloadToDisk(bucket: string, key: string, options: DownloadOptions = {}): Promise<void> {
  const fileName = fileNameOf(key);
  try {
    const client = await aws.getS3ClientForBucket(bucket);
    if (!client) throw new Error('Could not initialize S3 client');
    const answer = await client.send(new GetObjectCommand({ Bucket: bucket, Key: key }));
    if (!answer.Body) return;
    const bytes = await wholeBody(answer.Body.transformToWebStream());

    const os = options.os ?? (await pageOs());
    const { downloadFolderId, downloadFolder } = settingsStore;
    if (downloadFolderId !== '' && isMobileOs(os)) {
      await saveToScopedFolder(downloadFolderId, fileName, bytes);
    } else if (downloadFolder !== '') {
      await saveToFolder(downloadFolder, fileName, bytes, os);
    } else {
      webViewDownload(fileName, bytes);
    }
  } catch (e) {
    console.error('Download failed', e);
    const message = messageOf(e);
    options.onError?.(message);
    toastStore.error('Download failed: ' + message, 3000);
  }
}
