import { CloudWatchClient, GetMetricStatisticsCommand } from '@aws-sdk/client-cloudwatch';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, describe, expect, it } from 'vitest';
import { emptySeries, loadChartSeries, loadMetricSeries, type ChartMetric } from './metrics';

const cw = mockClient(CloudWatchClient);
afterEach(() => cw.reset());

const client = () => new CloudWatchClient({ region: 'us-east-1', credentials: { accessKeyId: 'a', secretAccessKey: 'b' } });

describe('loadMetricSeries', () => {
  it('asks every series over the range ending now with the period of the range', async () => {
    const t = new Date('2024-05-01T10:00:00Z');
    cw.on(GetMetricStatisticsCommand, { MetricName: 'CPUUtilization' }).resolves({
      Datapoints: [{ Timestamp: t, Average: 12.5, Unit: 'Percent' }, { Timestamp: t }]
    });
    cw.on(GetMetricStatisticsCommand, { MetricName: 'NetworkIn' }).resolves({ Datapoints: [{ Timestamp: t, Sum: 2048 }] });
    const now = new Date('2024-05-01T12:00:00Z');
    const series = await loadMetricSeries(client(), {
      rangeSeconds: 86400,
      now,
      series: [
        { namespace: 'AWS/EC2', metricName: 'CPUUtilization', statistic: 'Average', dimensions: [{ Name: 'InstanceId', Value: 'i-1' }] },
        { namespace: 'AWS/EC2', metricName: 'NetworkIn', statistic: 'Sum' }
      ]
    });
    expect(series).toEqual([
      [{ rawTimestamp: t, rawAverage: 12.5, unit: 'Percent' }, { rawTimestamp: t, rawAverage: 0 }],
      [{ rawTimestamp: t, rawAverage: 2048 }]
    ]);
    const first = cw.commandCalls(GetMetricStatisticsCommand)[0].args[0].input;
    expect(first).toEqual({
      Namespace: 'AWS/EC2',
      MetricName: 'CPUUtilization',
      Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }],
      StartTime: new Date('2024-04-30T12:00:00Z'),
      EndTime: now,
      Period: 300,
      Statistics: ['Average']
    });
  });

  it('keeps a fixed period, does nothing without a client, and fails when one series fails', async () => {
    cw.on(GetMetricStatisticsCommand, { MetricName: 'A' }).resolves({ Datapoints: [] });
    cw.on(GetMetricStatisticsCommand, { MetricName: 'B' }).rejects(new Error('Throttling'));
    expect(await loadMetricSeries(null, { rangeSeconds: 3600, series: [] })).toBeNull();
    await expect(
      loadMetricSeries(client(), {
        rangeSeconds: 3600,
        period: 86400,
        series: [
          { namespace: 'N', metricName: 'A', statistic: 'Sum' },
          { namespace: 'N', metricName: 'B', statistic: 'Sum' }
        ]
      })
    ).rejects.toThrow('Throttling');
    expect(cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input.Period)).toEqual([86400, 86400]);
  });

  it('asks for several statistics when told to, and charts the one named', async () => {
    const t = new Date('2024-05-01T10:00:00Z');
    cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [{ Timestamp: t, Average: 1.5, Sum: 6 }] });
    const series = await loadMetricSeries(client(), {
      rangeSeconds: 3600,
      series: [{ namespace: 'AWS/SQS', metricName: 'NumberOfMessagesSent', statistic: 'Sum', statistics: ['Average', 'Sum'] }]
    });
    expect(series).toEqual([[{ rawTimestamp: t, rawAverage: 6 }]]);
    expect(cw.commandCalls(GetMetricStatisticsCommand)[0].args[0].input.Statistics).toEqual(['Average', 'Sum']);
  });
});

describe('loadChartSeries', () => {
  const chart = (key: 'hits' | 'misses', metricName: string, statistic: 'Sum' | 'Average'): ChartMetric<'hits' | 'misses'> => ({
    key,
    title: metricName,
    metricName,
    statistic,
    formatValue: String,
    yLabel: 'Count'
  });
  const CHARTS = [chart('hits', 'Hits', 'Sum'), chart('misses', 'Misses', 'Average')];

  it("asks each chart's metric with the page's namespace and dimensions, and answers the series by chart", async () => {
    const t = new Date('2024-05-01T10:00:00Z');
    cw.on(GetMetricStatisticsCommand, { MetricName: 'Hits' }).resolves({ Datapoints: [{ Timestamp: t, Sum: 3 }] });
    cw.on(GetMetricStatisticsCommand, { MetricName: 'Misses' }).resolves({ Datapoints: [{ Timestamp: t, Average: 0.5 }] });
    const now = new Date('2024-05-01T12:00:00Z');
    const dimensions = [{ Name: 'CacheId', Value: 'c-1' }];
    const series = await loadChartSeries(client(), { rangeSeconds: 3600, now, namespace: 'App/Cache', dimensions, charts: CHARTS });
    expect(series).toEqual({ hits: [{ rawTimestamp: t, rawAverage: 3 }], misses: [{ rawTimestamp: t, rawAverage: 0.5 }] });
    expect(cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input)).toEqual(
      ['Hits', 'Misses'].map((name, i) => ({
        Namespace: 'App/Cache',
        MetricName: name,
        Dimensions: dimensions,
        StartTime: new Date('2024-05-01T11:00:00Z'),
        EndTime: now,
        Period: 60,
        Statistics: [CHARTS[i].statistic]
      }))
    );
  });

  it('answers null without a client, and no points for each chart before a load', async () => {
    expect(await loadChartSeries(null, { rangeSeconds: 3600, namespace: 'N', dimensions: [], charts: CHARTS })).toBeNull();
    expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(0);
    expect(emptySeries(CHARTS)).toEqual({ hits: [], misses: [] });
  });
});
