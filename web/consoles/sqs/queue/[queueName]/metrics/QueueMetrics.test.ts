import { CloudWatchClient, GetMetricStatisticsCommand } from '@aws-sdk/client-cloudwatch';
import { render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import QueueMetrics from './QueueMetrics.svelte';

const cw = mockClient(CloudWatchClient);
const path = '/sqs/queue/orders/metrics';
const titles = ['Messages Visible (Avg)', 'Messages Sent (Sum)', 'Messages Received (Sum)', 'Messages Deleted (Sum)'];

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [{ Timestamp: new Date(), Average: 1, Sum: 4 }] });
  signInForTests();
});

describe('the queue metrics page', () => {
  it('asks for the four queue metrics over the last 24 hours in 5-minute periods', async () => {
    render(QueueMetrics, { queueName: 'orders', path });
    await waitFor(() => expect(cw.commandCalls(GetMetricStatisticsCommand)).toHaveLength(4));
    const inputs = cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);
    expect(inputs.map((i) => i.MetricName)).toEqual([
      'ApproximateNumberOfMessagesVisible', 'NumberOfMessagesSent', 'NumberOfMessagesReceived', 'NumberOfMessagesDeleted'
    ]);
    for (const i of inputs) {
      expect(i).toMatchObject({ Namespace: 'AWS/SQS', Dimensions: [{ Name: 'QueueName', Value: 'orders' }], Period: 300, Statistics: ['Average', 'Sum'] });
      expect(i.EndTime!.getTime() - i.StartTime!.getTime()).toBe(86400 * 1000);
    }
    for (const t of titles) expect(screen.getByText(t)).toBeTruthy();
    expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['orders']);
  });

  it('writes a failure to the console only', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    cw.on(GetMetricStatisticsCommand).rejects(new Error('throttled'));
    render(QueueMetrics, { queueName: 'orders', path });
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    expect(screen.queryByRole('alert')).toBeNull();
    for (const t of titles) expect(screen.getByText(t)).toBeTruthy();
  });
});
