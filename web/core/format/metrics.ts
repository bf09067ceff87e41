// Metric request periods for the ranges the pages offer.

export const HOUR = 3600;
export const DAY = 86400;
export const WEEK = 604800;

/** The ranges of the pages' range selectors, in seconds. */
export const METRIC_RANGES = [
  { label: 'Last 1 hour', seconds: HOUR },
  { label: 'Last 24 hours', seconds: DAY },
  { label: 'Last 7 days', seconds: WEEK }
] as const;

/** The period (seconds) of a metric request over a range (seconds). */
export function metricPeriodFor(rangeSeconds: number): number {
  if (rangeSeconds <= HOUR) return 60;
  if (rangeSeconds <= DAY) return 300;
  return 3600;
}

/** One point of a metric series: x is the time, y the charted statistic's value. */
export interface MetricPoint {
  rawTimestamp: Date | string | number;
  /** A number as a rule; anything that does not convert is drawn as 0. */
  rawAverage?: number | string | null;
  /** The datapoint's unit, when the answer named one. */
  unit?: string;
}

/** The points as a chart draws them: oldest first (on a copy), values as numbers. */
export function chartPoints(data: readonly MetricPoint[]): { time: Date; value: number }[] {
  return data
    .map((p) => {
      const value = p.rawAverage === null || p.rawAverage === undefined || p.rawAverage === '' ? NaN : Number(p.rawAverage);
      return { time: new Date(p.rawTimestamp), value: Number.isFinite(value) ? value : 0 };
    })
    .sort((a, b) => a.time.getTime() - b.time.getTime());
}
