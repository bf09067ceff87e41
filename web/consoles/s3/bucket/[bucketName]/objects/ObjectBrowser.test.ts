import {
  AbortMultipartUploadCommand,
  CompleteMultipartUploadCommand,
  CreateMultipartUploadCommand,
  DeleteObjectCommand,
  GetBucketLocationCommand,
  GetObjectCommand,
  ListObjectsV2Command,
  PutObjectCommand,
  S3Client,
  UploadPartCommand,
  type ListObjectsV2CommandOutput
} from '@aws-sdk/client-s3';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/downloads', async (original) => ({
  ...(await original<typeof import('$lib/downloads')>()),
  downloadToDisk: vi.fn(async () => {}),
  pageOs: vi.fn(async () => 'linux')
}));

import { goto } from '$app/navigation';
import { aws } from '$lib/aws/clientManager';
import { later, loadClientsForTests, objectBodyForTests, signInForTests, webViewDownloadsForTests } from '$lib/console/testing';
import { downloadToDisk } from '$lib/downloads';
import { FileRange } from '$lib/shell/http';
import { installFakeShell, type FakeShell } from '$lib/testing/fakeShell';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { toastStore } from '$lib/stores/toasts.svelte';
import { transferStore } from '$lib/stores/transfers.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import ObjectBrowser from './ObjectBrowser.svelte';

installInstantAnimations();

const s3 = mockClient(S3Client);
const BUCKET = 'media-eu';
const modified = new Date('2024-05-02T10:00:00Z');
const folder: ListObjectsV2CommandOutput = {
  CommonPrefixes: [{ Prefix: 'a/b/c/' }, { Prefix: 'a/b/d e/' }],
  Contents: [
    { Key: 'a/b/', Size: 0, LastModified: modified },
    { Key: 'a/b/photo.jpg', Size: 1536, LastModified: modified },
    { Key: 'a/b/empty.txt' }
  ],
  $metadata: {}
};

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => cells(r)[0]?.endsWith(` ${name}`))!;
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const regionOf = (client: unknown) => (client as S3Client).config.region();
const tick = () => new Promise((r) => setTimeout(r, 20));
const lists = () => s3.commandCalls(ListObjectsV2Command).map((c) => c.args[0].input);

async function shown(prefix = 'a/b/') {
  const view = render(ObjectBrowser, { bucketName: BUCKET, prefix, path: `/s3/bucket/${BUCKET}/objects` });
  await waitFor(() => expect(s3.commandCalls(ListObjectsV2Command)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  return view;
}

async function choose(name: string, entry: string) {
  await fireEvent.click(within(rowOf(name)).getByLabelText('Object actions'));
  await fireEvent.click(screen.getByRole('menuitem', { name: entry }));
}

/** Picks a file in the page's file picker, as the system's dialog hands it over. */
async function pick(file: File | null) {
  const input = screen.getByTestId('upload-picker') as HTMLInputElement;
  Object.defineProperty(input, 'files', { configurable: true, value: file ? [file] : [] });
  await fireEvent.change(input);
}

function file(name: string, bytes: number[], type: string): File {
  const f = new File([Uint8Array.from(bytes)], name, { type });
  // The test page's File cannot read itself.
  Object.defineProperty(f, 'arrayBuffer', { value: async () => Uint8Array.from(bytes).buffer });
  return f;
}

beforeAll(() => loadClientsForTests('s3'), 60000);

beforeEach(() => {
  s3.reset();
  s3.on(GetBucketLocationCommand).resolves({ LocationConstraint: 'eu-west-1' });
  s3.on(ListObjectsV2Command).resolves(folder);
  signInForTests();
  vi.mocked(goto).mockClear();
  vi.mocked(downloadToDisk).mockClear();
});

describe('the object browser', () => {
  it('lists one level under the prefix through the bucket\'s own region: folders, then files without the folder\'s marker', async () => {
    await shown();
    const call = s3.commandCalls(ListObjectsV2Command)[0];
    expect(call.args[0].input).toEqual({ Bucket: BUCKET, Prefix: 'a/b/', Delimiter: '/', MaxKeys: 100, ContinuationToken: undefined });
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
    expect(dataRows().map(cells)).toEqual([
      ['📁 c/', '-', '-', '⋮'],
      ['📁 d e/', '-', '-', '⋮'],
      ['📄 photo.jpg', '1.5 KB', modified.toLocaleString(), '⋮'],
      ['📄 empty.txt', '0 B', '-', '⋮']
    ]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim().replace(/[▲▼↕]/g, '').trim())).toEqual([
      'Name',
      'Size',
      'Last Modified',
      'Actions'
    ]);
  });

  it('trails from the bucket through each folder of the prefix', async () => {
    await shown('a/b/');
    const path = `/s3/bucket/${BUCKET}/objects`;
    expect(breadcrumbStore.resources).toEqual([
      { name: BUCKET, href: path, path },
      { name: 'a', href: `${path}?prefix=a%2F`, path },
      { name: 'b', href: `${path}?prefix=a%2Fb%2F`, path }
    ]);
  });

  it('leaves the prefix out at the top level', async () => {
    await shown('');
    expect(lists()[0]).toEqual({ Bucket: BUCKET, Prefix: undefined, Delimiter: '/', MaxKeys: 100, ContinuationToken: undefined });
    expect(breadcrumbStore.resources).toHaveLength(1);
  });

  it('pages through 250 entries as 100, 100 and 50, and back', async () => {
    const page = (from: number, n: number, next?: string): ListObjectsV2CommandOutput => ({
      Contents: Array.from({ length: n }, (_, i) => ({ Key: `f${from + i}.txt`, Size: 1 })),
      NextContinuationToken: next,
      $metadata: {}
    });
    s3.on(ListObjectsV2Command)
      .resolvesOnce(page(0, 100, 't1'))
      .resolvesOnce(page(100, 100, 't2'))
      .resolvesOnce(page(200, 50))
      .resolvesOnce(page(100, 100, 't2'))
      .resolvesOnce(page(0, 100, 't1'));
    // Each page is awaited by the name of its first entry, then its rows are read
    // once: finding 100 rows by role, on every poll, took seconds on a busy machine.
    const opened = async (first: string, count: number) => {
      await screen.findByText(first);
      const rows = dataRows();
      expect(rows).toHaveLength(count);
      expect(cells(rows[0])[0]).toBe(first);
    };
    await shown('');
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    expect(prev).toHaveProperty('disabled', true);
    await fireEvent.click(next);
    await opened('📄 f100.txt', 100);
    await fireEvent.click(next);
    await opened('📄 f200.txt', 50);
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await opened('📄 f100.txt', 100);
    await fireEvent.click(prev);
    await opened('📄 f0.txt', 100);
    expect(prev).toHaveProperty('disabled', true);
    expect(lists().map((i) => i.ContinuationToken)).toEqual([undefined, 't1', 't2', 't1', undefined]);
  });

  it('enters a folder by its prefix and opens a file\'s page', async () => {
    await shown();
    await fireEvent.click(within(rowOf('d e/')).getByRole('button', { name: '📁 d e/' }));
    expect(goto).toHaveBeenLastCalledWith(`/s3/bucket/${BUCKET}/objects?prefix=a%2Fb%2Fd%20e%2F`);
    await fireEvent.click(within(rowOf('photo.jpg')).getByRole('button', { name: '📄 photo.jpg' }));
    expect(goto).toHaveBeenLastCalledWith(`/s3/bucket/${BUCKET}/objects/detail/a/b/photo.jpg`);
    await choose('empty.txt', 'View');
    expect(goto).toHaveBeenLastCalledWith(`/s3/bucket/${BUCKET}/objects/detail/a/b/empty.txt`);
  });

  it('offers View, Download and Delete for a file and Delete for a folder', async () => {
    await shown();
    await fireEvent.click(within(rowOf('photo.jpg')).getByLabelText('Object actions'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['View', 'Download', 'Delete']);
    await fireEvent.click(within(rowOf('c/')).getByLabelText('Object actions'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Delete']);
    await fireEvent.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it.each([
    ['its own type', 'image/png', 'image/png'],
    ['application/octet-stream when the picker knows none', '', 'application/octet-stream']
  ])('uploads the picked file into the folder with %s, then lists afresh', async (_, type, contentType) => {
    s3.on(PutObjectCommand).resolves({});
    await shown();
    await pick(file('pic one.png', [0, 1, 254, 255], type));
    await waitFor(() => expect(s3.commandCalls(PutObjectCommand)).toHaveLength(1));
    const call = s3.commandCalls(PutObjectCommand)[0];
    const input = call.args[0].input;
    expect({ ...input, Body: Array.from(input.Body as Uint8Array) }).toEqual({
      Bucket: BUCKET,
      Key: 'a/b/pic one.png',
      Body: [0, 1, 254, 255],
      ContentLength: 4,
      ContentType: contentType
    });
    expect(input.Body).toBeInstanceOf(Uint8Array);
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
    await waitFor(() => expect(lists()).toHaveLength(2));
    expect(screen.getByRole('button', { name: 'Upload' })).toHaveProperty('disabled', false);
  });

  it('uploads nothing when the picker gives no file, and shows a failed upload', async () => {
    s3.on(PutObjectCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    await shown();
    await pick(null);
    await tick();
    expect(s3.commandCalls(PutObjectCommand)).toHaveLength(0);
    await pick(file('a.txt', [1], 'text/plain'));
    await waitFor(() => expect(alert()).toBe('Access Denied'));
    expect(lists()).toHaveLength(1);
  });

  describe('the shell\'s file chooser', () => {
    const chosen = { grant: 'c0ffee'.repeat(5) + 'ab', name: 'big video.bin', size: 3000, type: 'video/mp4' };
    let shell: FakeShell;
    beforeEach(() => {
      shell = installFakeShell({ 'plugin:dialog|open': () => chosen, 'plugin:dialog|release_grant': () => true });
    });
    afterEach(() => shell.uninstall());
    const upload = () => fireEvent.click(screen.getByRole('button', { name: 'Upload' }));

    it('serves Upload: the chosen file goes up by its grant, read by the shell, which is told when it is over', async () => {
      s3.on(PutObjectCommand).resolves({});
      await shown();
      const input = screen.getByTestId('upload-picker') as HTMLInputElement;
      const webViewPicker = vi.spyOn(input, 'click');
      await upload();
      await waitFor(() => expect(s3.commandCalls(PutObjectCommand)).toHaveLength(1));
      const put = s3.commandCalls(PutObjectCommand)[0].args[0].input;
      expect(put).toEqual({ Bucket: BUCKET, Key: 'a/b/big video.bin', Body: new FileRange(chosen.grant, 0, 3000), ContentLength: 3000, ContentType: 'video/mp4' });
      await waitFor(() => expect(shell.callsOf('plugin:dialog|release_grant')).toEqual([{ grant: chosen.grant }]));
      await waitFor(() => expect(lists()).toHaveLength(2));
      expect(shell.callsOf('plugin:dialog|open')).toEqual([{ options: { grant: true, multiple: false } }]);
      expect(webViewPicker).not.toHaveBeenCalled();
      expect(screen.getByRole('button', { name: 'Upload' })).toHaveProperty('disabled', false);
    });

    it('uploads nothing when the chooser is cancelled, and shows why a chosen file could not be opened', async () => {
      shell.on('plugin:dialog|open', () => null);
      await shown();
      await upload();
      await tick();
      shell.on('plugin:dialog|open', () => {
        throw 'secret.bin: Permission denied (os error 13)';
      });
      await upload();
      await waitFor(() => expect(alert()).toBe('secret.bin: Permission denied (os error 13)'));
      expect(s3.commandCalls(PutObjectCommand)).toHaveLength(0);
      expect(shell.callsOf('plugin:dialog|release_grant')).toEqual([]);
      expect(lists()).toHaveLength(1);
    });

    it('releases the chosen file after a failed upload too', async () => {
      s3.on(PutObjectCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
      await shown();
      await upload();
      await waitFor(() => expect(alert()).toBe('Access Denied'));
      await waitFor(() => expect(shell.callsOf('plugin:dialog|release_grant')).toEqual([{ grant: chosen.grant }]));
    });

    it('gives way to the web view\'s file input where the shell has no such chooser', async () => {
      shell.on('plugin:dialog|open', () => {
        throw 'Command plugin:dialog|open not found';
      });
      await shown();
      const input = screen.getByTestId('upload-picker') as HTMLInputElement;
      const webViewPicker = vi.spyOn(input, 'click').mockImplementation(() => undefined);
      await upload();
      await tick();
      expect(webViewPicker).not.toHaveBeenCalled();
      expect(alert()).toBeUndefined();
      await upload();
      expect(webViewPicker).toHaveBeenCalledTimes(1);
      expect(shell.callsOf('plugin:dialog|open')).toHaveLength(1);
    });
  });

  describe('a file above 8 MiB', () => {
    const SIZE = 17 * 1024 * 1024;
    /** A picked file of SIZE bytes that reads its slices (the test page's File cannot read itself). */
    function largeFile(name: string): File {
      const f = new File([], name, { type: 'video/mp4' });
      Object.defineProperty(f, 'size', { value: SIZE });
      Object.defineProperty(f, 'slice', { value: (start: number, end: number) => ({ arrayBuffer: async () => new ArrayBuffer(end - start) }) });
      return f;
    }
    /** UploadPart waits for `release`, or for its abort signal. */
    function heldParts() {
      const waiting: (() => void)[] = [];
      s3.on(UploadPartCommand).callsFake((input: { PartNumber: number }) => {
        // The send options of this very call: its abort signal.
        const signal = ((s3.commandCalls(UploadPartCommand).at(-1)!.args as unknown[])[1] as { abortSignal: AbortSignal }).abortSignal;
        return new Promise((resolve, reject) => {
          waiting.push(() => resolve({ ETag: `"p${input.PartNumber}"` }));
          signal.addEventListener('abort', () => reject(Object.assign(new Error('The request was cancelled'), { name: 'AbortError' })));
        });
      });
      return { release: () => waiting.splice(0).forEach((go) => go()) };
    }

    beforeEach(() => {
      s3.on(CreateMultipartUploadCommand).resolves({ UploadId: 'u1' });
      s3.on(CompleteMultipartUploadCommand).resolves({});
      s3.on(AbortMultipartUploadCommand).resolves({});
    });

    it('goes up in parts, shown in the transfer list while the rows stay usable, then lists afresh', async () => {
      const parts = heldParts();
      await shown();
      await pick(largeFile('movie one.mp4'));
      await waitFor(() => expect(s3.commandCalls(UploadPartCommand)).toHaveLength(3));
      expect(transferStore.list.map((t) => [t.kind, t.name, t.bytes, t.total])).toEqual([['upload', 'movie one.mp4', 0, SIZE]]);
      expect(screen.getByRole('button', { name: 'Upload' })).toHaveProperty('disabled', true);
      expect(within(rowOf('photo.jpg')).getByLabelText('Object actions')).toHaveProperty('disabled', false);
      parts.release();
      await waitFor(() => expect(lists()).toHaveLength(2));
      const complete = s3.commandCalls(CompleteMultipartUploadCommand)[0].args[0].input;
      expect([complete.Bucket, complete.Key, complete.MultipartUpload?.Parts?.map((p) => p.ETag)]).toEqual([BUCKET, 'a/b/movie one.mp4', ['"p1"', '"p2"', '"p3"']]);
      expect(await regionOf(s3.commandCalls(UploadPartCommand)[0].thisValue)).toBe('eu-west-1');
      expect(transferStore.list).toEqual([]);
      expect(screen.getByRole('button', { name: 'Upload' })).toHaveProperty('disabled', false);
      expect(alert()).toBeUndefined();
    });

    it('cancelled from the transfer list: aborted, no banner, no reload', async () => {
      heldParts();
      await shown();
      await pick(largeFile('movie.mp4'));
      await waitFor(() => expect(s3.commandCalls(UploadPartCommand)).toHaveLength(3));
      transferStore.cancel(transferStore.list[0].id);
      await waitFor(() => expect(transferStore.list).toEqual([]));
      expect(s3.commandCalls(AbortMultipartUploadCommand).map((c) => c.args[0].input)).toEqual([{ Bucket: BUCKET, Key: 'a/b/movie.mp4', UploadId: 'u1' }]);
      expect(s3.commandCalls(CompleteMultipartUploadCommand)).toHaveLength(0);
      await tick();
      expect(alert()).toBeUndefined();
      expect(lists()).toHaveLength(1);
      expect(screen.getByRole('button', { name: 'Upload' })).toHaveProperty('disabled', false);
    });

    it('shows a failed part as a failed upload, aborted', async () => {
      s3.on(UploadPartCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
      await shown();
      await pick(largeFile('movie.mp4'));
      await waitFor(() => expect(alert()).toBe('Access Denied'));
      expect(s3.commandCalls(AbortMultipartUploadCommand)).toHaveLength(1);
      expect(lists()).toHaveLength(1);
      expect(transferStore.list).toEqual([]);
    });
  });

  it.each(['photos', 'photos/'])('creates the folder "%s" as the marker a/b/photos/', async (typed) => {
    s3.on(PutObjectCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'New Folder' }));
    const dialog = screen.getByRole('dialog', { name: 'New Folder' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create Folder' }));
    await tick();
    expect(s3.commandCalls(PutObjectCommand)).toHaveLength(0);
    await fireEvent.input(within(dialog).getByLabelText('Folder Name'), { target: { value: typed } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create Folder' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const input = s3.commandCalls(PutObjectCommand)[0].args[0].input;
    expect(input.Bucket).toBe(BUCKET);
    expect(input.Key).toBe('a/b/photos/');
    expect((input.Body as Uint8Array).length).toBe(0);
    await waitFor(() => expect(lists()).toHaveLength(2));
    await fireEvent.click(screen.getByRole('button', { name: 'New Folder' }));
    expect((screen.getByLabelText('Folder Name') as HTMLInputElement).value).toBe('');
  });

  it.each([
    ['photo.jpg', 'a/b/photo.jpg'],
    ['c/', 'a/b/c/']
  ])('deletes %s (the key %s only) after OK; Cancel sends nothing', async (name, key) => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    s3.on(DeleteObjectCommand).resolves({});
    await shown();
    await choose(name, 'Delete');
    await tick();
    expect(confirm).toHaveBeenCalledWith(`Delete ${key}?`);
    expect(s3.commandCalls(DeleteObjectCommand)).toHaveLength(0);
    expect(lists()).toHaveLength(1);

    await choose(name, 'Delete');
    await waitFor(() => expect(lists()).toHaveLength(2));
    const call = s3.commandCalls(DeleteObjectCommand)[0];
    expect(call.args[0].input).toEqual({ Bucket: BUCKET, Key: key });
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('downloads a file through the download flow, its failure in the red banner', async () => {
    await shown();
    await choose('photo.jpg', 'Download');
    await waitFor(() => expect(downloadToDisk).toHaveBeenCalledTimes(1));
    const [bucket, key, options] = vi.mocked(downloadToDisk).mock.calls[0];
    expect([bucket, key, options?.os]).toEqual([BUCKET, 'a/b/photo.jpg', 'linux']);
    options?.onError?.('Permission denied (os error 13)');
    await tick();
    expect(alert()).toBe('Permission denied (os error 13)');
  });

  it('shows the row\'s Download busy while that object downloads; another row\'s stays ready', async () => {
    const real = await vi.importActual<typeof import('$lib/downloads')>('$lib/downloads');
    vi.mocked(downloadToDisk).mockImplementation(real.downloadToDisk);
    webViewDownloadsForTests();
    const whole = later();
    s3.on(GetObjectCommand).callsFake(async () => {
      await whole.promise;
      return { Body: objectBodyForTests(new Uint8Array([1])) };
    });
    await shown();
    await choose('photo.jpg', 'Download');
    await fireEvent.click(within(rowOf('photo.jpg')).getByLabelText('Object actions'));
    const entry = await waitFor(() => screen.getByRole('menuitem', { name: 'Download' }));
    expect((entry as HTMLButtonElement).disabled).toBe(true);
    expect(entry.getAttribute('aria-busy')).toBe('true');
    await fireEvent.click(entry);
    await fireEvent.click(within(rowOf('empty.txt')).getByLabelText('Object actions'));
    expect((screen.getByRole('menuitem', { name: 'Download' }) as HTMLButtonElement).disabled).toBe(false);
    expect(s3.commandCalls(GetObjectCommand)).toHaveLength(1);
    whole.resolve();
    await waitFor(() => expect(toastStore.activeToasts.map((t) => t.message)).toEqual(['Downloaded to your Downloads folder']));
    for (const t of toastStore.activeToasts) toastStore.remove(t.id);
    vi.mocked(downloadToDisk).mockImplementation(async () => {});
  });

  it.each([
    ['a refused listing', () => s3.on(ListObjectsV2Command).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' })), 'Access Denied'],
    ['no client for the bucket', () => vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(null), 'Could not initialize S3 client']
  ])('shows %s in the red banner', async (_, arrange, banner) => {
    arrange();
    render(ObjectBrowser, { bucketName: BUCKET, prefix: '', path: `/s3/bucket/${BUCKET}/objects` });
    await waitFor(() => expect(alert()).toBe(banner));
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('lists the new folder when the prefix changes', async () => {
    const view = await shown('a/');
    await view.rerender({ bucketName: BUCKET, prefix: 'a/b/', path: `/s3/bucket/${BUCKET}/objects` });
    await waitFor(() => expect(lists().map((i) => i.Prefix)).toEqual(['a/', 'a/b/']));
  });
});
