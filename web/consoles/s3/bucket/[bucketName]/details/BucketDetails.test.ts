import { CloudWatchClient, GetMetricStatisticsCommand } from '@aws-sdk/client-cloudwatch';
import { GetBucketLocationCommand, ListBucketMetricsConfigurationsCommand, ListBucketsCommand, S3Client } from '@aws-sdk/client-s3';
import { render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import BucketDetails from './BucketDetails.svelte';

const s3 = mockClient(S3Client);
const cw = mockClient(CloudWatchClient);
const created = new Date('2023-11-02T12:00:00Z');
const day = (n: number) => new Date(Date.UTC(2024, 0, n));

const cardValue = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;
const regionOf = (client: unknown) => (client as { config: { region: () => Promise<string> } }).config.region();
const tick = () => new Promise((r) => setTimeout(r, 20));

async function open(bucket: string) {
  render(BucketDetails, { bucketName: bucket, path: `/s3/bucket/${bucket}/details` });
  await waitFor(() => expect(screen.queryAllByText('Loading...')).toHaveLength(0));
}

beforeAll(() => loadClientsForTests('s3', 'cw'), 60000);

beforeEach(() => {
  s3.reset();
  cw.reset();
  s3.on(ListBucketsCommand).resolves({ Buckets: [{ Name: 'other' }, { Name: 'media-eu', CreationDate: created }, { Name: 'media-ie', CreationDate: created }] });
  s3.on(ListBucketMetricsConfigurationsCommand).resolves({ MetricsConfigurationList: [{ Id: 'EntireBucket' }, { Id: 'docs' }] });
  s3.on(GetBucketLocationCommand).resolves({ LocationConstraint: 'eu-west-1' });
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
  signInForTests();
});

describe('the bucket details page', () => {
  it('shows the bucket\'s region, creation date, ARN and metrics configurations from its own region', async () => {
    // A bucket's region is kept for the page's life: no other test opens this one.
    await open('media-ie');
    expect(screen.getByRole('heading', { name: 'Bucket Details: media-ie' })).toBeTruthy();
    expect(cardValue('Region').textContent?.trim()).toBe('eu-west-1');
    expect(cardValue('Creation Date').textContent?.trim()).toBe(created.toLocaleString());
    const copy = screen.getByTitle('Copy to clipboard');
    expect(copy.textContent).toContain('arn:aws:s3:::media-ie');
    expect(screen.getByText('EntireBucket')).toBeTruthy();
    expect(screen.getByText('docs')).toBeTruthy();

    expect(s3.commandCalls(GetBucketLocationCommand).map((c) => c.args[0].input)).toEqual([{ Bucket: 'media-ie' }]);
    const [list] = s3.commandCalls(ListBucketsCommand);
    expect(list.args[0].input).toEqual({});
    expect(await regionOf(list.thisValue)).toBe('eu-west-1');
    const [configs] = s3.commandCalls(ListBucketMetricsConfigurationsCommand);
    expect(configs.args[0].input).toEqual({ Bucket: 'media-ie' });
    expect(await regionOf(configs.thisValue)).toBe('eu-west-1');
    expect(breadcrumbStore.resources).toEqual([{ name: 'media-ie', path: '/s3/bucket/media-ie/details' }]);
  });

  it('asks CloudWatch of the bucket\'s region for seven days of daily storage averages', async () => {
    s3.on(GetBucketLocationCommand).resolves({ LocationConstraint: 'ap-southeast-2' });
    await open('media-au');
    await waitFor(() => expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(2));
    const calls = cw.commandCalls(GetMetricStatisticsCommand);
    expect(calls.map((c) => { const { StartTime, EndTime, ...rest } = c.args[0].input; return [rest, (EndTime!.getTime() - StartTime!.getTime()) / 60000]; })).toEqual([
      [{ Namespace: 'AWS/S3', MetricName: 'BucketSizeBytes', Dimensions: [{ Name: 'BucketName', Value: 'media-au' }, { Name: 'StorageType', Value: 'StandardStorage' }], Period: 86400, Statistics: ['Average'] }, 10080],
      [{ Namespace: 'AWS/S3', MetricName: 'NumberOfObjects', Dimensions: [{ Name: 'BucketName', Value: 'media-au' }, { Name: 'StorageType', Value: 'AllStorageTypes' }], Period: 86400, Statistics: ['Average'] }, 10080]
    ]);
    for (const c of calls) expect(await regionOf(c.thisValue)).toBe('ap-southeast-2');
  });

  it('shows the latest point of each series as its current average', async () => {
    cw.on(GetMetricStatisticsCommand, { MetricName: 'BucketSizeBytes' }).resolves({ Datapoints: [{ Timestamp: day(3), Average: 1536 }, { Timestamp: day(1), Average: 999 }, { Timestamp: day(2), Average: 1000 }] });
    cw.on(GetMetricStatisticsCommand, { MetricName: 'NumberOfObjects' }).resolves({ Datapoints: [{ Timestamp: day(2), Average: 12345.4 }, { Timestamp: day(1) }] });
    await open('media-eu');
    await waitFor(() => expect(screen.getAllByText('Current Average')).toHaveLength(2));
    const values = screen.getAllByText('Current Average').map((p) => p.querySelector('span')?.textContent);
    expect(values).toEqual(['1.5 KB', (12345).toLocaleString()]);
    expect(screen.queryByText('No data available')).toBeNull();
  });

  it('shows two empty charts and no current average without datapoints', async () => {
    await open('media-eu');
    await waitFor(() => expect(screen.getAllByText('No data available')).toHaveLength(2));
    expect(screen.queryByText('Current Average')).toBeNull();
  });

  it('shows "-" as creation date for a bucket the list does not include, and still its region and charts', async () => {
    s3.on(ListBucketMetricsConfigurationsCommand).resolves({});
    await open('someone-elses');
    expect(cardValue('Creation Date').textContent?.trim()).toBe('-');
    expect(cardValue('Region').textContent?.trim()).toBe('eu-west-1');
    expect(screen.queryByRole('heading', { name: 'Metrics Configurations' })).toBeNull();
    await waitFor(() => expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(2));
  });

  it('fails the whole load when ListBuckets fails: banner with the error as text, region "Unknown", nothing more', async () => {
    s3.on(ListBucketsCommand).rejects(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    await open('locked');
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('AccessDenied: Access Denied');
    expect(cardValue('Region').textContent?.trim()).toBe('Unknown');
    expect(cardValue('Creation Date').textContent?.trim()).toBe('-');
    await tick();
    expect(s3.commandCalls(ListBucketMetricsConfigurationsCommand)).toHaveLength(0);
    expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(0);
    expect(screen.queryByText('No data available')).toBeNull();
  });

  it('only logs failures of the metrics configurations and of the metrics', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    s3.on(ListBucketMetricsConfigurationsCommand).rejects(new Error('not allowed'));
    cw.on(GetMetricStatisticsCommand).rejects(new Error('Throttling'));
    await open('media-eu');
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Metrics Configurations' })).toBeNull();
    expect(screen.getAllByText('No data available')).toHaveLength(2);
  });

  it('shows "Loading..." in the region and creation cards while loading', async () => {
    let answer!: () => void;
    s3.on(ListBucketsCommand).callsFake(() => new Promise<object>((r) => (answer = () => r({ Buckets: [] }))));
    render(BucketDetails, { bucketName: 'slow', path: '/s3/bucket/slow/details' });
    await waitFor(() => expect(s3.commandCalls(ListBucketsCommand)).toHaveLength(1));
    expect(cardValue('Region').textContent?.trim()).toBe('Loading...');
    expect(cardValue('Creation Date').textContent?.trim()).toBe('Loading...');
    answer();
    await waitFor(() => expect(cardValue('Region').textContent?.trim()).toBe('eu-west-1'));
  });
});
