import { describe, expect, it } from 'vitest';
import { formatBytes } from './bytes';
import { chartPoints, metricPeriodFor } from './metrics';

describe('formatBytes', () => {
  it.each([
    [0, 'short', '0 B'],
    [0, 'long', '0 Bytes'],
    [123, 'short', '123 B'],
    [1023, 'short', '1023 B'],
    [1024, 'short', '1 KB'],
    [1536, 'short', '1.5 KB'],
    [1048576, 'short', '1 MB'],
    [1100000, 'short', '1 MB'],
    [0.5, 'short', '0.5 B'],
    [2 ** 60, 'short', '1048576 TB'],
    [2 ** 60, 'long', '1024 PB'],
    [1536, 'long', '1.5 KB'],
    [1000, 'long', '1000 Bytes'],
    [1234567, 'long', '1.18 MB'],
    [NaN, 'short', '0 B'],
    [undefined, 'short', '0 B']
  ] as const)('%s (%s) is %s', (bytes, form, text) => {
    expect(formatBytes(bytes, form)).toBe(text);
  });
});

describe('metricPeriodFor', () => {
  it.each([
    [60, 60],
    [3600, 60],
    [3601, 300],
    [86400, 300],
    [86401, 3600],
    [604800, 3600]
  ])('%i s -> %i s', (range, period) => {
    expect(metricPeriodFor(range)).toBe(period);
  });
});

describe('chartPoints', () => {
  it('sorts oldest first and draws what is no number as 0', () => {
    const data = [
      { rawTimestamp: new Date('2024-01-01T00:02:00Z'), rawAverage: '12' },
      { rawTimestamp: new Date('2024-01-01T00:01:00Z'), rawAverage: 'n/a' },
      { rawTimestamp: new Date('2024-01-01T00:00:00Z') },
      { rawTimestamp: new Date('2024-01-01T00:03:00Z'), rawAverage: 2.5 }
    ];
    expect(chartPoints(data).map((p) => [p.time.toISOString().slice(14, 16), p.value])).toEqual([
      ['00', 0], ['01', 0], ['02', 12], ['03', 2.5]
    ]);
    expect(data[0].rawAverage).toBe('12');
  });
});
