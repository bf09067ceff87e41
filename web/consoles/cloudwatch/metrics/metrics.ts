// CloudWatch metrics as the metrics browser shows them: the namespaces, the
// metrics of one namespace with their dimensions, and one metric's statistics.
import {
  GetMetricStatisticsCommand,
  ListMetricsCommand,
  type CloudWatchClient,
  type Datapoint,
  type Dimension,
  type ListMetricsCommandInput,
  type Metric
} from '@aws-sdk/client-cloudwatch';
import type { TableColumn } from '$lib/components/PaginatedTable.svelte';
import type { ListPage } from '$lib/console/list.svelte';
import { namedPath } from '$lib/links/names';

/** The namespace page of a namespace. */
export function namespaceHref(namespace: string): string {
  return namedPath('/cloudwatch/metrics', { namespace });
}

/** The metric page of a metric with its dimensions (an empty list when it has none). */
export function metricHref(namespace: string, metricName: string, dimensions: readonly Dimension[] | undefined): string {
  const pairs = (dimensions ?? []).map((d) => ({ Name: d.Name, Value: d.Value }));
  return namedPath('/cloudwatch/metrics', { namespace, metric: metricName }, { dimensions: JSON.stringify(pairs) });
}

/**
 * The dimensions of the metric page's "dimensions" parameter: JSON text as it
 * is (a JSON text that is no list of pairs goes to the service unchanged, which
 * then refuses it), otherwise "Name=Value" pairs separated by ",".
 */
export function parseDimensions(text: string | null | undefined): Dimension[] {
  if (text === null || text === undefined || text.trim() === '') return [];
  try {
    return JSON.parse(text) as Dimension[];
  } catch {
    const pairs: Dimension[] = [];
    for (const part of text.split(',')) {
      const pair = part.trim();
      const eq = pair.indexOf('=');
      if (eq <= 0 || eq === pair.length - 1) continue;
      pairs.push({ Name: pair.slice(0, eq), Value: pair.slice(eq + 1) });
    }
    return pairs;
  }
}

/** The namespace list: the distinct namespaces of one ListMetrics answer, by character code. */
export async function listNamespaces(cw: CloudWatchClient): Promise<{ name: string }[]> {
  const answer = await cw.send(new ListMetricsCommand({}));
  const names = new Set<string>();
  for (const m of answer.Metrics ?? []) if (m.Namespace) names.add(m.Namespace);
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)).map((name) => ({ name }));
}

/** One row of a namespace page; dimension values sit under `dimensionKey(name)`. */
export interface MetricRow {
  namespace: string;
  metricName: string;
  rawDimensions: Dimension[];
  [dimension: `dimension:${string}`]: string;
}

/** The row field of a dimension's value (apart from the row's own fields, whatever the name). */
export const dimensionKey = (name: string): `dimension:${string}` => `dimension:${name}`;

export function metricRow(metric: Metric): MetricRow {
  const row: MetricRow = { namespace: metric.Namespace ?? '', metricName: metric.MetricName ?? '', rawDimensions: metric.Dimensions ?? [] };
  for (const d of row.rawDimensions) if (d.Name) row[dimensionKey(d.Name)] = d.Value ?? '';
  return row;
}

const collator = new Intl.Collator();

/** One page of a namespace's metrics, by metric name. */
export async function listMetrics(cw: CloudWatchClient, namespace: string, token?: string): Promise<ListPage<MetricRow>> {
  const input: ListMetricsCommandInput = { Namespace: namespace };
  if (token) input.NextToken = token;
  const answer = await cw.send(new ListMetricsCommand(input));
  const rows = (answer.Metrics ?? []).map(metricRow).sort((a, b) => collator.compare(a.metricName, b.metricName));
  return { rows, next: answer.NextToken };
}

/** "Metric Name" and one column per dimension name among the rows, by character code. */
export function metricColumns(rows: readonly MetricRow[], open: (row: MetricRow) => void): TableColumn<MetricRow>[] {
  const names = new Set<string>();
  for (const r of rows) for (const d of r.rawDimensions) if (d.Name) names.add(d.Name);
  const sorted = [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return [
    { key: 'metricName', label: 'Metric Name', onClick: (row) => { if (row.metricName !== '') open(row); } },
    ...sorted.map((name) => ({ key: dimensionKey(name), label: name }))
  ];
}

/** One row of the metric page's statistics. */
export interface DatapointRow {
  timestamp: string;
  average: string;
  max: string;
  unit: string;
  rawTimestamp: Date;
  rawAverage: number;
}

const twoDecimals = (v: number | undefined) => (v === undefined ? '-' : v.toFixed(2));

export function datapointRow(d: Datapoint): DatapointRow {
  return {
    timestamp: d.Timestamp ? new Date(d.Timestamp).toLocaleString() : '',
    average: twoDecimals(d.Average),
    max: twoDecimals(d.Maximum),
    unit: d.Unit ?? '',
    rawTimestamp: d.Timestamp ? new Date(d.Timestamp) : new Date(0),
    rawAverage: d.Average ?? d.Sum ?? d.Maximum ?? 0
  };
}

const DAY_MS = 1440 * 60 * 1000;

/** The metric's hourly statistics over the 24 hours before now, newest first. */
export async function loadDatapoints(
  cw: CloudWatchClient,
  namespace: string,
  metricName: string,
  dimensions: Dimension[],
  now = new Date()
): Promise<DatapointRow[]> {
  const answer = await cw.send(
    new GetMetricStatisticsCommand({
      Namespace: namespace,
      MetricName: metricName,
      Dimensions: dimensions,
      StartTime: new Date(now.getTime() - DAY_MS),
      EndTime: now,
      Period: 3600,
      Statistics: ['Average', 'Sum', 'Minimum', 'Maximum', 'SampleCount']
    })
  );
  return (answer.Datapoints ?? []).map(datapointRow).sort((a, b) => b.rawTimestamp.getTime() - a.rawTimestamp.getTime());
}
