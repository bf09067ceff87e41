import { CloudWatchClient, GetMetricStatisticsCommand } from '@aws-sdk/client-cloudwatch';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import MetricPage from './MetricPage.svelte';

const cw = mockClient(CloudWatchClient);
const now = new Date('2024-03-02T12:00:00Z');
const hour = (h: number) => new Date(Date.UTC(2024, 2, 2, h));
const inputs = () => cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);
const statRows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const chips = () => [...screen.getByTestId('dimensions').children].map((c) => c.textContent);

async function open(dimensions: string, metricName = 'CPUUtilization') {
  const view = render(MetricPage, { namespace: 'AWS/EC2', metricName, dimensions, path: `/cloudwatch/metrics/AWS%2FEC2/${metricName}` });
  await waitFor(() => expect(cw.commandCalls(GetMetricStatisticsCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Fetching datapoints...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  signInForTests();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(now);
});

afterEach(() => vi.useRealTimers());

describe('the metric page', () => {
  it('asks for 24 hourly statistics of the metric with the dimensions and lists them newest first', async () => {
    cw.on(GetMetricStatisticsCommand).resolves({
      Datapoints: [
        { Timestamp: hour(9), Average: 12.345, Maximum: 40, Unit: 'Percent' },
        { Timestamp: hour(11), Sum: 7, Maximum: 9.5, Unit: 'Percent' },
        { Timestamp: hour(10), Maximum: 3 }
      ]
    });
    await open(JSON.stringify([{ Name: 'InstanceId', Value: 'i-1' }, { Name: 'AutoScalingGroupName', Value: 'web a=b' }]));
    expect(inputs()).toEqual([
      {
        Namespace: 'AWS/EC2',
        MetricName: 'CPUUtilization',
        Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }, { Name: 'AutoScalingGroupName', Value: 'web a=b' }],
        StartTime: new Date(now.getTime() - 24 * 3600 * 1000),
        EndTime: now,
        Period: 3600,
        Statistics: ['Average', 'Sum', 'Minimum', 'Maximum', 'SampleCount']
      }
    ]);
    await screen.findByText('Showing last 3 data points.');
    expect(statRows()).toEqual([
      [hour(11).toLocaleTimeString(), '-', '9.50'],
      [hour(10).toLocaleTimeString(), '-', '3.00'],
      [hour(9).toLocaleTimeString(), '12.35', '40.00']
    ]);
    expect(chips()).toEqual(['InstanceId: i-1', 'AutoScalingGroupName: web a=b']);
    expect(screen.getByRole('link', { name: 'AWS/EC2' }).getAttribute('href')).toBe('/cloudwatch/metrics/AWS%2FEC2');
    expect(screen.getByText('Last 24 Hours Metrics')).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([{ name: 'CPUUtilization', href: '/cloudwatch/metrics/AWS%2FEC2', path: '/cloudwatch/metrics/AWS%2FEC2/CPUUtilization' }]);
  });

  it.each([
    ['name=value pairs', 'InstanceId=i-123', [{ Name: 'InstanceId', Value: 'i-123' }]],
    ['pairs with blanks and incomplete ones', ' InstanceId=i-1 , =x, Bare, Empty=, Filter=a=b ', [{ Name: 'InstanceId', Value: 'i-1' }, { Name: 'Filter', Value: 'a=b' }]],
    ['no parameter', '', []]
  ])('reads %s', async (_name, text, dimensions) => {
    cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
    await open(text);
    expect(inputs()[0].Dimensions).toEqual(dimensions);
    await screen.findByText('No statistics available.');
    expect(screen.getByText('No data available')).toBeTruthy();
    if (dimensions.length === 0) expect(chips()).toEqual(['None']);
  });

  it('shows a failure in the red banner; a failed load of the same metric keeps its datapoints, another metric shows none of them', async () => {
    const refused = Object.assign(new Error('The parameter Dimensions is invalid'), { name: 'InvalidParameterValue' });
    cw.on(GetMetricStatisticsCommand).resolvesOnce({ Datapoints: [{ Timestamp: hour(9), Average: 1, Maximum: 2 }] }).rejects(refused);
    const view = await open('');
    await screen.findByText('Showing last 1 data points.');
    // A new sign-in loads the same metric again: its failure keeps what was shown.
    signInForTests();
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('InvalidParameterValue: The parameter Dimensions is invalid');
    expect(inputs()).toHaveLength(2);
    expect(screen.getByText('Showing last 1 data points.')).toBeTruthy();

    await view.rerender({ namespace: 'AWS/EC2', metricName: 'CPUUtilization', dimensions: '{"Name":"x"}', path: '/x' });
    await waitFor(() => expect(inputs()).toHaveLength(3));
    expect(inputs()[2].Dimensions).toEqual({ Name: 'x' });
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('InvalidParameterValue: The parameter Dimensions is invalid');
    expect(screen.queryByText('Showing last 1 data points.')).toBeNull();
    expect(screen.getByText('No statistics available.')).toBeTruthy();
  });
});
