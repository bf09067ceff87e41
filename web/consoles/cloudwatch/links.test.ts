import { describe, expect, it } from 'vitest';
import { readBackAll } from '$lib/testing/addresses';
import { alarmHref } from './alarms/alarms';
import { streamLink } from './insights/insights';
import { groupHref, streamHref } from './logs/logs';
import { metricHref, namespaceHref } from './metrics/metrics';

// Names the service allows ("." and ".." are log group, stream, alarm and metric names too).
const NAMES = ['.', '..', 'cpu 50%41 #1 + é', 'a/../b', '/aws/lambda/fn', '2024/05/01/[$LATEST]abc', 'q?x=1&y'];

describe('the CloudWatch pages of a name read back that name', () => {
  it.each(NAMES)('%j', (name) => {
    expect(readBackAll(alarmHref(name), '/cloudwatch/alarms', ['name'])).toEqual({ name });
    expect(readBackAll(groupHref(name), '/cloudwatch/logs', ['group'])).toEqual({ group: name });
    expect(readBackAll(streamHref(name, name), '/cloudwatch/logs', ['group', 'stream'])).toEqual({ group: name, stream: name });
    expect(readBackAll(streamLink(name, '..', '2024-05-01 10:00:00.000'), '/cloudwatch/logs', ['group', 'stream'])).toEqual({
      group: name,
      stream: '..',
      time: String(Date.parse('2024-05-01T10:00:00.000Z'))
    });
    expect(readBackAll(namespaceHref(name), '/cloudwatch/metrics', ['namespace'])).toEqual({ namespace: name });
    const dimensions = [{ Name: 'd', Value: name }];
    expect(readBackAll(metricHref(name, name, dimensions), '/cloudwatch/metrics', ['namespace', 'metric'])).toEqual({
      namespace: name,
      metric: name,
      dimensions: JSON.stringify(dimensions)
    });
  });
});
