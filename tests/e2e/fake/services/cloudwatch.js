// CloudWatch metrics: GetMetricStatistics and ListMetrics (JSON 1.0, query-compatible errors);
// the alarms' actions come from cloudwatch-alarms.js.
// Seed: { metrics: [{ Namespace, MetricName, Dimensions: [{Name, Value}], Unit?,
//   samples?: [{ Timestamp, Value }], every?: { seconds, value } }] }
// "every" makes one sample per interval over any requested range (a steady metric).
import { AwsError } from '../protocols.js';
import { alarmActions, alarmState, seedAlarms } from './cloudwatch-alarms.js';

const STATISTICS = ['SampleCount', 'Average', 'Sum', 'Minimum', 'Maximum'];
const PAGE = 500;

const toDate = (v) => (v instanceof Date ? v : typeof v === 'number' ? new Date(v * 1000) : new Date(v));
const missing = (name) => new AwsError('MissingParameter', `The parameter ${name} is required.`);
const invalid = (message) => new AwsError('InvalidParameterValue', message);

function sameDimensions(a = [], b = []) {
  if (a.length !== b.length) return false;
  const key = (ds) => ds.map((d) => `${d.Name}=${d.Value}`).sort().join('\n');
  return key(a) === key(b);
}

function samplesIn(metric, start, end) {
  const out = (metric.samples ?? []).map((s) => ({ t: toDate(s.Timestamp).getTime(), v: Number(s.Value) }))
    .filter((s) => s.t >= start && s.t < end);
  if (metric.every) {
    const step = metric.every.seconds * 1000;
    for (let t = Math.ceil(start / step) * step; t < end; t += step) out.push({ t, v: Number(metric.every.value) });
  }
  return out;
}

export default {
  name: 'cloudwatch',
  hosts: [/^monitoring\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.0',
  targetPrefix: 'GraniteServiceVersion20100801',
  errorNamespace: 'com.amazonaws.cloudwatch',
  queryCompatible: true,
  errorShapes: { InvalidParameterValue: 'InvalidParameterValueException', MissingParameter: 'MissingRequiredParameterException', InvalidNextToken: 'InvalidNextToken' },
  initialState: () => ({ metrics: [], ...alarmState() }),
  seed(state, data) { state.metrics.push(...(data.metrics ?? [])); seedAlarms(state, data); },
  actions: {
    ...alarmActions,
    GetMetricStatistics(input, ctx) {
      for (const p of ['Namespace', 'MetricName', 'StartTime', 'EndTime', 'Period']) if (input[p] === undefined) throw missing(p);
      const stats = input.Statistics ?? [];
      if (!stats.length && !(input.ExtendedStatistics ?? []).length) throw missing('Statistics');
      for (const s of stats) if (!STATISTICS.includes(s)) throw invalid(`The parameter Statistics contains an invalid value: ${s}`);
      const period = Number(input.Period);
      if (!Number.isInteger(period) || period < 1 || (period >= 60 && period % 60 !== 0)) throw invalid('The parameter Period must be a multiple of 60.');
      const start = toDate(input.StartTime).getTime();
      const end = toDate(input.EndTime).getTime();
      if (!(start < end)) throw invalid('The parameter StartTime must be less than the parameter EndTime.');
      if ((end - start) / (period * 1000) > 1440) throw invalid('You have requested up to 1,441 datapoints, which exceeds the limit of 1,440. You may reduce the datapoints requested by increasing Period, or decreasing the time range.');
      const metric = ctx.state.metrics.find((m) => m.Namespace === input.Namespace && m.MetricName === input.MetricName && sameDimensions(m.Dimensions, input.Dimensions));
      const buckets = new Map();
      if (metric) {
        for (const s of samplesIn(metric, start, end)) {
          const b = start + Math.floor((s.t - start) / (period * 1000)) * period * 1000;
          if (!buckets.has(b)) buckets.set(b, []);
          buckets.get(b).push(s.v);
        }
      }
      const unit = input.Unit ?? metric?.Unit ?? 'None';
      const Datapoints = [...buckets.entries()].map(([t, vs]) => {
        const sum = vs.reduce((a, b) => a + b, 0);
        const all = { SampleCount: vs.length, Sum: sum, Average: sum / vs.length, Minimum: Math.min(...vs), Maximum: Math.max(...vs) };
        const dp = { Timestamp: new Date(t) };
        for (const s of stats) dp[s] = all[s];
        dp.Unit = unit;
        return dp;
      });
      return { Label: input.MetricName, Datapoints };
    },
    ListMetrics(input, ctx) {
      let list = ctx.state.metrics.filter((m) => (input.Namespace === undefined || m.Namespace === input.Namespace)
        && (input.MetricName === undefined || m.MetricName === input.MetricName)
        && (input.Dimensions ?? []).every((f) => (m.Dimensions ?? []).some((d) => d.Name === f.Name && (f.Value === undefined || d.Value === f.Value))));
      let from = 0;
      if (input.NextToken !== undefined) {
        from = Number(input.NextToken);
        if (!Number.isInteger(from) || from < 0 || from > list.length) throw new AwsError('InvalidNextToken', 'The service couldn\'t process your request because the NextToken is invalid.');
      }
      const page = list.slice(from, from + PAGE);
      return {
        Metrics: page.map((m) => ({ Namespace: m.Namespace, MetricName: m.MetricName, Dimensions: m.Dimensions ?? [] })),
        ...(from + PAGE < list.length ? { NextToken: String(from + PAGE) } : {}),
      };
    },
  },
};
