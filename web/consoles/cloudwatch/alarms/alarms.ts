// CloudWatch metric alarms as the alarm list and the alarm page show them,
// the alarm's state history, and deleting an alarm.
import {
  DeleteAlarmsCommand,
  DescribeAlarmHistoryCommand,
  DescribeAlarmsCommand,
  type AlarmHistoryItem,
  type CloudWatchClient,
  type DescribeAlarmsCommandInput,
  type Dimension,
  type MetricAlarm
} from '@aws-sdk/client-cloudwatch';
import { confirmAction } from '$lib/dialogs';
import type { ListPage } from '$lib/console/list.svelte';
import { namedHref } from '$lib/links/names';
import { metricHref } from '../metrics/metrics';

export interface AlarmRecord {
  name: string;
  state: string;
  description?: string;
  metric: string;
  namespace: string;
  condition: string;
  updated?: Date;
  dimensions: Dimension[];
}

/**
 * "GreaterThanThreshold 80". An alarm compared with a band (anomaly detection)
 * has no fixed threshold: it names the band's expression id instead; whatever
 * is missing is left out.
 */
export function alarmCondition(alarm: MetricAlarm): string {
  const threshold = alarm.Threshold !== undefined ? String(alarm.Threshold) : alarm.ThresholdMetricId;
  return [alarm.ComparisonOperator, threshold].filter((p) => p !== undefined && p !== '').join(' ');
}

export function alarmRecord(alarm: MetricAlarm): AlarmRecord {
  const record: AlarmRecord = {
    name: alarm.AlarmName ?? 'Unknown',
    state: alarm.StateValue ?? 'UNKNOWN',
    metric: alarm.MetricName ?? '',
    namespace: alarm.Namespace ?? '',
    condition: alarmCondition(alarm),
    dimensions: alarm.Dimensions ?? []
  };
  if (alarm.AlarmDescription !== undefined) record.description = alarm.AlarmDescription;
  if (alarm.StateUpdatedTimestamp) record.updated = new Date(alarm.StateUpdatedTimestamp);
  return record;
}

/** The alarm page of an alarm. */
export const alarmHref = (name: string) => namedHref('/cloudwatch/alarms', name);

/** The metric page of the alarm's metric, with the alarm's dimensions. */
export const alarmMetricHref = (alarm: AlarmRecord) => metricHref(alarm.namespace, alarm.metric, alarm.dimensions);

/** The list's State column. */
export function stateLabel(state: string): string {
  if (state === 'ALARM') return '🔴 ALARM';
  if (state === 'OK') return '🟢 OK';
  return `⚪ ${state}`;
}

const collator = new Intl.Collator();

/** Alarms in state ALARM first, then the others; each part by name. */
export function orderAlarms(records: readonly AlarmRecord[]): AlarmRecord[] {
  return [...records].sort((a, b) => Number(b.state === 'ALARM') - Number(a.state === 'ALARM') || collator.compare(a.name, b.name));
}

export const ALARM_PAGE_SIZE = 50;

/** One page of the account's metric alarms. */
export async function listAlarms(cw: CloudWatchClient, token?: string): Promise<ListPage<AlarmRecord>> {
  const input: DescribeAlarmsCommandInput = { MaxRecords: ALARM_PAGE_SIZE };
  if (token) input.NextToken = token;
  const answer = await cw.send(new DescribeAlarmsCommand(input));
  return { rows: orderAlarms((answer.MetricAlarms ?? []).map(alarmRecord)), next: answer.NextToken };
}

/** The one alarm of that name, or null when the service knows none. */
export async function describeAlarm(cw: CloudWatchClient, name: string): Promise<AlarmRecord | null> {
  const answer = await cw.send(new DescribeAlarmsCommand({ AlarmNames: [name] }));
  const alarm = answer.MetricAlarms?.[0];
  return alarm ? alarmRecord(alarm) : null;
}

export interface HistoryRecord {
  state: string;
  timestamp: Date;
  displayTime: string;
  summary: string;
}

/** The new state a history entry's data names, "UNKNOWN" when it names none. */
export function historyState(data: string | undefined): string {
  if (data === undefined) return 'UNKNOWN';
  try {
    const parsed: unknown = JSON.parse(data);
    const value = (parsed as { newState?: { stateValue?: unknown } } | null)?.newState?.stateValue;
    return typeof value === 'string' ? value : 'UNKNOWN';
  } catch {
    return 'UNKNOWN';
  }
}

export function historyRecord(item: AlarmHistoryItem, now = new Date()): HistoryRecord {
  return {
    state: historyState(item.HistoryData),
    timestamp: item.Timestamp ? new Date(item.Timestamp) : now,
    displayTime: item.Timestamp ? new Date(item.Timestamp).toLocaleString() : '',
    summary: item.HistorySummary ?? ''
  };
}

/** The alarm's last 100 state changes, oldest first. */
export async function loadAlarmHistory(cw: CloudWatchClient, name: string): Promise<HistoryRecord[]> {
  const answer = await cw.send(new DescribeAlarmHistoryCommand({ AlarmName: name, HistoryItemType: 'StateUpdate', MaxRecords: 100 }));
  const now = new Date();
  return (answer.AlarmHistoryItems ?? []).map((i) => historyRecord(i, now)).sort((a, b) => a.timestamp.getTime() - b.timestamp.getTime());
}

export interface HistorySegment {
  /** Left edge, percent of the bar. */
  x: number;
  /** Percent of the bar. */
  width: number;
  state: string;
  time: string;
}

/** The state bar: each record lasts until the next one, the last until the bar's end. */
export function historySegments(records: readonly HistoryRecord[]): HistorySegment[] {
  if (records.length < 2) return [];
  const t0 = records[0].timestamp.getTime();
  const span = records[records.length - 1].timestamp.getTime() - t0 || 1;
  const xs = records.map((r) => ((r.timestamp.getTime() - t0) / span) * 100);
  return records.map((r, i) => {
    const end = i + 1 < records.length ? xs[i + 1] : 100;
    return { x: xs[i], width: Math.max(0.5, end - xs[i]), state: r.state, time: r.displayTime };
  });
}

/** Colour of a state in the bar. */
export function segmentColour(state: string): string {
  if (state === 'ALARM') return '#ef4444';
  if (state === 'OK') return '#22c55e';
  return '#6b7280';
}

/** Asks before deleting; answers whether the user confirmed. */
export function confirmDeleteAlarm(name: string): Promise<boolean> {
  return confirmAction(`Are you sure you want to delete alarm "${name}"?`);
}

export async function deleteAlarm(cw: CloudWatchClient, name: string): Promise<void> {
  await cw.send(new DeleteAlarmsCommand({ AlarmNames: [name] }));
}

/** The blue line after a delete. */
export const deletedMessage = (name: string) => `Alarm "${name}" deleted.`;
