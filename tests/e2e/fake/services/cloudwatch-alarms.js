// CloudWatch metric alarms for the fake's CloudWatch service (same host and
// target prefix, so its actions and state join those of cloudwatch.js):
// DescribeAlarms (by name or paged), DescribeAlarmHistory and DeleteAlarms.
// Seed: { alarms: [{ AlarmName, StateValue, MetricName, Namespace, Dimensions,
//   ComparisonOperator, Threshold, AlarmDescription?, StateUpdatedTimestamp?,
//   history?: [{ Timestamp, HistorySummary, newState }] }] }
import { AwsError } from '../protocols.js';

const toDate = (v) => (v instanceof Date ? v : typeof v === 'number' ? new Date(v * 1000) : new Date(v));
const MAX_RECORDS = 100;

function pageSize(value) {
  if (value === undefined) return 50;
  const n = Number(value);
  if (!Number.isInteger(n) || n < 1 || n > MAX_RECORDS) throw new AwsError('InvalidParameterValue', `The parameter MaxRecords must be between 1 and ${MAX_RECORDS}.`);
  return n;
}

function alarmArn(ctx, name) {
  return `arn:aws:cloudwatch:${ctx.region}:${ctx.account}:alarm:${name}`;
}

function metricAlarm(alarm, ctx) {
  const { history, ...fields } = alarm;
  const out = { AlarmArn: alarmArn(ctx, alarm.AlarmName), StateReason: '', ActionsEnabled: true, Statistic: 'Average', Period: 300, EvaluationPeriods: 1, Dimensions: [], ...fields };
  if (out.StateUpdatedTimestamp !== undefined) out.StateUpdatedTimestamp = toDate(out.StateUpdatedTimestamp);
  return out;
}

export const alarmState = () => ({ alarms: [] });

export function seedAlarms(state, data) {
  state.alarms.push(...(data.alarms ?? []));
}

export const alarmActions = {
  DescribeAlarms(input, ctx) {
    const byName = input.AlarmNames ?? [];
    const list = ctx.state.alarms
      .filter((a) => byName.length === 0 || byName.includes(a.AlarmName))
      .sort((a, b) => (a.AlarmName < b.AlarmName ? -1 : a.AlarmName > b.AlarmName ? 1 : 0));
    const size = pageSize(input.MaxRecords);
    let from = 0;
    if (input.NextToken !== undefined) {
      from = Number(input.NextToken);
      if (!Number.isInteger(from) || from < 0 || from > list.length) throw new AwsError('InvalidNextToken', 'The service couldn\'t process your request because the NextToken is invalid.');
    }
    return {
      MetricAlarms: list.slice(from, from + size).map((a) => metricAlarm(a, ctx)),
      CompositeAlarms: [],
      ...(from + size < list.length ? { NextToken: String(from + size) } : {}),
    };
  },
  DescribeAlarmHistory(input, ctx) {
    const alarm = ctx.state.alarms.find((a) => a.AlarmName === input.AlarmName);
    const size = pageSize(input.MaxRecords);
    if (!alarm || (input.HistoryItemType !== undefined && input.HistoryItemType !== 'StateUpdate')) return { AlarmHistoryItems: [] };
    const items = (alarm.history ?? [])
      .map((h) => ({
        AlarmName: alarm.AlarmName,
        AlarmType: 'MetricAlarm',
        Timestamp: toDate(h.Timestamp),
        HistoryItemType: 'StateUpdate',
        HistorySummary: h.HistorySummary ?? `Alarm updated to ${h.newState}`,
        HistoryData: JSON.stringify({ version: '1.0', newState: { stateValue: h.newState, stateReason: h.HistorySummary ?? '' } }),
      }))
      .sort((a, b) => b.Timestamp - a.Timestamp);
    return { AlarmHistoryItems: items.slice(0, size) };
  },
  DeleteAlarms(input, ctx) {
    const names = input.AlarmNames ?? [];
    const unknown = names.filter((n) => !ctx.state.alarms.some((a) => a.AlarmName === n));
    if (unknown.length) throw new AwsError('ResourceNotFound', `${unknown.join(', ')} alarm(s) not found`);
    ctx.state.alarms = ctx.state.alarms.filter((a) => !names.includes(a.AlarmName));
    return {};
  },
};
