// The queue's four activity charts over the last 24 hours.
import type { CloudWatchClient, Statistic } from '@aws-sdk/client-cloudwatch';
import { loadMetricSeries, type MetricSeriesRequest } from '$lib/aws/metrics';
import { DAY, type MetricPoint } from '$lib/format/metrics';

export const QUEUE_METRICS_PERIOD = 300;

export const QUEUE_CHARTS: readonly { title: string; metricName: string; statistic: Statistic }[] = [
  { title: 'Messages Visible (Avg)', metricName: 'ApproximateNumberOfMessagesVisible', statistic: 'Average' },
  { title: 'Messages Sent (Sum)', metricName: 'NumberOfMessagesSent', statistic: 'Sum' },
  { title: 'Messages Received (Sum)', metricName: 'NumberOfMessagesReceived', statistic: 'Sum' },
  { title: 'Messages Deleted (Sum)', metricName: 'NumberOfMessagesDeleted', statistic: 'Sum' }
];

export function queueSeriesRequests(queueName: string): MetricSeriesRequest[] {
  return QUEUE_CHARTS.map((c) => ({
    namespace: 'AWS/SQS',
    metricName: c.metricName,
    dimensions: [{ Name: 'QueueName', Value: queueName }],
    statistic: c.statistic,
    statistics: ['Average', 'Sum']
  }));
}

/** The four series in chart order, or null while there is no client. */
export function loadQueueSeries(cw: CloudWatchClient | null, queueName: string): Promise<MetricPoint[][] | null> {
  return loadMetricSeries(cw, { rangeSeconds: DAY, period: QUEUE_METRICS_PERIOD, series: queueSeriesRequests(queueName) });
}
