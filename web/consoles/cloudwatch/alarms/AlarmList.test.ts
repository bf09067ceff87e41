import { CloudWatchClient, DeleteAlarmsCommand, DescribeAlarmsCommand, type MetricAlarm } from '@aws-sdk/client-cloudwatch';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import AlarmList from './AlarmList.svelte';

const cw = mockClient(CloudWatchClient);
const updated = new Date('2024-03-01T10:00:00Z');

const alarm = (name: string, state: MetricAlarm['StateValue'], extra: Partial<MetricAlarm> = {}): MetricAlarm => ({
  AlarmName: name,
  StateValue: state,
  MetricName: 'CPUUtilization',
  Namespace: 'AWS/EC2',
  ComparisonOperator: 'GreaterThanThreshold',
  Threshold: 80,
  ...extra
});

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const inputs = () => cw.commandCalls(DescribeAlarmsCommand).map((c) => c.args[0].input);
const rowOf = (name: string) => dataRows().find((r) => cells(r)[0] === name)!;
const tick = () => new Promise((r) => setTimeout(r, 20));

async function shown() {
  render(AlarmList, { path: '/cloudwatch/alarms' });
  await waitFor(() => expect(cw.commandCalls(DescribeAlarmsCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the alarm list', () => {
  it('asks for 50 metric alarms and lists those in ALARM first, each part by name', async () => {
    cw.on(DescribeAlarmsCommand).resolves({
      MetricAlarms: [
        alarm('zeta', 'OK', { StateUpdatedTimestamp: updated }),
        alarm('beta', 'ALARM'),
        alarm('alpha', 'INSUFFICIENT_DATA', { ComparisonOperator: 'LessThanThreshold', Threshold: 0 }),
        alarm('gamma', 'ALARM'),
        alarm('band', 'OK', { ComparisonOperator: 'LessThanLowerOrGreaterThanUpperThreshold', Threshold: undefined, ThresholdMetricId: 'ad1' }),
        {}
      ]
    });
    await shown();
    expect(inputs()).toEqual([{ MaxRecords: 50 }]);
    expect(dataRows().map(cells).map((c) => c.slice(0, 5))).toEqual([
      ['beta', '🔴 ALARM', 'CPUUtilization', 'GreaterThanThreshold 80', '-'],
      ['gamma', '🔴 ALARM', 'CPUUtilization', 'GreaterThanThreshold 80', '-'],
      ['alpha', '⚪ INSUFFICIENT_DATA', 'CPUUtilization', 'LessThanThreshold 0', '-'],
      ['band', '🟢 OK', 'CPUUtilization', 'LessThanLowerOrGreaterThanUpperThreshold ad1', '-'],
      ['Unknown', '⚪ UNKNOWN', '', '', '-'],
      ['zeta', '🟢 OK', 'CPUUtilization', 'GreaterThanThreshold 80', updated.toLocaleString()]
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/cloudwatch/alarms' }]);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
  });

  it.each([
    ['an empty answer', () => cw.on(DescribeAlarmsCommand).resolves({}), undefined],
    ['a failed answer', () => cw.on(DescribeAlarmsCommand).rejects(Object.assign(new Error('User is not authorized'), { name: 'AccessDenied' })), 'AccessDenied: User is not authorized']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('opens the alarm page from the name and the metric page with the alarm\'s dimensions from the metric', async () => {
    cw.on(DescribeAlarmsCommand).resolves({
      MetricAlarms: [alarm('cpu high/web', 'OK', { Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }, { Name: 'AutoScalingGroupName', Value: 'web tier=a' }] })]
    });
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'cpu high/web' }));
    expect(goto).toHaveBeenLastCalledWith('/cloudwatch/alarms/cpu%20high%2Fweb');
    await fireEvent.click(screen.getByRole('button', { name: 'CPUUtilization' }));
    const href = vi.mocked(goto).mock.lastCall![0] as string;
    const url = new URL(href, 'http://x');
    expect(url.pathname).toBe('/cloudwatch/metrics/AWS%2FEC2/CPUUtilization');
    expect(JSON.parse(url.searchParams.get('dimensions')!)).toEqual([
      { Name: 'InstanceId', Value: 'i-1' },
      { Name: 'AutoScalingGroupName', Value: 'web tier=a' }
    ]);
  });

  it('pages forward and back through the tokens', async () => {
    cw.on(DescribeAlarmsCommand)
      .resolvesOnce({ MetricAlarms: [alarm('p1', 'OK')], NextToken: 't2' })
      .resolvesOnce({ MetricAlarms: [alarm('p2', 'OK')], NextToken: 't3' })
      .resolvesOnce({ MetricAlarms: [alarm('p3', 'OK')] })
      .resolvesOnce({ MetricAlarms: [alarm('p2', 'OK')], NextToken: 't3' })
      .resolvesOnce({ MetricAlarms: [alarm('p1', 'OK')], NextToken: 't2' });
    await shown();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await screen.findByText('p2');
    await fireEvent.click(screen.getByLabelText('Next page'));
    await screen.findByText('p3');
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await screen.findByText('p2');
    await fireEvent.click(screen.getByLabelText('Previous page'));
    await screen.findByText('p1');
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(inputs()).toEqual([
      { MaxRecords: 50 },
      { MaxRecords: 50, NextToken: 't2' },
      { MaxRecords: 50, NextToken: 't3' },
      { MaxRecords: 50, NextToken: 't2' },
      { MaxRecords: 50 }
    ]);
  });

  it('deletes only after OK, then shows the message and loads the first page again', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    cw.on(DeleteAlarmsCommand).resolves({});
    cw.on(DescribeAlarmsCommand)
      .resolvesOnce({ MetricAlarms: [alarm('p1', 'OK')], NextToken: 't2' })
      .resolvesOnce({ MetricAlarms: [alarm('disk', 'ALARM')], NextToken: 't3' })
      .resolves({ MetricAlarms: [alarm('p1', 'OK')], NextToken: 't2' });
    await shown();
    await fireEvent.click(screen.getByLabelText('Next page'));
    await screen.findByText('disk');

    await fireEvent.click(within(rowOf('disk')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(confirm).toHaveBeenLastCalledWith('Are you sure you want to delete alarm "disk"?');
    await tick();
    expect(cw.commandCalls(DeleteAlarmsCommand)).toHaveLength(0);
    expect(inputs()).toHaveLength(2);
    expect(goto).not.toHaveBeenCalled();

    await fireEvent.click(within(rowOf('disk')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Alarm "disk" deleted.'));
    expect(cw.commandCalls(DeleteAlarmsCommand).map((c) => c.args[0].input)).toEqual([{ AlarmNames: ['disk'] }]);
    expect(inputs()[2]).toEqual({ MaxRecords: 50 });
    await screen.findByText('p1');
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(goto).not.toHaveBeenCalled();
  });

  it('shows a failed delete in the red banner and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    cw.on(DescribeAlarmsCommand).resolves({ MetricAlarms: [alarm('disk', 'ALARM')] });
    cw.on(DeleteAlarmsCommand).rejects(Object.assign(new Error('Alarm disk does not exist'), { name: 'ResourceNotFound' }));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('ResourceNotFound: Alarm disk does not exist'));
    expect(status()).toBeUndefined();
    expect(screen.getByText('disk')).toBeTruthy();
    expect(inputs()).toHaveLength(1);
  });
});
