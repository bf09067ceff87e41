import { DescribeApplicationVersionsCommand, ElasticBeanstalkClient, type ApplicationVersionDescription } from '@aws-sdk/client-elastic-beanstalk';
import { HeadObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('@aws-sdk/s3-request-presigner', async (original) => {
  const actual = await original<typeof import('@aws-sdk/s3-request-presigner')>();
  return { ...actual, getSignedUrl: vi.fn(actual.getSignedUrl) };
});

import { getSignedUrl } from '@aws-sdk/s3-request-presigner';
import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { objectAddress } from '$lib/links/s3';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import VersionPage from './VersionPage.svelte';

const eb = mockClient(ElasticBeanstalkClient);
const s3 = mockClient(S3Client);
const CREATED = new Date('2024-04-01T09:00:00Z');

const v7: ApplicationVersionDescription = {
  ApplicationName: 'shop',
  VersionLabel: 'v7',
  Description: 'Checkout fix',
  Status: 'Processed',
  DateCreated: CREATED,
  SourceBundle: { S3Bucket: 'eb-bundles', S3Key: 'shop/v7 final.zip' }
};

const describes = () => eb.commandCalls(DescribeApplicationVersionsCommand).map((c) => c.args[0].input);
const download = () => screen.getByRole('button', { name: 'Download Source Bundle' }) as HTMLButtonElement;
const frames = () => [...document.querySelectorAll<HTMLIFrameElement>('iframe[data-bundle-download]')];
const failureBox = () => document.querySelector('[data-box="failure"]')?.textContent?.trim();
const banner = () => document.querySelector('[data-testid="detail-scroll"]')?.previousElementSibling?.textContent?.trim();
const cardText = (label: string) => screen.getByRole('heading', { name: label }).parentElement?.textContent?.replace(label, '').trim();

async function open(id: string, answer: ApplicationVersionDescription[]) {
  eb.on(DescribeApplicationVersionsCommand).resolves({ ApplicationVersions: answer });
  render(VersionPage, { id, path: `/elasticbeanstalk/versions/${encodeURIComponent(id)}` });
  await waitFor(() => expect(describes()).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading Version...')).toBeNull());
}

beforeAll(() => loadClientsForTests('eb', 's3'), 60000);

beforeEach(() => {
  eb.reset();
  s3.reset();
  s3.on(HeadObjectCommand).resolves({ ContentLength: 1024 });
  vi.mocked(goto).mockClear();
  vi.mocked(getSignedUrl).mockClear();
  for (const f of frames()) f.remove();
  signInForTests();
});

describe('the version page', () => {
  it('asks for the label of the application, and shows header, cards and the bundle location', async () => {
    await open('shop::v7::ignored', [v7]);
    expect(describes()).toEqual([{ ApplicationName: 'shop', VersionLabels: ['v7'] }]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('v7');
    expect(download().disabled).toBe(false);
    expect(download().title).toBe('Download Source Bundle from S3');
    expect([cardText('Status'), cardText('Description'), cardText('Created'), cardText('Updated')]).toEqual([
      'Processed',
      'Checkout fix',
      CREATED.toLocaleString(),
      '-'
    ]);
    expect(screen.getByRole('heading', { name: 'Status' }).parentElement?.querySelector('.text-green-400')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Source Bundle Location' })).toBeTruthy();
    expect(screen.getByText('eb-bundles')).toBeTruthy();
    expect(screen.getByText('shop/v7 final.zip')).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([{ name: 'v7', path: '/elasticbeanstalk/versions/shop%3A%3Av7%3A%3Aignored' }]);

    await fireEvent.click(screen.getByRole('button', { name: 'App: shop' }));
    await fireEvent.click(screen.getByRole('button', { name: 's3://eb-bundles/shop/v7 final.zip' }));
    expect(vi.mocked(goto).mock.calls.map((c) => c[0])).toEqual([
      '/elasticbeanstalk/application/shop',
      '/s3/bucket/eb-bundles/objects/detail/shop/v7%20final.zip'
    ]);
  });

  it('shows a version without a bundle with no location and a disabled download', async () => {
    await open('shop::v1', [{ ApplicationName: 'shop', VersionLabel: 'v1', Status: 'Failed' }]);
    expect(download().disabled).toBe(true);
    expect(download().title).toBe('No source bundle available');
    expect(screen.queryByRole('heading', { name: 'Source Bundle Location' })).toBeNull();
    expect(cardText('Description')).toBe('-');
    expect(screen.getByRole('heading', { name: 'Status' }).parentElement?.querySelector('.text-yellow-400')?.textContent).toBe('Failed');
  });

  it('loads nothing for an id without "::" and shows an empty page named by the whole id', async () => {
    render(VersionPage, { id: 'shop', path: '/elasticbeanstalk/versions/shop' });
    await new Promise((r) => setTimeout(r, 50));
    expect(describes()).toEqual([]);
    expect(screen.queryByRole('heading')).toBeNull();
    expect(banner()).toBeUndefined();
    expect(breadcrumbStore.resources).toEqual([{ name: 'shop', path: '/elasticbeanstalk/versions/shop' }]);
  });

  it('shows "Version not found" for an empty answer', async () => {
    await open('shop::v9', []);
    expect(banner()).toBe('Version not found');
    expect(screen.queryByRole('button', { name: 'Download Source Bundle' })).toBeNull();
  });

  it('hands a signed GetObject URL of the bundle to the web view as an attachment, in a hidden frame', async () => {
    await open('shop::v7', [v7]);
    await fireEvent.click(download());
    await waitFor(() => expect(frames()).toHaveLength(1));
    const frame = frames()[0];
    expect(frame.hidden).toBe(true);
    const url = new URL(frame.src);
    expect(url.origin).toBe('https://eb-bundles.s3.us-east-1.amazonaws.com');
    expect(decodeURIComponent(url.pathname)).toBe('/shop/v7 final.zip');
    expect(url.searchParams.get('X-Amz-Expires')).toBe('3600');
    expect(url.searchParams.get('X-Amz-Signature')).toMatch(/^[0-9a-f]{64}$/);
    expect(url.searchParams.get('response-content-disposition')).toBe(`attachment; filename="v7 final.zip"; filename*=UTF-8''v7%20final.zip`);
    await waitFor(() => expect(download().disabled).toBe(false));
    expect(failureBox()).toBeUndefined();

    await fireEvent.click(download());
    await waitFor(() => expect(vi.mocked(getSignedUrl)).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(frames()).toHaveLength(1));
    expect(frames()[0]).not.toBe(frame);
  });

  it.each(['shop/v7#1.zip', 'shop/v7?.zip', 'shop/100%.zip', 'shop/../v7.zip', 'shop/./v7.zip', 'a//b.zip', 'grün #?% v7.zip'])(
    'opens the S3 object page of the bundle %j by its own key',
    async (key) => {
      await open('shop::v7', [{ ...v7, SourceBundle: { S3Bucket: 'eb bundles', S3Key: key } }]);
      await fireEvent.click(screen.getByRole('button', { name: `s3://eb bundles/${key}` }));
      const href = vi.mocked(goto).mock.calls[0][0] as string;
      expect(objectAddress(new URL(href, 'http://app.local/elasticbeanstalk'))).toEqual({ bucket: 'eb bundles', key });
    }
  );

  it.each([
    [404, 'NotFound', 'The source bundle s3://eb-bundles/shop/v7 final.zip does not exist (S3 answered 404 Not Found).'],
    [403, 'Forbidden', 'S3 refused to hand out the source bundle s3://eb-bundles/shop/v7 final.zip (403 Forbidden): the signed-in credentials may not read it.'],
    [301, 'PermanentRedirect', 'S3 refused to hand out the source bundle s3://eb-bundles/shop/v7 final.zip (HTTP 301: PermanentRedirect).']
  ])('shows a bundle S3 answers %i for in the red box and starts no download', async (status, name, text) => {
    s3.on(HeadObjectCommand).rejects(Object.assign(new Error('UnknownError'), { name, $metadata: { httpStatusCode: status } }));
    await open('shop::v7', [v7]);
    await fireEvent.click(download());
    await waitFor(() => expect(failureBox()).toBe(text));
    expect(s3.commandCalls(HeadObjectCommand)[0].args[0].input).toEqual({ Bucket: 'eb-bundles', Key: 'shop/v7 final.zip' });
    expect(frames()).toHaveLength(0);
    expect(download().disabled).toBe(false);
  });

  it('shows nothing of the download of one version on the next one', async () => {
    const v8 = { ...v7, VersionLabel: 'v8', SourceBundle: { S3Bucket: 'eb-bundles', S3Key: 'shop/v8.zip' } };
    eb.on(DescribeApplicationVersionsCommand, { VersionLabels: ['v7'] }).resolves({ ApplicationVersions: [v7] });
    eb.on(DescribeApplicationVersionsCommand, { VersionLabels: ['v8'] }).resolves({ ApplicationVersions: [v8] });
    let refuse: (e: unknown) => void = () => {};
    s3.on(HeadObjectCommand, { Key: 'shop/v7 final.zip' }).callsFakeOnce(() => new Promise((_, reject) => (refuse = reject)));
    s3.on(HeadObjectCommand, { Key: 'shop/v8.zip' }).rejects(Object.assign(new Error('UnknownError'), { name: 'NotFound', $metadata: { httpStatusCode: 404 } }));
    const view = render(VersionPage, { id: 'shop::v7', path: '/elasticbeanstalk/versions/shop%3A%3Av7' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('v7'));
    await fireEvent.click(download());
    await waitFor(() => expect(download().disabled).toBe(true));

    await view.rerender({ id: 'shop::v8', path: '/elasticbeanstalk/versions/shop%3A%3Av8' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('v8'));
    expect(download().disabled).toBe(false);
    await fireEvent.click(download());
    await waitFor(() => expect(failureBox()).toBe('The source bundle s3://eb-bundles/shop/v8.zip does not exist (S3 answered 404 Not Found).'));

    // v7's answer comes late: it neither clears v8's box nor starts v7's download here.
    refuse(Object.assign(new Error('UnknownError'), { name: 'Forbidden', $metadata: { httpStatusCode: 403 } }));
    await view.rerender({ id: 'shop::v7', path: '/elasticbeanstalk/versions/shop%3A%3Av7' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('v7'));
    await new Promise((r) => setTimeout(r, 20));
    expect(failureBox()).toBeUndefined();
    expect(frames()).toHaveLength(0);
  });

  it('shows a failure to sign the URL in the red box and starts no download', async () => {
    vi.mocked(getSignedUrl).mockRejectedValueOnce(new Error('Credential is missing'));
    await open('shop::v7', [v7]);
    await fireEvent.click(download());
    await waitFor(() => expect(failureBox()).toBe('Credential is missing'));
    expect(frames()).toHaveLength(0);
    expect(download().disabled).toBe(false);
    expect(banner()).toBeUndefined();
  });
});
