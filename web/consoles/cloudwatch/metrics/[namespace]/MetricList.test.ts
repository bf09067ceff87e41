import { CloudWatchClient, ListMetricsCommand } from '@aws-sdk/client-cloudwatch';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import MetricList from './MetricList.svelte';

const cw = mockClient(CloudWatchClient);
const headers = () => screen.getAllByRole('columnheader').map((h) => h.textContent?.trim());
const table = () => screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const inputs = () => cw.commandCalls(ListMetricsCommand).map((c) => c.args[0].input);

async function shown(namespace = 'AWS/EC2') {
  const view = render(MetricList, { namespace, path: `/cloudwatch/metrics/${encodeURIComponent(namespace)}` });
  await waitFor(() => expect(cw.commandCalls(ListMetricsCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the metrics of a namespace', () => {
  it('shows one column per dimension name, by character code, with "-" where a metric lacks one', async () => {
    cw.on(ListMetricsCommand).resolves({
      Metrics: [
        { Namespace: 'AWS/EC2', MetricName: 'NetworkIn', Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }] },
        { Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }, { Name: 'AutoScalingGroupName', Value: 'web asg' }] },
        { Namespace: 'AWS/EC2', MetricName: 'DiskReadOps', Dimensions: [{ Name: 'InstanceId', Value: undefined }, { Name: undefined, Value: 'x' }] }
      ]
    });
    await shown();
    expect(inputs()).toEqual([{ Namespace: 'AWS/EC2' }]);
    expect(headers()).toEqual(['Metric Name', 'AutoScalingGroupName', 'InstanceId']);
    expect(table()).toEqual([
      ['CPUUtilization', 'web asg', 'i-1'],
      ['DiskReadOps', '-', ''],
      ['NetworkIn', '-', 'i-1']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: 'AWS/EC2', href: '/cloudwatch/metrics/AWS%2FEC2', path: '/cloudwatch/metrics/AWS%2FEC2' }]);

    await fireEvent.click(screen.getByRole('button', { name: 'CPUUtilization' }));
    expect(goto).toHaveBeenCalledWith(
      '/cloudwatch/metrics/AWS%2FEC2/CPUUtilization?dimensions=' +
        encodeURIComponent('[{"Name":"InstanceId","Value":"i-1"},{"Name":"AutoScalingGroupName","Value":"web asg"}]')
    );
  });

  it('pages through the tokens and starts afresh for another namespace', async () => {
    cw.on(ListMetricsCommand)
      .resolvesOnce({ Metrics: [{ MetricName: 'p1' }], NextToken: 't2' })
      .resolvesOnce({ Metrics: [{ MetricName: 'p2' }] })
      .resolvesOnce({ Metrics: [{ MetricName: 'p1' }], NextToken: 't2' })
      .resolves({ Metrics: [{ MetricName: 'other' }] });
    const view = await shown();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await screen.findByText('p2');
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await screen.findByText('p1');
    await fireEvent.click(screen.getByLabelText('Next page'));
    await view.rerender({ namespace: 'Custom', path: '/cloudwatch/metrics/Custom' });
    await screen.findByText('other');
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(inputs()).toEqual([
      { Namespace: 'AWS/EC2' },
      { Namespace: 'AWS/EC2', NextToken: 't2' },
      { Namespace: 'AWS/EC2' },
      { Namespace: 'AWS/EC2', NextToken: 't2' },
      { Namespace: 'Custom' }
    ]);
  });

  it.each([
    ['an empty answer', () => cw.on(ListMetricsCommand).resolves({}), undefined],
    ['a failed answer', () => cw.on(ListMetricsCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' })), 'Throttling: Rate exceeded']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(headers()).toEqual(['Metric Name']);
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(screen.queryByRole('alert')?.textContent?.trim()).toBe(banner);
  });
});
