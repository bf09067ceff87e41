// CloudWatch runs on moto (alarms and metrics); the fake keeps the alarm
// history, which moto does not keep (JSON 1.0, query-compatible errors).
// Seed: { history: { ALARM_NAME: [{ Timestamp, HistorySummary, newState }] } }
import { AwsError } from '../protocols.js';

const toDate = (v) => (v instanceof Date ? v : typeof v === 'number' ? new Date(v * 1000) : new Date(v));
const MAX_RECORDS = 100;

export default {
  name: 'cloudwatch',
  hosts: [/^monitoring\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.0',
  targetPrefix: 'GraniteServiceVersion20100801',
  errorNamespace: 'com.amazonaws.cloudwatch',
  queryCompatible: true,
  errorShapes: { InvalidParameterValue: 'InvalidParameterValueException', MissingParameter: 'MissingRequiredParameterException', InvalidNextToken: 'InvalidNextToken' },
  moto: true,
  initialState: () => ({ history: {} }),
  actions: {
    DescribeAlarmHistory(input, ctx) {
      const size = input.MaxRecords === undefined ? 50 : Number(input.MaxRecords);
      if (!Number.isInteger(size) || size < 1 || size > MAX_RECORDS) throw new AwsError('InvalidParameterValue', `The parameter MaxRecords must be between 1 and ${MAX_RECORDS}.`);
      const history = ctx.state.history[input.AlarmName] ?? [];
      if (input.HistoryItemType !== undefined && input.HistoryItemType !== 'StateUpdate') return { AlarmHistoryItems: [] };
      const items = history
        .map((h) => ({
          AlarmName: input.AlarmName,
          AlarmType: 'MetricAlarm',
          Timestamp: toDate(h.Timestamp),
          HistoryItemType: 'StateUpdate',
          HistorySummary: h.HistorySummary ?? `Alarm updated to ${h.newState}`,
          HistoryData: JSON.stringify({ version: '1.0', newState: { stateValue: h.newState, stateReason: h.HistorySummary ?? '' } }),
        }))
        .sort((a, b) => b.Timestamp - a.Timestamp);
      return { AlarmHistoryItems: items.slice(0, size) };
    },
  },
};
