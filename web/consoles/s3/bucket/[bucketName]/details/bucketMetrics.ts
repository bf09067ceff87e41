// The bucket's storage charts: CloudWatch's daily S3 storage metrics over the
// last seven days.
import type { CloudWatchClient } from '@aws-sdk/client-cloudwatch';
import { loadMetricSeries, type MetricSeriesRequest } from '$lib/aws/metrics';
import { formatBytes } from '$lib/format/bytes';
import type { MetricPoint } from '$lib/format/metrics';

/** Seven days (10,080 minutes) in seconds. */
export const BUCKET_METRICS_RANGE = 10080 * 60;
/** S3 reports storage once a day. */
export const BUCKET_METRICS_PERIOD = 86400;

export function bucketSeriesRequests(bucket: string): MetricSeriesRequest[] {
  const series = (metricName: string, storageType: string): MetricSeriesRequest => ({
    namespace: 'AWS/S3',
    metricName,
    dimensions: [
      { Name: 'BucketName', Value: bucket },
      { Name: 'StorageType', Value: storageType }
    ],
    statistic: 'Average'
  });
  return [series('BucketSizeBytes', 'StandardStorage'), series('NumberOfObjects', 'AllStorageTypes')];
}

const time = (p: MetricPoint) => new Date(p.rawTimestamp).getTime();

/** Oldest first, so the last point is the current value. */
export function oldestFirst(points: readonly MetricPoint[]): MetricPoint[] {
  return [...points].sort((a, b) => time(a) - time(b));
}

export interface BucketSeries {
  size: MetricPoint[];
  objects: MetricPoint[];
}

/** Both series, or null while there is no client. */
export async function loadBucketSeries(cw: CloudWatchClient | null, bucket: string): Promise<BucketSeries | null> {
  const loaded = await loadMetricSeries(cw, {
    rangeSeconds: BUCKET_METRICS_RANGE,
    period: BUCKET_METRICS_PERIOD,
    series: bucketSeriesRequests(bucket)
  });
  if (!loaded) return null;
  return { size: oldestFirst(loaded[0]), objects: oldestFirst(loaded[1]) };
}

export const formatBucketSize = (v: number) => formatBytes(v, 'long');
export const formatObjectCount = (v: number) => Math.round(v).toLocaleString();
