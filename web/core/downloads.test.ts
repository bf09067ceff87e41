import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { S3Client } from '@aws-sdk/client-s3';
import { aws } from './aws/clientManager';
import { customRequestHandler } from './aws/requestHandler';
import { downloadToDisk, fileNameOf, forgetPageOs, isDownloading, renameCandidate, shownName, wholeBody } from './downloads';
import { settingsStore } from './stores/settings.svelte';
import { toastStore } from './stores/toasts.svelte';
import { transferStore } from './stores/transfers.svelte';
import { later, webViewDownloadsForTests } from './console/testing';
import { installFakeShell, type FakeShell } from './testing/fakeShell';

describe('file names', () => {
  it.each([
    ['docs/report.pdf', 'report.pdf', ['report (1).pdf', 'report (2).pdf']],
    ['archive.tar.gz', 'archive.tar.gz', ['archive.tar (1).gz', 'archive.tar (2).gz']],
    ['README', 'README', ['README (1)', 'README (2)']],
    ['cfg/.env', '.env', [' (1).env', ' (2).env']],
    ['folder/', 'download', ['download (1)', 'download (2)']]
  ])('%s is saved as %s, then %j', (key, name, candidates) => {
    expect(fileNameOf(key)).toBe(name);
    expect([renameCandidate(name, 1), renameCandidate(name, 2)]).toEqual(candidates);
  });

  it.each([
    ['report.pdf', 'report.pdf'],
    ['line\nbreak\u001b.txt', 'line_break_.txt'],
    ['invoice\u202Egnp.exe', 'invoice_gnp.exe'],
    ['a\u2066b\u2069', 'a_b_'],
    ['family 👨\u200D👩.png', 'family 👨\u200D👩.png']
  ])('%j is shown as %j', (name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});

function stream(chunks: Uint8Array[]): ReadableStream<Uint8Array> {
  return new ReadableStream<Uint8Array>({
    start(controller) {
      for (const c of chunks) controller.enqueue(c);
      controller.close();
    }
  });
}

describe('wholeBody', () => {
  it('takes a body of one block as it is and joins several', async () => {
    const one = new Uint8Array([1, 2, 3]);
    expect(await wholeBody(stream([one]))).toBe(one);
    expect(Array.from(await wholeBody(stream([new Uint8Array([1]), new Uint8Array(0), new Uint8Array([2, 3])])))).toEqual([1, 2, 3]);
    expect((await wholeBody(stream([]))).length).toBe(0);
  });
});


const messages = () => toastStore.activeToasts.map((t) => t.message);

afterEach(() => {
  for (const t of toastStore.activeToasts) toastStore.remove(t.id);
  vi.restoreAllMocks();
});

describe('downloadToDisk into the download folder', () => {
  // The real S3 client, signing and request handler; the shell is the fake.
  const client = new S3Client({
    region: 'us-east-1',
    credentials: { accessKeyId: 'AKIAPAGETESTS0000001', secretAccessKey: 'pageTestSecretNeverShown' },
    requestHandler: customRequestHandler,
    requestChecksumCalculation: 'WHEN_REQUIRED',
    responseChecksumValidation: 'WHEN_REQUIRED'
  });
  let shell: FakeShell;
  const RID = 41;
  /** What the shell answers when the transfer ends: the head with the file, or a failure. */
  let sent: ReturnType<typeof later<unknown>>;
  const head = (path: string, bytes = 3) => ({
    status: 200,
    statusText: 'OK',
    url: 'https://my-bucket.s3.us-east-1.amazonaws.com/k',
    headers: [['content-length', String(bytes)]],
    rid: 42,
    file: { path, bytes }
  });

  beforeEach(() => {
    sent = later<unknown>();
    shell = installFakeShell({
      'plugin:http|fetch': () => RID,
      'plugin:http|fetch_send': () => sent.promise,
      'plugin:http|fetch_cancel': () => {
        sent.reject('request cancelled');
        return null;
      },
      open_folder: () => null
    });
    vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(client);
    Object.assign(settingsStore, { downloadFolder: '/home/me/Downloads', downloadFolderId: '', downloadConflictMode: 'rename' });
  });
  afterEach(() => shell.uninstall());

  const configOf = () => shell.callsOf('plugin:http|fetch')[0].clientConfig as Record<string, unknown>;

  it('hands the signed GET to the shell with the folder, the key\'s name and "rename", and names the file it answers', async () => {
    const done = downloadToDisk('my-bucket', 'docs/report.pdf', { os: 'linux' });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toEqual([{ rid: RID }]));
    const config = configOf();
    expect(config).toMatchObject({
      method: 'GET',
      url: 'https://my-bucket.s3.us-east-1.amazonaws.com/docs/report.pdf?x-id=GetObject',
      data: null,
      saveTo: { folder: '/home/me/Downloads', name: 'report.pdf', conflict: 'rename' }
    });
    // Signed in its headers: nothing of the signature is in the address.
    const headers = config.headers as [string, string][];
    expect(headers.find(([n]) => n === 'authorization')?.[1]).toMatch(/^AWS4-HMAC-SHA256 Credential=AKIAPAGETESTS0000001\//);
    expect(config.url).not.toMatch(/X-Amz-/i);

    sent.resolve(head('/home/me/Downloads/report (2).pdf'));
    await done;
    // No bytes came to the page and nothing else was asked of the backend.
    expect(shell.calls.map((c) => c.command)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send']);
    expect(messages()).toEqual(['Downloaded report (2).pdf. Click to open folder.']);
    toastStore.activeToasts[0].onClick?.();
    expect(shell.callsOf('open_folder')).toEqual([{ path: '/home/me/Downloads' }]);
  });

  it('asks for "overwrite" when the settings say so', async () => {
    settingsStore.downloadConflictMode = 'overwrite';
    sent.resolve(head('/home/me/Downloads/a.txt'));
    await downloadToDisk('my-bucket', 'a.txt', { os: 'linux' });
    expect((configOf().saveTo as { conflict: string }).conflict).toBe('overwrite');
    expect(shell.callsOf('file_exists')).toEqual([]);
  });

  it.each([
    ['windows', 'C:\\Users\\me\\Downloads', 'C:\\Users\\me\\Downloads\\a.txt', 'Downloaded a.txt. Click to open folder.'],
    ['android', '/storage/emulated/0/Download', '/storage/emulated/0/Download/a.txt', 'Downloaded a.txt']
  ])('on %s names the file after the last separator', async (os, folder, path, toast) => {
    settingsStore.downloadFolder = folder;
    sent.resolve(head(path));
    await downloadToDisk('my-bucket', 'x/a.txt', { os });
    expect((configOf().saveTo as { folder: string }).folder).toBe(folder);
    expect(messages()).toEqual([toast]);
    expect(toastStore.activeToasts[0].onClick === undefined).toBe(os === 'android');
  });

  it('asks get_os when the page has not, and names the file with the web view\'s separator when it fails', async () => {
    forgetPageOs();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)');
    sent.resolve(head('/home/me/Downloads/a.txt'));
    await downloadToDisk('my-bucket', 'x/a.txt');
    expect(shell.callsOf('get_os')).toHaveLength(1);
    expect(messages()).toEqual(['Downloaded a.txt. Click to open folder.']);
    forgetPageOs();
  });

  it('shows its progress in the transfer list under a safe name, and leaves the list when done', async () => {
    const done = downloadToDisk('my-bucket', 'k/evil\u202Etxt.exe', { os: 'linux' });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    expect(transferStore.list).toEqual([expect.objectContaining({ kind: 'download', name: 'evil_txt.exe', bytes: 0, total: null })]);
    shell.emit('download_progress', { rid: RID, bytes: 5, total: 10 });
    shell.emit('download_progress', { rid: RID + 1, bytes: 9, total: 9 }); // another download's
    expect(transferStore.list[0]).toMatchObject({ bytes: 5, total: 10 });
    sent.resolve(head('/home/me/Downloads/evil_txt.exe', 10));
    await done;
    expect(transferStore.list).toEqual([]);
    expect(messages()).toEqual(['Downloaded evil_txt.exe. Click to open folder.']);
  });

  it('a cancel in the transfer list stops the shell\'s transfer and tells no failure', async () => {
    const onError = vi.fn();
    const failure = vi.spyOn(console, 'error');
    const done = downloadToDisk('my-bucket', 'big.iso', { os: 'linux', onError });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    transferStore.cancel(transferStore.list.find((t) => t.name === 'big.iso')!.id);
    await done;
    expect(shell.callsOf('plugin:http|fetch_cancel')).toEqual([{ rid: RID }]);
    expect(onError).not.toHaveBeenCalled();
    expect(failure).not.toHaveBeenCalled();
    expect(messages()).toEqual(['Download of big.iso cancelled']);
    expect(toastStore.activeToasts[0].type).toBe('info');
    expect(transferStore.list).toEqual([]);
  });

  it('runs once per object: a second start waits for nothing, and the buttons are ready before the toast', async () => {
    const first = downloadToDisk('my-bucket', 'a.txt', { os: 'linux' });
    await vi.waitFor(() => expect(shell.callsOf('plugin:http|fetch_send')).toHaveLength(1));
    expect(isDownloading('my-bucket', 'a.txt')).toBe(true);
    expect(isDownloading('my-bucket', 'other.txt')).toBe(false);
    await downloadToDisk('my-bucket', 'a.txt', { os: 'linux' });
    expect(shell.callsOf('plugin:http|fetch')).toHaveLength(1);

    const busyAtToast: boolean[] = [];
    const success = toastStore.success.bind(toastStore);
    vi.spyOn(toastStore, 'success').mockImplementation((...args) => {
      busyAtToast.push(isDownloading('my-bucket', 'a.txt'));
      return success(...args);
    });
    sent.resolve(head('/home/me/Downloads/a.txt'));
    await first;
    expect(busyAtToast).toEqual([false]);
  });

  it.each([
    ['the shell\'s refusal', () => sent.reject('The download folder /home/me/Downloads does not exist and could not be created: Permission denied (os error 13)'),
      'The download folder /home/me/Downloads does not exist and could not be created: Permission denied (os error 13)'],
    ['an error of S3', () => {
      shell.on('plugin:http|fetch_read_body', () =>
        Uint8Array.from([...new TextEncoder().encode('<Error><Code>NoSuchKey</Code><Message>The specified key does not exist.</Message></Error>'), 1]).buffer);
      sent.resolve({ status: 404, statusText: 'Not Found', url: '', headers: [['content-type', 'application/xml']], rid: 43 });
    }, 'The specified key does not exist.'],
    ['no client', () => vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(null), 'Could not initialize S3 client']
  ])('reports %s in the banner and an error toast', async (_name, arrange, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    arrange();
    const onError = vi.fn();
    await downloadToDisk('my-bucket', 'a.txt', { os: 'linux', onError });
    expect(onError).toHaveBeenCalledWith(message);
    expect(messages()).toEqual(['Download failed: ' + message]);
    expect(isDownloading('my-bucket', 'a.txt')).toBe(false);
  });
});

describe('downloadToDisk without a folder and into a scoped folder', () => {
  let shell: FakeShell;
  const bytes = new Uint8Array([1, 2, 255]);

  beforeEach(() => {
    shell = installFakeShell({});
    const client = {
      send: vi.fn(async () => ({ Body: { transformToWebStream: () => stream([bytes]) } }))
    } as unknown as S3Client;
    vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(client);
    Object.assign(settingsStore, { downloadFolder: '', downloadFolderId: '', downloadConflictMode: 'rename' });
  });
  afterEach(() => shell.uninstall());

  it('uses the scoped folder on mobile', async () => {
    const written: string[] = [];
    shell
      .on('plugin:scoped-storage|exists', ({ req }) => ({ exists: (req as { path: string }).path === 'a.txt' }))
      .on('plugin:scoped-storage|write_file', ({ req }) => void written.push((req as { path: string }).path));
    Object.assign(settingsStore, { downloadFolder: 'content://tree/x', downloadFolderId: 'f1' });
    await downloadToDisk('my-bucket', 'a.txt', { os: 'ios' });
    expect(written).toEqual(['a (1).txt']);
    expect(shell.callsOf('plugin:scoped-storage|write_file')[0]).toEqual({
      req: { folderId: 'f1', path: 'a (1).txt', data: [1, 2, 255] }
    });
    expect(messages()).toEqual(['Downloaded a (1).txt']);
  });

  it('reports a failed existence check of the scoped folder', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('plugin:scoped-storage|exists', () => {
      throw 'No such device';
    });
    Object.assign(settingsStore, { downloadFolder: 'content://tree/x', downloadFolderId: 'f1' });
    const onError = vi.fn();
    await downloadToDisk('my-bucket', 'a.txt', { os: 'android', onError });
    expect(onError).toHaveBeenCalledWith('No such device');
    expect(messages()).toEqual(['Download failed: No such device']);
  });

  it('hands the bytes to the web view without a folder', async () => {
    webViewDownloadsForTests();
    await downloadToDisk('my-bucket', 'k/a.bin', { os: 'linux' });
    const click = vi.mocked(HTMLAnchorElement.prototype.click);
    expect((click.mock.contexts[0] as HTMLAnchorElement).download).toBe('a.bin');
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:x');
    expect(messages()).toEqual(['Downloaded to your Downloads folder']);
  });
});
