// CloudFront distributions as the console shows them: read-only, a paged list
// and one page per distribution with its summary and four metric charts.
import {
  GetDistributionCommand,
  ListDistributionsCommand,
  type CloudFrontClient,
  type Distribution,
  type DistributionSummary
} from '@aws-sdk/client-cloudfront';
import type { CloudWatchClient } from '@aws-sdk/client-cloudwatch';
import { emptySeries, loadChartSeries, type ChartMetric, type ChartSeries } from '$lib/aws/metrics';
import type { ListPage } from '$lib/console/list.svelte';
import { formatBytes } from '$lib/format/bytes';

export const PAGE_SIZE = 50;

/** CloudFront publishes its metrics in this region only. */
export const METRICS_REGION = 'us-east-1';

/** One row of the distribution list. */
export interface DistributionRow {
  id: string;
  domain: string;
  status: string;
  enabled: boolean;
  /** The alternate domain names joined with ", "; "-" when there is none. */
  aliases: string;
  comment: string;
}

/** What the distribution page holds of one distribution. */
export interface DistributionRecord {
  id: string;
  arn: string;
  domain: string;
  status: string;
  enabled: boolean;
  aliases: string[];
  comment: string;
  priceClass: string;
  httpVersion: string;
  /** The domain name of each origin. */
  origins: string[];
  defaultRootObject: string;
  lastModified?: Date;
}

export function distributionRow(summary: DistributionSummary): DistributionRow {
  const aliases = summary.Aliases?.Items ?? [];
  return {
    id: summary.Id ?? '',
    domain: summary.DomainName ?? '',
    status: summary.Status ?? '',
    enabled: summary.Enabled ?? false,
    aliases: aliases.length > 0 ? aliases.join(', ') : '-',
    comment: summary.Comment ?? ''
  };
}

/** The record of a GetDistribution answer; every field at its default without one. */
export function distributionRecord(distribution: Distribution | undefined): DistributionRecord {
  const config = distribution?.DistributionConfig;
  const record: DistributionRecord = {
    id: distribution?.Id ?? '',
    arn: distribution?.ARN ?? '',
    domain: distribution?.DomainName ?? '',
    status: distribution?.Status ?? '',
    enabled: config?.Enabled ?? false,
    aliases: config?.Aliases?.Items ?? [],
    comment: config?.Comment ?? '',
    priceClass: config?.PriceClass ?? '',
    httpVersion: config?.HttpVersion ?? '',
    origins: (config?.Origins?.Items ?? []).map((o) => o.DomainName ?? ''),
    defaultRootObject: config?.DefaultRootObject ?? ''
  };
  if (distribution?.LastModifiedTime) record.lastModified = distribution.LastModifiedTime;
  return record;
}

export async function listDistributions(cloudfront: CloudFrontClient, marker?: string): Promise<ListPage<DistributionRow>> {
  const answer = await cloudfront.send(new ListDistributionsCommand({ MaxItems: PAGE_SIZE, Marker: marker }));
  const list = answer.DistributionList;
  return { rows: (list?.Items ?? []).map(distributionRow), next: list?.NextMarker };
}

export async function getDistribution(cloudfront: CloudFrontClient, id: string): Promise<DistributionRecord> {
  const answer = await cloudfront.send(new GetDistributionCommand({ Id: id }));
  return distributionRecord(answer.Distribution);
}

export function distributionHref(id: string): string {
  return `/cloudfront/${encodeURIComponent(id)}`;
}

export function stateLabel(enabled: boolean): string {
  return enabled ? '🟢 Enabled' : '🔴 Disabled';
}

/** The status card's text: "Deployed (Enabled)". */
export function statusText(record: DistributionRecord): string {
  return `${record.status} (${record.enabled ? 'Enabled' : 'Disabled'})`;
}

const percent = (v: number) => `${v.toFixed(2)}%`;
const bytes = (v: number) => formatBytes(v);
const localeNumber = (v: number) => v.toLocaleString();

export type DistributionChart = ChartMetric<'requests' | 'bytesDownloaded' | 'errorRate4xx' | 'errorRate5xx'>;

export const DISTRIBUTION_CHARTS: readonly DistributionChart[] = [
  { key: 'requests', title: 'Requests (Sum)', metricName: 'Requests', statistic: 'Sum', formatValue: localeNumber, yLabel: 'Requests' },
  { key: 'bytesDownloaded', title: 'Bytes Downloaded (Sum)', metricName: 'BytesDownloaded', statistic: 'Sum', formatValue: bytes, yLabel: 'Bytes' },
  { key: 'errorRate4xx', title: '4xx Error Rate (Avg)', metricName: '4xxErrorRate', statistic: 'Average', formatValue: percent, yLabel: '%' },
  { key: 'errorRate5xx', title: '5xx Error Rate (Avg)', metricName: '5xxErrorRate', statistic: 'Average', formatValue: percent, yLabel: '%' }
];

export type DistributionSeries = ChartSeries<DistributionChart['key']>;

export const NO_SERIES: DistributionSeries = emptySeries(DISTRIBUTION_CHARTS);

/** The four series of a distribution over the range ending now, or null while there is no client. */
export function loadDistributionSeries(cw: CloudWatchClient | null | undefined, id: string, rangeSeconds: number): Promise<DistributionSeries | null> {
  const dimensions = [
    { Name: 'DistributionId', Value: id },
    { Name: 'Region', Value: 'Global' }
  ];
  return loadChartSeries(cw, { rangeSeconds, namespace: 'AWS/CloudFront', dimensions, charts: DISTRIBUTION_CHARTS });
}
