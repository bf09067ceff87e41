// Loading CloudWatch metric series the one way every page with charts does:
// GetMetricStatistics over the page's range ending now, all series at once.
//
//   loading = true;
//   try {
//     const series = await loadMetricSeries(aws.cw, { rangeSeconds: range, series: [...] });
//     if (series) [cpu, network] = series;       // replaced together
//   } catch (e) {
//     console.error('Failed to load metrics:', e); // the series stay as they were
//   } finally {
//     loading = false;
//   }
import {
  GetMetricStatisticsCommand,
  type CloudWatchClient,
  type Datapoint,
  type Dimension,
  type Statistic
} from '@aws-sdk/client-cloudwatch';
import { metricPeriodFor, type MetricPoint } from '../format/metrics';

export interface MetricSeriesRequest {
  namespace: string;
  metricName: string;
  dimensions?: Dimension[];
  /** The statistic requested and charted, e.g. "Average" or "Sum". */
  statistic: Statistic;
  /** The statistics requested when more than the charted one are asked for; [statistic] by default. */
  statistics?: Statistic[];
}

export interface MetricLoad {
  /** The range in seconds, ending now. */
  rangeSeconds: number;
  /** A fixed period in seconds; by default the one for the range. */
  period?: number;
  series: readonly MetricSeriesRequest[];
  /** The end of the range; now by default. */
  now?: Date;
}

/** The points of an answer's datapoints: the charted statistic's value, 0 when absent. */
export function metricPoints(datapoints: readonly Datapoint[] | undefined, statistic: Statistic): MetricPoint[] {
  return (datapoints ?? []).map((d) => {
    const point: MetricPoint = { rawTimestamp: d.Timestamp ?? new Date(0), rawAverage: d[statistic] ?? 0 };
    if (d.Unit) point.unit = d.Unit;
    return point;
  });
}

/**
 * Loads every series of the page at the same time. Answers the series in the
 * order asked, or null while there is no client; fails when any request fails.
 */
export async function loadMetricSeries(client: CloudWatchClient | null | undefined, load: MetricLoad): Promise<MetricPoint[][] | null> {
  if (!client) return null;
  const end = load.now ?? new Date();
  const start = new Date(end.getTime() - load.rangeSeconds * 1000);
  const period = load.period ?? metricPeriodFor(load.rangeSeconds);
  return Promise.all(
    load.series.map(async (s) => {
      const answer = await client.send(
        new GetMetricStatisticsCommand({
          Namespace: s.namespace,
          MetricName: s.metricName,
          Dimensions: s.dimensions,
          StartTime: start,
          EndTime: end,
          Period: period,
          Statistics: s.statistics ?? [s.statistic]
        })
      );
      return metricPoints(answer.Datapoints, s.statistic);
    })
  );
}

/** A chart of a detail page's MetricPanel: the metric it draws and how it shows the values. */
export interface ChartMetric<K extends string> {
  /** The chart's series among the page's. */
  key: K;
  title: string;
  metricName: string;
  /** The statistic requested and charted. */
  statistic: Statistic;
  formatValue: (value: number) => string;
  yLabel: string;
}

/** The series of a page's charts, by chart. */
export type ChartSeries<K extends string> = Record<K, MetricPoint[]>;

/** No points yet for any of the charts. */
export function emptySeries<K extends string>(charts: readonly ChartMetric<K>[]): ChartSeries<K> {
  return Object.fromEntries(charts.map((c) => [c.key, [] as MetricPoint[]])) as ChartSeries<K>;
}

export interface ChartLoad<K extends string> extends Omit<MetricLoad, 'series'> {
  namespace: string;
  /** The dimensions of every chart's metric (the resource the page shows). */
  dimensions: Dimension[];
  charts: readonly ChartMetric<K>[];
}

/**
 * Loads the series of a page's charts, all of one namespace and dimensions, at
 * the same time (see `loadMetricSeries`): by chart, or null while there is no client.
 */
export async function loadChartSeries<K extends string>(client: CloudWatchClient | null | undefined, load: ChartLoad<K>): Promise<ChartSeries<K> | null> {
  const { namespace, dimensions, charts, ...range } = load;
  const loaded = await loadMetricSeries(client, {
    ...range,
    series: charts.map((c) => ({ namespace, metricName: c.metricName, dimensions, statistic: c.statistic }))
  });
  if (!loaded) return null;
  return Object.fromEntries(charts.map((c, i) => [c.key, loaded[i]])) as ChartSeries<K>;
}
