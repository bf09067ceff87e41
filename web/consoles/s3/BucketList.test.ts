import {
  CreateBucketCommand,
  DeleteBucketCommand,
  DeleteObjectsCommand,
  GetBucketLocationCommand,
  ListBucketsCommand,
  ListObjectsV2Command,
  S3Client,
  type ListBucketsCommandOutput
} from '@aws-sdk/client-s3';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { aws } from '$lib/aws/clientManager';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import BucketList from './BucketList.svelte';

installInstantAnimations();

const s3 = mockClient(S3Client);
const created = new Date('2024-03-01T08:30:00Z');
const buckets: ListBucketsCommandOutput = { Buckets: [{ Name: 'logs-1', CreationDate: created }, { Name: 'assets-2' }], $metadata: {} };

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const rowOf = (name: string) => dataRows().find((r) => cells(r)[0] === `🪣 ${name}`)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const regionOf = (client: unknown) => (client as S3Client).config.region();
const tick = () => new Promise((r) => setTimeout(r, 20));

async function shown() {
  render(BucketList, { path: '/s3' });
  await waitFor(() => expect(s3.commandCalls(ListBucketsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function chooseFromMenu(bucket: string, entry: 'Empty' | 'Delete') {
  await fireEvent.click(within(rowOf(bucket)).getByLabelText('Bucket actions'));
  await fireEvent.click(screen.getByRole('menuitem', { name: entry }));
}

beforeAll(() => loadClientsForTests('s3'), 60000);

beforeEach(() => {
  s3.reset();
  s3.on(ListBucketsCommand).resolves(buckets);
  signInForTests();
});

describe('the bucket list', () => {
  it('lists the buckets of one ListBuckets in answer order and clears the resource crumbs', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    await screen.findByText('🪣 logs-1');
    expect(s3.commandCalls(ListBucketsCommand)[0].args[0].input).toEqual({});
    expect(dataRows().map((r) => cells(r).slice(0, 2))).toEqual([
      ['🪣 logs-1', created.toLocaleString()],
      ['🪣 assets-2', '-']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/s3' }]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
  });

  it.each([
    ['an empty answer', () => s3.on(ListBucketsCommand).resolves({}), 'No results found.', undefined],
    ['a failed answer', () => s3.on(ListBucketsCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' })), 'No results found.', 'Access Denied']
  ])('shows %s', async (_name, arrange, body, banner) => {
    arrange();
    await shown();
    expect(screen.getByText(body)).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('opens a bucket in its object browser', async () => {
    await shown();
    await fireEvent.click(await screen.findByRole('button', { name: '🪣 logs-1' }));
    expect(goto).toHaveBeenCalledWith('/s3/bucket/logs-1/objects');
  });

  it.each([
    ['us-east-1', { Bucket: 'new-east' }],
    ['eu-west-1', { Bucket: 'new-west', CreateBucketConfiguration: { LocationConstraint: 'eu-west-1' } }],
    ['ap-northeast-1', { Bucket: 'new-tokyo', CreateBucketConfiguration: { LocationConstraint: 'ap-northeast-1' } }]
  ])('creates a bucket in %s through that region\'s client', async (region, input) => {
    s3.on(CreateBucketCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Bucket' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Bucket' });
    const regions = within(dialog).getByLabelText('Region') as HTMLSelectElement;
    expect(regions.value).toBe('us-east-1');
    expect([...regions.options].map((o) => o.textContent)).toEqual([
      'us-east-1 (N. Virginia)', 'us-east-2 (Ohio)', 'us-west-1 (N. California)', 'us-west-2 (Oregon)', 'eu-west-1 (Ireland)',
      'eu-central-1 (Frankfurt)', 'ap-southeast-1 (Singapore)', 'ap-southeast-2 (Sydney)', 'ap-northeast-1 (Tokyo)'
    ]);
    await fireEvent.input(within(dialog).getByLabelText('Bucket Name'), { target: { value: input.Bucket } });
    await fireEvent.change(regions, { target: { value: region } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));

    await waitFor(() => expect(status()).toBe(`Bucket ${input.Bucket} created.`));
    const [call] = s3.commandCalls(CreateBucketCommand);
    expect(call.args[0].input).toEqual(input);
    expect(await regionOf(call.thisValue)).toBe(region);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(s3.commandCalls(ListBucketsCommand)).toHaveLength(2));

    await fireEvent.click(screen.getByRole('button', { name: 'Create Bucket' }));
    expect((screen.getByLabelText('Bucket Name') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Region') as HTMLSelectElement).value).toBe(region);
  });

  it('sends nothing for an empty name, and keeps the dialog open on a failure', async () => {
    s3.on(CreateBucketCommand).rejects(Object.assign(new Error('The requested bucket name is not available.'), { name: 'BucketAlreadyExists' }));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Bucket' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await tick();
    expect(s3.commandCalls(CreateBucketCommand)).toHaveLength(0);

    await fireEvent.input(screen.getByLabelText('Bucket Name'), { target: { value: 'taken' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('The requested bucket name is not available.'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(status()).toBeUndefined();
    expect(s3.commandCalls(ListBucketsCommand)).toHaveLength(1);
  });

  it('disables Create and spins while the bucket is being created', async () => {
    let finish!: () => void;
    s3.on(CreateBucketCommand).callsFake(() => new Promise<object>((r) => (finish = () => r({}))));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Create Bucket' }));
    await fireEvent.input(screen.getByLabelText('Bucket Name'), { target: { value: 'slow-one' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    const button = await screen.findByRole('button', { name: /Create$/ });
    await waitFor(() => expect(button).toHaveProperty('disabled', true));
    expect(button.textContent).toContain('⟳');
    finish();
    await waitFor(() => expect(status()).toBe('Bucket slow-one created.'));
  });

  it('opens one row menu at a time and closes it on a click elsewhere, not inside it', async () => {
    await shown();
    const toggle = (name: string) => within(rowOf(name)).getByLabelText('Bucket actions');
    await fireEvent.click(toggle('logs-1'));
    expect(within(rowOf('logs-1')).getByRole('menu')).toBeTruthy();
    await fireEvent.click(toggle('logs-1'));
    expect(screen.queryByRole('menu')).toBeNull();

    await fireEvent.click(toggle('logs-1'));
    await fireEvent.click(toggle('assets-2'));
    expect(screen.getAllByRole('menu')).toHaveLength(1);
    expect(within(rowOf('assets-2')).getByRole('menu')).toBeTruthy();

    await fireEvent.click(screen.getByRole('menu'));
    expect(screen.queryByRole('menu')).toBeTruthy();
    await fireEvent.click(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('empties a bucket of 2,500 objects page by page with quiet deletes through the bucket\'s region', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    // A bucket's region is kept for the page's life: no other test empties this one.
    s3.on(ListBucketsCommand).resolves({ Buckets: [...buckets.Buckets!, { Name: 'archive-eu' }] });
    s3.on(GetBucketLocationCommand, { Bucket: 'archive-eu' }).resolves({ LocationConstraint: 'eu-west-1' });
    const keys = Array.from({ length: 2500 }, (_, i) => `k${i}`);
    const page = (from: number, to: number, next?: string) => ({ Contents: keys.slice(from, to).map((Key) => ({ Key })), NextContinuationToken: next });
    s3.on(ListObjectsV2Command)
      .resolvesOnce(page(0, 1000, 't1'))
      .resolvesOnce(page(1000, 2000, 't2'))
      .resolvesOnce(page(2000, 2500));
    s3.on(DeleteObjectsCommand).resolves({});
    await shown();
    await chooseFromMenu('archive-eu', 'Empty');
    expect(confirm).toHaveBeenCalledWith('Empty bucket archive-eu? All objects will be deleted.');
    await waitFor(() => expect(status()).toBe('Bucket archive-eu emptied.'));

    const lists = s3.commandCalls(ListObjectsV2Command);
    expect(lists.map((c) => c.args[0].input)).toEqual([
      { Bucket: 'archive-eu', ContinuationToken: undefined },
      { Bucket: 'archive-eu', ContinuationToken: 't1' },
      { Bucket: 'archive-eu', ContinuationToken: 't2' }
    ]);
    const deletes = s3.commandCalls(DeleteObjectsCommand).map((c) => c.args[0].input);
    expect(deletes.map((d) => [d.Bucket, d.Delete?.Quiet, d.Delete?.Objects?.length])).toEqual([
      ['archive-eu', true, 1000], ['archive-eu', true, 1000], ['archive-eu', true, 500]
    ]);
    expect(deletes.flatMap((d) => d.Delete!.Objects!.map((o) => o.Key))).toEqual(keys);
    for (const c of [...lists, ...s3.commandCalls(DeleteObjectsCommand)]) expect(await regionOf(c.thisValue)).toBe('eu-west-1');
    expect(s3.commandCalls(ListBucketsCommand)).toHaveLength(1);
  });

  it('shows the progress message while emptying, and an empty bucket needs no delete', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    s3.on(GetBucketLocationCommand).resolves({});
    let answer!: () => void;
    s3.on(ListObjectsV2Command).callsFake(() => new Promise<object>((r) => (answer = () => r({ KeyCount: 0 }))));
    await shown();
    await chooseFromMenu('assets-2', 'Empty');
    await waitFor(() => expect(s3.commandCalls(ListObjectsV2Command)).toHaveLength(1));
    expect(status()).toBe('Emptying bucket assets-2...');
    expect(screen.getAllByRole('row')).toHaveLength(3);
    answer();
    await waitFor(() => expect(status()).toBe('Bucket assets-2 emptied.'));
    expect(s3.commandCalls(ListObjectsV2Command)).toHaveLength(1);
    expect(s3.commandCalls(DeleteObjectsCommand)).toHaveLength(0);
  });

  it('reports the objects the service would not delete instead of saying the bucket was emptied', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    s3.on(GetBucketLocationCommand).resolves({});
    s3.on(ListObjectsV2Command)
      .resolvesOnce({ Contents: [{ Key: 'a' }, { Key: 'locked/1' }, { Key: 'locked/2' }], NextContinuationToken: 't1' })
      .resolvesOnce({ Contents: [{ Key: 'locked/3' }, { Key: 'z' }] });
    s3.on(DeleteObjectsCommand)
      .resolvesOnce({ Errors: [
        { Key: 'locked/1', Code: 'AccessDenied', Message: 'Access Denied' },
        { Key: 'locked/2', Code: 'AccessDenied', Message: 'Access Denied' }
      ] })
      .resolvesOnce({ Errors: [{ Key: 'locked/3', Code: 'InternalError', Message: 'We encountered an internal error.' }] });
    await shown();
    await chooseFromMenu('logs-1', 'Empty');
    await waitFor(() => expect(alert()).toBe('3 objects of bucket logs-1 could not be deleted; the first: locked/1: AccessDenied: Access Denied'));
    expect(status()).not.toBe('Bucket logs-1 emptied.');
    expect(s3.commandCalls(DeleteObjectsCommand)).toHaveLength(2);
  });

  it('stops emptying at the first failure', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    s3.on(GetBucketLocationCommand).resolves({});
    s3.on(ListObjectsV2Command).resolvesOnce({ Contents: [{ Key: 'a' }], NextContinuationToken: 't1' }).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    s3.on(DeleteObjectsCommand).resolves({});
    await shown();
    await chooseFromMenu('logs-1', 'Empty');
    await waitFor(() => expect(alert()).toBe('Access Denied'));
    expect(status()).toBe('Emptying bucket logs-1...');
    expect(s3.commandCalls(DeleteObjectsCommand)).toHaveLength(1);
  });

  it('fails an action without a client of the bucket\'s region', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    vi.spyOn(aws, 'getS3ClientForBucket').mockResolvedValue(null);
    await shown();
    await chooseFromMenu('logs-1', 'Delete');
    await waitFor(() => expect(alert()).toBe('Unable to obtain S3 client for region.'));
    expect(s3.commandCalls(DeleteBucketCommand)).toHaveLength(0);
  });

  it('deletes a bucket through its region\'s client and reloads the list', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    s3.on(ListBucketsCommand).resolves({ Buckets: [...buckets.Buckets!, { Name: 'old-eu' }] });
    s3.on(GetBucketLocationCommand, { Bucket: 'old-eu' }).resolves({ LocationConstraint: 'EU' });
    s3.on(DeleteBucketCommand).resolves({});
    await shown();
    s3.on(ListBucketsCommand).resolves(buckets);
    await chooseFromMenu('old-eu', 'Delete');
    expect(confirm).toHaveBeenCalledWith('Delete bucket old-eu?');
    await waitFor(() => expect(status()).toBe('Bucket old-eu deleted.'));
    const [call] = s3.commandCalls(DeleteBucketCommand);
    expect(call.args[0].input).toEqual({ Bucket: 'old-eu' });
    expect(await regionOf(call.thisValue)).toBe('eu-west-1');
    await waitFor(() => expect(dataRows()).toHaveLength(2));
  });

  it.each(['Empty', 'Delete'] as const)('sends nothing when %s is cancelled', async (entry) => {
    vi.spyOn(window, 'confirm').mockResolvedValue(false as never);
    await shown();
    await chooseFromMenu('logs-1', entry);
    await tick();
    expect(s3.commandCalls(ListObjectsV2Command)).toHaveLength(0);
    expect(s3.commandCalls(DeleteBucketCommand)).toHaveLength(0);
    expect(s3.commandCalls(GetBucketLocationCommand)).toHaveLength(0);
    expect(status()).toBeUndefined();
    expect(dataRows()).toHaveLength(2);
  });
});
