import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { S3Client } from '@aws-sdk/client-s3';
import { aws } from './aws/clientManager';
import { downloadToDisk, fileNameOf, forgetPageOs, renameCandidate, wholeBody } from './downloads';
import { settingsStore } from './stores/settings.svelte';
import { toastStore } from './stores/toasts.svelte';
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

describe('downloadToDisk', () => {
  let shell: FakeShell;
  let disk: Set<string>;
  const bytes = new Uint8Array([1, 2, 255]);

  beforeEach(() => {
    disk = new Set();
    shell = installFakeShell({
      file_exists: ({ path }) => disk.has(path as string),
      save_file: ({ path }) => void disk.add(path as string),
      open_folder: () => null
    });
    const client = {
      send: vi.fn(async () => ({ Body: { transformToWebStream: () => stream([bytes]) } }))
    } as unknown as S3Client;
    vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(client);
    Object.assign(settingsStore, { downloadFolder: '', downloadFolderId: '', downloadConflictMode: 'rename' });
  });
  afterEach(() => {
    shell.uninstall();
    for (const t of toastStore.activeToasts) toastStore.remove(t.id);
  });

  const messages = () => toastStore.activeToasts.map((t) => t.message);

  it('finds the next free name with "rename"', async () => {
    settingsStore.downloadFolder = '/home/me/Downloads';
    disk.add('/home/me/Downloads/report.pdf').add('/home/me/Downloads/report (1).pdf');
    await downloadToDisk('b', 'docs/report.pdf', { os: 'linux' });
    expect(shell.callsOf('save_file')).toEqual([{ path: '/home/me/Downloads/report (2).pdf', data: new Uint8Array([1, 2, 255]) }]);
    // The object's bytes go to the bridge as they came, not as numbers and not copied.
    expect(shell.callsOf('save_file')[0].data).toBe(bytes);
    expect(messages()).toEqual(['Downloaded report (2).pdf. Click to open folder.']);
    toastStore.activeToasts[0].onClick?.();
    expect(shell.callsOf('open_folder')).toEqual([{ path: '/home/me/Downloads' }]);
  });

  it('replaces the file with "overwrite" without asking whether it exists', async () => {
    settingsStore.downloadFolder = '/d';
    settingsStore.downloadConflictMode = 'overwrite';
    disk.add('/d/a.txt');
    await downloadToDisk('b', 'a.txt', { os: 'linux' });
    expect(shell.callsOf('file_exists')).toEqual([]);
    expect(shell.callsOf('save_file').map((a) => a.path)).toEqual(['/d/a.txt']);
  });

  it.each([
    ['windows', 'C:\\Users\\me\\Downloads', 'C:\\Users\\me\\Downloads\\a.txt', 'Downloaded a.txt. Click to open folder.'],
    ['android', '/storage/emulated/0/Download', '/storage/emulated/0/Download/a.txt', 'Downloaded a.txt']
  ])('on %s joins the folder with its separator', async (os, folder, path, toast) => {
    settingsStore.downloadFolder = folder;
    await downloadToDisk('b', 'x/a.txt', { os });
    expect(shell.callsOf('save_file').map((a) => a.path)).toEqual([path]);
    expect(messages()).toEqual([toast]);
    expect(toastStore.activeToasts[0].onClick === undefined).toBe(os === 'android');
  });

  it('names the file with the web view\'s separator when get_os fails', async () => {
    forgetPageOs();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('Linux x86_64');
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)');
    settingsStore.downloadFolder = '/home/me/Downloads';
    await downloadToDisk('b', 'x/a.txt');
    expect(shell.callsOf('get_os')).toHaveLength(1);
    expect(shell.callsOf('save_file').map((a) => a.path)).toEqual(['/home/me/Downloads/a.txt']);
    forgetPageOs();
  });

  it('uses the scoped folder on mobile', async () => {
    const written: string[] = [];
    shell
      .on('plugin:scoped-storage|exists', ({ req }) => ({ exists: (req as { path: string }).path === 'a.txt' }))
      .on('plugin:scoped-storage|write_file', ({ req }) => void written.push((req as { path: string }).path));
    Object.assign(settingsStore, { downloadFolder: 'content://tree/x', downloadFolderId: 'f1' });
    await downloadToDisk('b', 'a.txt', { os: 'ios' });
    expect(written).toEqual(['a (1).txt']);
    expect(shell.callsOf('plugin:scoped-storage|write_file')[0]).toEqual({
      req: { folderId: 'f1', path: 'a (1).txt', data: [1, 2, 255] }
    });
    expect(messages()).toEqual(['Downloaded a (1).txt']);
  });

  it('hands the bytes to the web view without a folder', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {});
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    await downloadToDisk('b', 'k/a.bin', { os: 'linux' });
    expect((click.mock.contexts[0] as HTMLAnchorElement).download).toBe('a.bin');
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:x');
    expect(messages()).toEqual(['Downloaded to your Downloads folder']);
  });

  it.each([
    ['a refused save', () => shell.on('save_file', () => { throw 'Permission denied (os error 13)'; }), 'Permission denied (os error 13)'],
    ['a failed existence check', () => shell.on('file_exists', () => { throw 'No such device'; }), 'No such device'],
    ['no client', () => vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(null), 'Could not initialize S3 client']
  ])('reports %s', async (_name, arrange, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    arrange();
    settingsStore.downloadFolder = '/d';
    const onError = vi.fn();
    await downloadToDisk('b', 'a.txt', { os: 'linux', onError });
    expect(onError).toHaveBeenCalledWith(message);
    expect(messages()).toEqual(['Download failed: ' + message]);
  });
});
