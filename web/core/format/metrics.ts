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
