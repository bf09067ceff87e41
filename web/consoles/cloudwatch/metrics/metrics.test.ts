import type { Datapoint } from '@aws-sdk/client-cloudwatch';
import { describe, expect, it } from 'vitest';
import { datapointRow } from './metrics';

describe('a datapoint row', () => {
  const t = new Date('2024-03-02T10:00:00Z');
  it.each<[string, Datapoint, { average: string; max: string; rawAverage: number }]>([
    ['all statistics', { Average: 1.005, Sum: 10, Maximum: 3 }, { average: '1.00', max: '3.00', rawAverage: 1.005 }],
    ['an average of zero, which is still the average', { Average: 0, Sum: 5, Maximum: 7 }, { average: '0.00', max: '7.00', rawAverage: 0 }],
    ['no average', { Sum: 5, Maximum: 7 }, { average: '-', max: '7.00', rawAverage: 5 }],
    ['neither average nor sum', { Maximum: 7 }, { average: '-', max: '7.00', rawAverage: 7 }],
    ['no statistic', {}, { average: '-', max: '-', rawAverage: 0 }]
  ])('with %s', (_name, d, expected) => {
    expect(datapointRow({ Timestamp: t, ...d })).toMatchObject({ ...expected, timestamp: t.toLocaleString(), unit: '' });
  });
});
