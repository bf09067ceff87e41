import { CloudFrontClient, GetDistributionCommand, type Distribution, type GetDistributionCommandOutput } from '@aws-sdk/client-cloudfront';
import { CloudWatchClient, GetMetricStatisticsCommand, type GetMetricStatisticsCommandInput } from '@aws-sdk/client-cloudwatch';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { DISTRIBUTION_CHARTS, distributionRecord } from '../distributions';
import DistributionPage from './DistributionPage.svelte';

const cloudfront = mockClient(CloudFrontClient);
const cw = mockClient(CloudWatchClient);

const modified = new Date('2024-05-01T10:00:00Z');
const web = {
  Id: 'E1WEB',
  ARN: 'arn:aws:cloudfront::123456789012:distribution/E1WEB',
  Status: 'Deployed',
  LastModifiedTime: modified,
  DomainName: 'd111111abcdef8.cloudfront.net',
  DistributionConfig: {
    Enabled: true,
    Aliases: { Quantity: 2, Items: ['www.example.com', 'cdn.example.com'] },
    Comment: 'Web site',
    PriceClass: 'PriceClass_100',
    HttpVersion: 'http2and3',
    DefaultRootObject: 'index.html',
    Origins: { Quantity: 2, Items: [{ Id: 'site', DomainName: 'site.s3.amazonaws.com' }, { Id: 'api', DomainName: 'api.example.com' }] }
  }
} as Distribution;
const off = {
  ...web,
  Id: 'E2OFF',
  Status: 'InProgress',
  DistributionConfig: { ...web.DistributionConfig, Enabled: false, Aliases: { Quantity: 0 }, Origins: { Quantity: 1, Items: [{ Id: 'o', DomainName: 'o.example.com' }] } }
} as Distribution;

const answer = (distribution?: Distribution): GetDistributionCommandOutput => ({ $metadata: {}, Distribution: distribution, ETag: 'E1' });
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const tick = () => new Promise((r) => setTimeout(r, 20));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const cardValue = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;
const metricInputs = (): GetMetricStatisticsCommandInput[] => cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);

async function open(id: string) {
  const view = render(DistributionPage, { id, path: `/cloudfront/${id}` });
  await waitFor(() => expect(cloudfront.commandCalls(GetDistributionCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading Distribution...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('cloudfront', 'cw'), 60000);

beforeEach(() => {
  cloudfront.reset();
  cw.reset();
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
  signInForTests();
});

describe('the distribution page', () => {
  it('asks for the distribution by its id and shows the bar, the cards and the alternate domain names', async () => {
    cloudfront.on(GetDistributionCommand).resolves(answer(web));
    await open('E1WEB');
    expect(cloudfront.commandCalls(GetDistributionCommand).map((c) => c.args[0].input)).toEqual([{ Id: 'E1WEB' }]);
    const bar = screen.getByRole('heading', { level: 1 });
    expect(bar.textContent).toBe('E1WEB');
    expect(bar.parentElement!.textContent!.replace(/\s+/g, ' ').trim()).toBe('E1WEB d111111abcdef8.cloudfront.net');
    expect(bar.nextElementSibling!.className).toContain('text-gray-400');
    for (const [label, value] of [
      ['Status', 'Deployed (Enabled)'],
      ['Price Class', 'PriceClass_100'],
      ['HTTP Version', 'http2and3'],
      ['Origins', '2']
    ]) {
      expect(cardValue(label).textContent?.trim(), label).toBe(value);
    }
    expect(cardValue('Status').className).toContain('text-green');
    const aliases = screen.getByRole('heading', { name: 'Alternate Domain Names' }).parentElement!;
    expect(within(aliases).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['www.example.com', 'cdn.example.com']);
    expect(breadcrumbStore.resources).toEqual([{ name: 'E1WEB', path: '/cloudfront/E1WEB' }]);
  });

  it('shows a disabled distribution\'s status in red and no alternate domain names without any', async () => {
    cloudfront.on(GetDistributionCommand).resolves(answer(off));
    await open('E2OFF');
    expect(cardValue('Status').textContent?.trim()).toBe('InProgress (Disabled)');
    expect(cardValue('Status').className).toContain('text-red');
    expect(cardValue('Origins').textContent?.trim()).toBe('1');
    expect(screen.queryByRole('heading', { name: 'Alternate Domain Names' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Metrics Dashboard' })).toBeTruthy();
  });

  it('holds every field at its default when the answer has no distribution', async () => {
    expect(distributionRecord(undefined)).toEqual({
      id: '',
      arn: '',
      domain: '',
      status: '',
      enabled: false,
      aliases: [],
      comment: '',
      priceClass: '',
      httpVersion: '',
      origins: [],
      defaultRootObject: ''
    });
    expect(distributionRecord(web)).toMatchObject({
      arn: web.ARN,
      comment: 'Web site',
      defaultRootObject: 'index.html',
      lastModified: modified,
      origins: ['site.s3.amazonaws.com', 'api.example.com']
    });
    cloudfront.on(GetDistributionCommand).resolves(answer(undefined));
    await open('E404');
    expect(cardValue('Status').textContent?.trim()).toBe('(Disabled)');
    expect(cardValue('Origins').textContent?.trim()).toBe('0');
  });

  it('shows "Loading Distribution..." while it loads, and a failure by its message alone', async () => {
    let refuse: (e: Error) => void = () => {};
    cloudfront.on(GetDistributionCommand).callsFake(() => new Promise((_resolve, reject) => (refuse = reject)));
    render(DistributionPage, { id: 'E404', path: '/cloudfront/E404' });
    await screen.findByText('Loading Distribution...');
    refuse(failure('NoSuchDistribution', 'The specified distribution does not exist.'));
    await waitFor(() => expect(alert()).toBe('The specified distribution does not exist.'));
    expect(screen.queryByText('Loading Distribution...')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Metrics Dashboard' })).toBeNull();
  });

  it('loads the four series over the last 24 hours with the distribution\'s dimensions, and again for each range', async () => {
    cloudfront.on(GetDistributionCommand).resolves(answer(web));
    await open('E1WEB');
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    const dims = [
      { Name: 'DistributionId', Value: 'E1WEB' },
      { Name: 'Region', Value: 'Global' }
    ];
    expect(metricInputs().map(({ StartTime, EndTime, ...rest }) => [rest, (EndTime!.getTime() - StartTime!.getTime()) / 1000])).toEqual([
      [{ Namespace: 'AWS/CloudFront', MetricName: 'Requests', Dimensions: dims, Period: 300, Statistics: ['Sum'] }, 86400],
      [{ Namespace: 'AWS/CloudFront', MetricName: 'BytesDownloaded', Dimensions: dims, Period: 300, Statistics: ['Sum'] }, 86400],
      [{ Namespace: 'AWS/CloudFront', MetricName: '4xxErrorRate', Dimensions: dims, Period: 300, Statistics: ['Average'] }, 86400],
      [{ Namespace: 'AWS/CloudFront', MetricName: '5xxErrorRate', Dimensions: dims, Period: 300, Statistics: ['Average'] }, 86400]
    ]);
    const titles = screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent?.trim());
    for (const title of ['Requests (Sum)', 'Bytes Downloaded (Sum)', '4xx Error Rate (Avg)', '5xx Error Rate (Avg)']) expect(titles).toContain(title);
    const range = screen.getByLabelText('Metric range') as HTMLSelectElement;
    expect([...range.options].map((o) => o.textContent)).toEqual(['Last 1 hour', 'Last 24 hours', 'Last 7 days']);
    expect(range.value).toBe('86400');
    for (const [index, seconds, period] of [
      [0, 3600, 60],
      [2, 604800, 3600]
    ]) {
      const before = metricInputs().length;
      await fireEvent.change(range, { target: { value: range.options[index].value } });
      await waitFor(() => expect(metricInputs()).toHaveLength(before + 4));
      const last = metricInputs().slice(-4);
      expect(last.map((i) => i.Period)).toEqual([period, period, period, period]);
      expect(last.map((i) => (i.EndTime!.getTime() - i.StartTime!.getTime()) / 1000)).toEqual([seconds, seconds, seconds, seconds]);
    }
    expect(cloudfront.commandCalls(GetDistributionCommand)).toHaveLength(1);
  });

  it.each(['us-east-1', 'eu-west-2'])('reads the metrics from the CloudWatch client of us-east-1 when %s is signed in', async (region) => {
    signInForTests(region);
    cloudfront.on(GetDistributionCommand).resolves(answer(web));
    await open('E1WEB');
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    const regions = await Promise.all(
      cw.commandCalls(GetMetricStatisticsCommand).map((c) => (c.thisValue as CloudWatchClient).config.region())
    );
    expect(regions).toEqual(['us-east-1', 'us-east-1', 'us-east-1', 'us-east-1']);
  });

  it('draws the answered series, shows a spinner while they load, and keeps them when a later load fails', async () => {
    cw.reset();
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    cw.on(GetMetricStatisticsCommand, { MetricName: 'Requests' })
      .callsFakeOnce(async () => {
        await gate;
        return { Datapoints: [{ Timestamp: new Date(), Sum: 1200 }] };
      })
      .rejects(failure('Throttling', 'Rate exceeded'));
    cw.on(GetMetricStatisticsCommand, { MetricName: 'BytesDownloaded' }).resolves({ Datapoints: [{ Timestamp: new Date(), Sum: 2048 }] });
    cw.on(GetMetricStatisticsCommand, { MetricName: '4xxErrorRate' }).resolves({ Datapoints: [{ Timestamp: new Date(), Average: 1.5 }] });
    cw.on(GetMetricStatisticsCommand, { MetricName: '5xxErrorRate' }).resolves({});
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    cloudfront.on(GetDistributionCommand).resolves(answer(web));
    await open('E1WEB');
    expect(screen.getByLabelText('Loading metrics')).toBeTruthy();
    // The charts themselves never show their loading box.
    expect(screen.queryByText('Loading metrics...')).toBeNull();
    expect(screen.getAllByText('No data available')).toHaveLength(4);
    release();
    await waitFor(() => expect(screen.getAllByText('No data available')).toHaveLength(1));
    expect(screen.queryByLabelText('Loading metrics')).toBeNull();

    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '3600' } });
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    await waitFor(() => expect(screen.queryByLabelText('Loading metrics')).toBeNull());
    expect(screen.getAllByText('No data available')).toHaveLength(1);
    expect(alert()).toBeUndefined();
  });

  it('writes the values of each chart in its own way', () => {
    const formats = Object.fromEntries(DISTRIBUTION_CHARTS.map((c) => [c.key, [c.formatValue(1536), c.yLabel]]));
    expect(formats).toEqual({
      requests: [(1536).toLocaleString(), 'Requests'],
      bytesDownloaded: ['1.5 KB', 'Bytes'],
      errorRate4xx: ['1536.00%', '%'],
      errorRate5xx: ['1536.00%', '%']
    });
    expect(DISTRIBUTION_CHARTS[2].formatValue(0.125)).toBe('0.13%');
  });

  it('loads the record and the series anew for another id, and draws only the latest range\'s answer', async () => {
    cloudfront.on(GetDistributionCommand).resolves(answer(web));
    const view = await open('E1WEB');
    await waitFor(() => expect(metricInputs()).toHaveLength(4));
    await view.rerender({ id: 'E2OFF', path: '/cloudfront/E2OFF' });
    await waitFor(() => expect(metricInputs()).toHaveLength(8));
    expect(cloudfront.commandCalls(GetDistributionCommand).map((c) => c.args[0].input.Id)).toEqual(['E1WEB', 'E2OFF']);
    expect(new Set(metricInputs().slice(4).map((i) => i.Dimensions![0].Value))).toEqual(new Set(['E2OFF']));

    // A slow answer for one hour arrives after the answer for seven days: the seven days stay.
    cw.reset();
    let slow: () => void = () => {};
    const late = new Promise<void>((r) => (slow = r));
    cw.on(GetMetricStatisticsCommand, { Period: 60 }).callsFake(async () => {
      await late;
      return { Datapoints: [{ Timestamp: new Date(), Sum: 1, Average: 1 }] };
    });
    cw.on(GetMetricStatisticsCommand, { Period: 3600 }).resolves({});
    await waitFor(() => expect(screen.queryByText('Loading Distribution...')).toBeNull());
    const range = screen.getByLabelText('Metric range');
    await fireEvent.change(range, { target: { value: '3600' } });
    await fireEvent.change(range, { target: { value: '604800' } });
    await waitFor(() => expect(screen.queryByLabelText('Loading metrics')).toBeNull());
    slow();
    await tick();
    expect(screen.getAllByText('No data available')).toHaveLength(4);
  });

  it('asks for nothing with an empty id', async () => {
    render(DistributionPage, { id: '', path: '/cloudfront/' });
    await tick();
    expect(cloudfront.commandCalls(GetDistributionCommand)).toHaveLength(0);
    expect(metricInputs()).toHaveLength(0);
  });
});
