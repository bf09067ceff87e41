import {
  CloudWatchClient,
  DeleteAlarmsCommand,
  DescribeAlarmHistoryCommand,
  DescribeAlarmsCommand,
  type AlarmHistoryItem,
  type MetricAlarm
} from '@aws-sdk/client-cloudwatch';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { historySegments, type HistoryRecord } from '../alarms';
import AlarmPage from './AlarmPage.svelte';

const cw = mockClient(CloudWatchClient);

const cpu: MetricAlarm = {
  AlarmName: 'cpu high',
  AlarmDescription: 'CPU above 80% for 5 minutes',
  StateValue: 'ALARM',
  MetricName: 'CPUUtilization',
  Namespace: 'AWS/EC2',
  ComparisonOperator: 'GreaterThanThreshold',
  Threshold: 80,
  Dimensions: [{ Name: 'InstanceId', Value: 'i-1' }]
};

const at = (minute: number) => new Date(Date.UTC(2024, 2, 1, 10, minute));
const change = (minute: number, state: string, summary: string): AlarmHistoryItem => ({
  Timestamp: at(minute),
  HistorySummary: summary,
  HistoryData: JSON.stringify({ oldState: { stateValue: 'X' }, newState: { stateValue: state } })
});

const cardValue = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;
const tick = () => new Promise((r) => setTimeout(r, 20));

async function open(name = 'cpu high') {
  render(AlarmPage, { alarmName: name });
  await waitFor(() => expect(cw.commandCalls(DescribeAlarmsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading alarm details...')).toBeNull());
}

beforeAll(() => loadClientsForTests('cw'), 60000);

beforeEach(() => {
  cw.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  cw.on(DescribeAlarmsCommand).resolves({ MetricAlarms: [cpu] });
  cw.on(DescribeAlarmHistoryCommand).resolves({
    AlarmHistoryItems: [change(30, 'OK', 'Alarm updated from ALARM to OK'), change(0, 'ALARM', 'Alarm updated from OK to ALARM'), { HistoryData: 'not json', Timestamp: at(10) }]
  });
});

describe('the alarm page', () => {
  it('names an alarm holding "%" in the trail as it is', async () => {
    cw.on(DescribeAlarmsCommand).resolves({ MetricAlarms: [{ ...cpu, AlarmName: 'cpu 50%41 #1' }] });
    await open('cpu 50%41 #1');
    await waitFor(() => expect(breadcrumbStore.resources).toEqual([{ name: 'cpu 50%41 #1', path: '/cloudwatch/alarms' }]));
  });

  it('shows the alarm, its state bar and its events from one DescribeAlarms and one DescribeAlarmHistory', async () => {
    await open();
    expect(cw.commandCalls(DescribeAlarmsCommand).map((c) => c.args[0].input)).toEqual([{ AlarmNames: ['cpu high'] }]);
    expect(cw.commandCalls(DescribeAlarmHistoryCommand).map((c) => c.args[0].input)).toEqual([
      { AlarmName: 'cpu high', HistoryItemType: 'StateUpdate', MaxRecords: 100 }
    ]);
    expect(screen.getByText('CPU above 80% for 5 minutes')).toBeTruthy();
    const badge = screen.getByTestId('state-badge');
    expect(badge.textContent).toBe('ALARM');
    expect(badge.className).toContain('bg-red-600');
    expect(cardValue('Namespace').getAttribute('href')).toBe('/cloudwatch/metrics/AWS%2FEC2');
    expect(cardValue('Condition').textContent?.trim()).toBe('GreaterThanThreshold 80');
    await fireEvent.click(within(cardValue('Metric').parentElement!).getByRole('button', { name: 'CPUUtilization' }));
    expect(goto).toHaveBeenCalledWith('/cloudwatch/metrics/AWS%2FEC2/CPUUtilization?dimensions=' + encodeURIComponent('[{"Name":"InstanceId","Value":"i-1"}]'));
    await waitFor(() => expect(breadcrumbStore.resources).toEqual([{ name: 'cpu high', path: '/cloudwatch/alarms' }]));

    await screen.findByTestId('history-bar');
    const rects = [...screen.getByTestId('history-bar').querySelectorAll('rect')];
    expect(rects.map((r) => [r.getAttribute('x'), r.getAttribute('fill'), r.querySelector('title')?.textContent])).toEqual([
      ['0%', '#ef4444', `${at(0).toLocaleString()}: ALARM`],
      [`${(10 / 30) * 100}%`, '#6b7280', `${at(10).toLocaleString()}: UNKNOWN`],
      ['100%', '#22c55e', `${at(30).toLocaleString()}: OK`]
    ]);
    expect(screen.getByText('* Visualization of state changes over time based on the last 3 history items.')).toBeTruthy();

    const events = within(screen.getByRole('list', { name: 'Recent events' })).getAllByRole('listitem');
    expect(events.map((e) => e.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
      `${at(30).toLocaleString()} Alarm updated from ALARM to OK`,
      `${at(10).toLocaleString()}`,
      `${at(0).toLocaleString()} Alarm updated from OK to ALARM`
    ]);
  });

  it('shows an alarm with one history record without a bar, grey for INSUFFICIENT_DATA', async () => {
    cw.on(DescribeAlarmsCommand).resolves({ MetricAlarms: [{ ...cpu, StateValue: 'INSUFFICIENT_DATA', AlarmDescription: undefined }] });
    cw.on(DescribeAlarmHistoryCommand).resolves({ AlarmHistoryItems: [change(0, 'INSUFFICIENT_DATA', 'created')] });
    await open();
    await screen.findByText('created');
    expect(screen.getByTestId('state-badge').className).toContain('bg-gray-600');
    expect(screen.queryByText('Description')).toBeNull();
    expect(screen.getByText('Not enough history data to generate chart.')).toBeTruthy();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
  });

  it.each([
    ['an alarm name the service does not know', () => cw.on(DescribeAlarmsCommand).resolves({ MetricAlarms: [] }), 'Alarm not found.'],
    ['a failed load', () => cw.on(DescribeAlarmsCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' })), 'Throttling: Rate exceeded']
  ])('shows only the red banner for %s', async (_name, arrange, text) => {
    arrange();
    await open('gone');
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(text);
    expect(screen.queryByText('Current State')).toBeNull();
  });

  it('says in the chart and the event list that the history failed, not that there is none; the banner stays the alarm\'s', async () => {
    cw.on(DescribeAlarmHistoryCommand).rejects(Object.assign(new Error('User is not authorized to perform: cloudwatch:DescribeAlarmHistory'), { name: 'AccessDenied' }));
    await open();
    const text = 'The state history could not be loaded: AccessDenied: User is not authorized to perform: cloudwatch:DescribeAlarmHistory';
    await waitFor(() => expect(screen.getByTestId('events-error').textContent?.trim()).toBe(text));
    expect(screen.getByTestId('history-error').textContent?.trim()).toBe(text);
    expect(screen.queryByText('No events found.')).toBeNull();
    expect(screen.queryByText('Not enough history data to generate chart.')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('deletes only after OK and then goes to the list; a failed delete stays with the banner', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValue(true as never);
    cw.on(DeleteAlarmsCommand).rejectsOnce(Object.assign(new Error('denied'), { name: 'AccessDenied' })).resolves({});
    await open();
    const del = () => screen.getByRole('button', { name: 'Delete' });

    await fireEvent.click(del());
    await tick();
    expect(confirm).toHaveBeenLastCalledWith('Are you sure you want to delete alarm "cpu high"?');
    expect(cw.commandCalls(DeleteAlarmsCommand)).toHaveLength(0);

    await fireEvent.click(del());
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('AccessDenied: denied');
    expect(goto).not.toHaveBeenCalled();

    await fireEvent.click(del());
    await waitFor(() => expect(goto).toHaveBeenCalledWith('/cloudwatch/alarms'));
    expect(cw.commandCalls(DeleteAlarmsCommand).map((c) => c.args[0].input)).toEqual([{ AlarmNames: ['cpu high'] }, { AlarmNames: ['cpu high'] }]);
  });

  it.each(['the page shows another alarm', 'the page is left'])('leads nowhere when a delete answers after %s', async (when) => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    let answer!: () => void;
    cw.on(DeleteAlarmsCommand).callsFake(() => new Promise((resolve) => (answer = () => resolve({}))));
    const view = render(AlarmPage, { alarmName: 'cpu high' });
    await waitFor(() => expect(screen.queryByText('Loading alarm details...')).toBeNull());
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(cw.commandCalls(DeleteAlarmsCommand)).toHaveLength(1));
    if (when === 'the page is left') view.unmount();
    else await view.rerender({ alarmName: 'disk low' });
    answer();
    await tick();
    expect(goto).not.toHaveBeenCalled();
  });
});

describe('the state bar', () => {
  const record = (ms: number, state: string): HistoryRecord => ({ state, timestamp: new Date(ms), displayTime: String(ms), summary: '' });

  it.each([
    ['one record', [record(0, 'OK')], []],
    ['two records at the same instant', [record(5, 'OK'), record(5, 'ALARM')], [
      { x: 0, width: 0.5, state: 'OK', time: '5' },
      { x: 0, width: 100, state: 'ALARM', time: '5' }
    ]],
    ['uneven gaps', [record(0, 'OK'), record(750, 'ALARM'), record(1000, 'OK')], [
      { x: 0, width: 75, state: 'OK', time: '0' },
      { x: 75, width: 25, state: 'ALARM', time: '750' },
      { x: 100, width: 0.5, state: 'OK', time: '1000' }
    ]]
  ])('%s', (_name, records, segments) => {
    expect(historySegments(records)).toEqual(segments);
  });
});
