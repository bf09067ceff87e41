import { DeleteObjectCommand, GetBucketLocationCommand, GetObjectCommand, S3Client, type GetObjectCommandOutput } from '@aws-sdk/client-s3';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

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
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { toastStore } from '$lib/stores/toasts.svelte';
import ObjectPage from './ObjectPage.svelte';

const s3 = mockClient(S3Client);
const BUCKET = 'reports-eu';
const KEY = 'data/2024/report.csv';
const PATH = `/s3/bucket/${BUCKET}/objects/detail/${KEY}`;

const body = (text: string | Uint8Array) => {
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  return { transformToByteArray: async () => bytes } as unknown as GetObjectCommandOutput['Body'];
};
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const regionOf = (client: unknown) => (client as S3Client).config.region();
const tick = () => new Promise((r) => setTimeout(r, 20));
const button = (name: string) => screen.getByRole('button', { name });

async function shown(key = KEY, path = PATH) {
  const view = render(ObjectPage, { bucketName: BUCKET, objectKey: key, path });
  await waitFor(() => expect(screen.queryByText('Loading Object...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('s3'), 60000);

beforeEach(() => {
  s3.reset();
  s3.on(GetBucketLocationCommand).resolves({ LocationConstraint: 'eu-west-1' });
  s3.on(GetObjectCommand).resolves({ Body: body('a,b\n1,2\n'), ContentRange: 'bytes 0-7/8' });
  signInForTests();
  vi.mocked(goto).mockClear();
  vi.mocked(downloadToDisk).mockClear();
});

describe('the object page', () => {
  it('names the object, its S3 URI and ARN, and trails through its folders', async () => {
    await shown();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('report.csv');
    expect(screen.getByText(`s3://${BUCKET}/${KEY}`)).toBeTruthy();
    expect(screen.getByText(`arn:aws:s3:::${BUCKET}/${KEY}`)).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([
      { name: BUCKET, href: `/s3/bucket/${BUCKET}/objects`, path: PATH },
      { name: 'data', href: `/s3/bucket/${BUCKET}/objects?prefix=data%2F`, path: PATH },
      { name: '2024', href: `/s3/bucket/${BUCKET}/objects?prefix=data%2F2024%2F`, path: PATH },
      { name: 'report.csv', href: PATH, path: PATH }
    ]);
  });

  it('previews the first 102,401 bytes through the bucket\'s own region', async () => {
    await shown();
    const call = s3.commandCalls(GetObjectCommand)[0];
    expect(call.args[0].input).toEqual({ Bucket: BUCKET, Key: KEY, Range: 'bytes=0-102400' });
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
    expect(screen.getByTestId('object-preview').textContent).toBe('a,b\n1,2\n');
    expect(screen.queryByText('Showing first 100KB')).toBeNull();
  });

  it.each([
    ['a truncated object', { Body: body('x'.repeat(102401)), ContentRange: 'bytes 0-102400/102402' }, true, 'x'.repeat(102401)],
    ['a binary object', { Body: body(Uint8Array.from([80, 75, 3, 4, 0, 0])), ContentRange: 'bytes 0-5/6' }, false, null]
  ])('shows %s', async (_, answer, truncated, text) => {
    s3.on(GetObjectCommand).resolves(answer);
    await shown('logs/big.txt', '/s3/bucket/reports-eu/objects/detail/logs/big.txt');
    expect(screen.queryByText('Showing first 100KB') !== null).toBe(truncated);
    if (text === null) {
      expect(screen.getByText('Binary content cannot be previewed.')).toBeTruthy();
      expect(screen.queryByTestId('object-preview')).toBeNull();
    } else {
      expect(screen.getByTestId('object-preview').textContent).toBe(text);
    }
  });

  it('never lets the object\'s text become markup', async () => {
    s3.on(GetObjectCommand).resolves({ Body: body('<img src=x onerror="window.hit=1"><b>bold</b>') });
    const { container } = await shown('page.html', '/s3/bucket/reports-eu/objects/detail/page.html');
    const pre = screen.getByTestId('object-preview');
    expect(pre.textContent).toBe('<img src=x onerror="window.hit=1"><b>bold</b>');
    expect(container.querySelector('img, b')).toBeNull();
    expect(pre.querySelector('span.hljs-tag')).toBeTruthy();
  });

  it('shows a failed preview in the red banner', async () => {
    s3.on(GetObjectCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    await shown();
    expect(alert()).toBe('Access Denied');
  });

  it('makes a pre-signed link valid for an hour, shows it to copy, and makes a new one on request', async () => {
    await shown();
    expect(screen.getByText('Generate a temporary URL that anyone can use to download this object (valid for 1 hour).')).toBeTruthy();
    await fireEvent.click(button('Generate Presigned URL'));
    const link = await waitFor(() => screen.getByText(/^https:\/\//));
    const url = new URL(link.textContent ?? '');
    expect(url.host).toBe(`${BUCKET}.s3.eu-west-1.amazonaws.com`);
    expect(url.pathname).toBe(`/${KEY}`);
    expect(url.searchParams.get('X-Amz-Expires')).toBe('3600');
    expect(url.searchParams.get('x-id')).toBe('GetObject');
    expect(within(link.closest('button')!).getByText('📋')).toBeTruthy();
    await fireEvent.click(button('Regenerate URL'));
    await tick();
    expect(screen.getAllByText(/^https:\/\//)).toHaveLength(1);
  });

  it('says when no link can be made', async () => {
    await shown();
    vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(null);
    await fireEvent.click(button('Generate Presigned URL'));
    await waitFor(() => expect(alert()).toBe('Failed to generate presigned URL: Could not initialize S3 client'));
  });

  it('forgets the link and the truncation note when another object is shown', async () => {
    s3.on(GetObjectCommand)
      .resolvesOnce({ Body: body('y'.repeat(102401)), ContentRange: 'bytes 0-102400/200000' })
      .resolves({ Body: body('small') });
    const view = await shown('notes/big.txt', '/s3/bucket/reports-eu/objects/detail/notes/big.txt');
    expect(screen.getByText('Showing first 100KB')).toBeTruthy();
    await fireEvent.click(button('Generate Presigned URL'));
    await waitFor(() => screen.getByText(/^https:\/\//));
    await view.rerender({ bucketName: BUCKET, objectKey: 'other.txt', path: '/s3/bucket/reports-eu/objects/detail/other.txt' });
    await waitFor(() => expect(screen.getByTestId('object-preview').textContent).toBe('small'));
    expect(screen.queryByText(/^https:\/\//)).toBeNull();
    expect(screen.queryByText('Showing first 100KB')).toBeNull();
    expect(button('Generate Presigned URL')).toBeTruthy();
  });

  it('keeps the newer object\'s highlighting when the older object\'s preview answers late', async () => {
    // The web view highlights in a worker, one at a time: a new highlighting stops the running one.
    const workers: { text: string; stopped: boolean; answer: (html: string) => void }[] = [];
    class FakeWorker {
      onmessage: ((e: MessageEvent<string>) => void) | null = null;
      onerror: ((e: ErrorEvent) => void) | null = null;
      #mine?: (typeof workers)[number];
      postMessage({ text }: { text: string }) {
        this.#mine = { text, stopped: false, answer: (html) => this.onmessage?.({ data: html } as MessageEvent<string>) };
        workers.push(this.#mine);
      }
      terminate() {
        if (this.#mine) this.#mine.stopped = true;
      }
    }
    let answerOld: (value: object) => void = () => {};
    s3.on(GetObjectCommand, { Key: 'old.txt' }).callsFake(() => new Promise((r) => (answerOld = r)));
    s3.on(GetObjectCommand, { Key: 'new.txt' }).resolves({ Body: body('new text') });
    vi.stubGlobal('Worker', FakeWorker);
    try {
      const view = render(ObjectPage, { bucketName: BUCKET, objectKey: 'old.txt', path: `/s3/bucket/${BUCKET}/objects/detail/old.txt` });
      await waitFor(() => expect(s3.commandCalls(GetObjectCommand)).toHaveLength(1));
      await view.rerender({ bucketName: BUCKET, objectKey: 'new.txt', path: `/s3/bucket/${BUCKET}/objects/detail/new.txt` });
      await waitFor(() => expect(workers.map((w) => w.text)).toEqual(['new text']));
      answerOld({ Body: body('old text') });
      await tick();
      expect(workers.map((w) => [w.text, w.stopped])).toEqual([['new text', false]]);
      workers[0].answer('<span class="hljs-string">new text</span>');
      await waitFor(() => expect(screen.getByTestId('object-preview').textContent).toBe('new text'));
      expect(alert()).toBeUndefined();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('downloads through the download flow and shows its failure in the banner', async () => {
    await shown();
    await fireEvent.click(button('Download'));
    await waitFor(() => expect(downloadToDisk).toHaveBeenCalledTimes(1));
    const [bucket, key, options] = vi.mocked(downloadToDisk).mock.calls[0];
    expect([bucket, key, options?.os]).toEqual([BUCKET, KEY, 'linux']);
    options?.onError?.('No space left on device (os error 28)');
    await tick();
    expect(alert()).toBe('No space left on device (os error 28)');
  });

  it('shows Download busy while the object downloads, and a second click starts nothing', async () => {
    const real = await vi.importActual<typeof import('$lib/downloads')>('$lib/downloads');
    vi.mocked(downloadToDisk).mockImplementation(real.downloadToDisk);
    webViewDownloadsForTests();
    const whole = later();
    s3.on(GetObjectCommand).callsFake(async (input: { Range?: string }) => {
      if (input.Range) return { Body: body('a,b\n') };
      await whole.promise;
      return { Body: objectBodyForTests(new Uint8Array([97])) };
    });
    await shown();
    await fireEvent.click(button('Download'));
    await waitFor(() => expect((button('Download') as HTMLButtonElement).disabled).toBe(true));
    expect(button('Download').getAttribute('aria-busy')).toBe('true');
    await fireEvent.click(button('Download'));
    await tick();
    const downloads = () => s3.commandCalls(GetObjectCommand).filter((c) => !c.args[0].input.Range);
    expect(downloads()).toHaveLength(1);
    whole.resolve();
    await waitFor(() => expect((button('Download') as HTMLButtonElement).disabled).toBe(false));
    expect(downloads()).toHaveLength(1);
    expect(toastStore.activeToasts.map((t) => t.message)).toEqual(['Downloaded to your Downloads folder']);
    for (const t of toastStore.activeToasts) toastStore.remove(t.id);
    vi.mocked(downloadToDisk).mockImplementation(async () => {});
  });

  it.each([
    [KEY, `/s3/bucket/${BUCKET}/objects?prefix=data%2F2024%2F`],
    ['report.csv', `/s3/bucket/${BUCKET}/objects?prefix=`]
  ])('deletes %s after OK and returns to its folder; Cancel sends nothing', async (key, back) => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    s3.on(DeleteObjectCommand).resolves({});
    await shown(key, `/s3/bucket/${BUCKET}/objects/detail/${key}`);
    await fireEvent.click(button('Delete'));
    await tick();
    expect(confirm).toHaveBeenCalledWith(`Delete object ${key}?`);
    expect(s3.commandCalls(DeleteObjectCommand)).toHaveLength(0);
    expect(goto).not.toHaveBeenCalled();

    await fireEvent.click(button('Delete'));
    await waitFor(() => expect(goto).toHaveBeenCalledWith(back));
    const call = s3.commandCalls(DeleteObjectCommand)[0];
    expect(call.args[0].input).toEqual({ Bucket: BUCKET, Key: key });
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
  });

  it('stays on a failed deletion and shows why', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    s3.on(DeleteObjectCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    await shown();
    await fireEvent.click(button('Delete'));
    await waitFor(() => expect(alert()).toBe('Access Denied'));
    expect(goto).not.toHaveBeenCalled();
    expect(screen.queryByText('Loading Object...')).toBeNull();
  });
});
