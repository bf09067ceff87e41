// CloudWatch Logs for the fake AWS: log groups (paged, by prefix), streams
// (ordered by their last event, paged), events (read forwards and backwards
// through tokens, filtered by a plain term), retention, saved query
// definitions, group fields and Logs Insights queries that answer the newest
// events of the named groups.
// Seed: { groups: [{ logGroupName, retentionInDays?, creationTime?,
//   streams?: [{ logStreamName, creationTime?, events: [{ timestamp, message }] }] }],
//   queryDefinitions?: [{ name, queryString, logGroupNames }] }
import { AwsError } from '../protocols.js';

const notFound = () => new AwsError('ResourceNotFoundException', 'The specified log group does not exist.');

function page(list, input, size) {
  const limit = input.limit ?? size;
  let from = 0;
  if (input.nextToken !== undefined) {
    from = Number(input.nextToken);
    if (!Number.isInteger(from) || from < 0 || from > list.length) throw new AwsError('InvalidParameterException', 'The specified nextToken is invalid.');
  }
  return { items: list.slice(from, from + limit), next: from + limit < list.length ? String(from + limit) : undefined };
}

function group(ctx, name) {
  const g = ctx.state.groups.find((x) => x.logGroupName === name);
  if (!g) throw notFound();
  g.streams ??= [];
  return g;
}

function stream(ctx, groupName, streamName) {
  const s = group(ctx, groupName).streams.find((x) => x.logStreamName === streamName);
  if (!s) throw new AwsError('ResourceNotFoundException', 'The specified log stream does not exist.');
  s.events ??= [];
  return s;
}

const lastEvent = (s) => Math.max(0, ...(s.events ?? []).map((e) => e.timestamp));
const groupArn = (ctx, name) => `arn:aws:logs:${ctx.region}:${ctx.account}:log-group:${name}:*`;

// GetLogEvents tokens hold an index into the stream's events, oldest first:
// "f/<i>" reads from i on, "b/<i>" reads the page that ends before i.
function readEvents(events, input) {
  const limit = input.limit ?? 10000;
  const token = input.nextToken;
  if (token !== undefined) {
    const [kind, at] = token.split('/');
    const n = Number(at);
    if ((kind !== 'f' && kind !== 'b') || !Number.isInteger(n)) throw new AwsError('InvalidParameterException', 'The specified nextToken is invalid.');
    const from = kind === 'f' ? n : Math.max(0, n - limit);
    const to = kind === 'f' ? Math.min(events.length, n + limit) : n;
    return { list: events.slice(from, to), from, to };
  }
  const firstAt = (ms) => { const i = events.findIndex((e) => e.timestamp >= ms); return i < 0 ? events.length : i; };
  const lo = input.startTime === undefined ? 0 : firstAt(input.startTime);
  const hi = input.endTime === undefined ? events.length : firstAt(input.endTime);
  const from = input.startFromHead ? lo : Math.max(lo, hi - limit);
  const to = input.startFromHead ? Math.min(hi, lo + limit) : hi;
  return { list: events.slice(from, to), from, to };
}

export default {
  name: 'logs',
  hosts: [/^logs\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'json',
  jsonVersion: '1.1',
  targetPrefix: 'Logs_20140328',
  initialState: () => ({ groups: [], queryDefinitions: [], queries: {}, nextId: 1 }),
  seed(state, data) {
    const now = Date.now();
    for (const g of data.groups ?? []) state.groups.push({ creationTime: now, streams: [], ...g });
    for (const q of data.queryDefinitions ?? []) state.queryDefinitions.push({ queryDefinitionId: `def-${state.nextId++}`, ...q });
  },
  actions: {
    DescribeLogGroups(input, ctx) {
      const list = ctx.state.groups
        .filter((g) => g.logGroupName.startsWith(input.logGroupNamePrefix ?? ''))
        .sort((a, b) => (a.logGroupName < b.logGroupName ? -1 : 1));
      const { items, next } = page(list, input, 50);
      return {
        logGroups: items.map((g) => ({
          logGroupName: g.logGroupName, creationTime: g.creationTime, arn: groupArn(ctx, g.logGroupName), storedBytes: 0,
          ...(g.retentionInDays !== undefined ? { retentionInDays: g.retentionInDays } : {}),
        })),
        ...(next ? { nextToken: next } : {}),
      };
    },
    CreateLogGroup(input, ctx) {
      if (ctx.state.groups.some((g) => g.logGroupName === input.logGroupName)) {
        throw new AwsError('ResourceAlreadyExistsException', 'The specified log group already exists');
      }
      ctx.state.groups.push({ logGroupName: input.logGroupName, creationTime: Date.now(), streams: [] });
      return {};
    },
    DeleteLogGroup(input, ctx) {
      group(ctx, input.logGroupName);
      ctx.state.groups = ctx.state.groups.filter((g) => g.logGroupName !== input.logGroupName);
      return {};
    },
    PutRetentionPolicy(input, ctx) {
      const allowed = [1, 3, 5, 7, 14, 30, 60, 90, 120, 150, 180, 365, 400, 545, 731, 1096, 1827, 2192, 2557, 2922, 3288, 3653];
      if (!allowed.includes(input.retentionInDays)) {
        throw new AwsError('InvalidParameterException', `1 validation error detected: Value '${input.retentionInDays}' at 'retentionInDays' failed to satisfy constraint`);
      }
      group(ctx, input.logGroupName).retentionInDays = input.retentionInDays;
      return {};
    },
    DeleteRetentionPolicy(input, ctx) {
      delete group(ctx, input.logGroupName).retentionInDays;
      return {};
    },
    DescribeLogStreams(input, ctx) {
      const list = [...group(ctx, input.logGroupName).streams];
      if (input.orderBy === 'LastEventTime') list.sort((a, b) => lastEvent(a) - lastEvent(b));
      else list.sort((a, b) => (a.logStreamName < b.logStreamName ? -1 : 1));
      if (input.descending) list.reverse();
      const { items, next } = page(list, input, 50);
      return {
        logStreams: items.map((s) => ({
          logStreamName: s.logStreamName, creationTime: s.creationTime ?? Date.now(),
          ...((s.events ?? []).length ? { lastEventTimestamp: lastEvent(s), firstEventTimestamp: Math.min(...s.events.map((e) => e.timestamp)) } : {}),
        })),
        ...(next ? { nextToken: next } : {}),
      };
    },
    DeleteLogStream(input, ctx) {
      const g = group(ctx, input.logGroupName);
      stream(ctx, input.logGroupName, input.logStreamName);
      g.streams = g.streams.filter((s) => s.logStreamName !== input.logStreamName);
      return {};
    },
    GetLogEvents(input, ctx) {
      const events = [...stream(ctx, input.logGroupName, input.logStreamName).events].sort((a, b) => a.timestamp - b.timestamp);
      const { list, from, to } = readEvents(events, input);
      return {
        events: list.map((e) => ({ timestamp: e.timestamp, message: e.message, ingestionTime: e.timestamp })),
        nextForwardToken: `f/${to}`,
        nextBackwardToken: `b/${from}`,
      };
    },
    FilterLogEvents(input, ctx) {
      const g = group(ctx, input.logGroupName);
      const names = input.logStreamNames ?? g.streams.map((s) => s.logStreamName);
      const term = (input.filterPattern ?? '').replace(/^"|"$/g, '');
      const all = g.streams
        .filter((s) => names.includes(s.logStreamName))
        .flatMap((s) => (s.events ?? []).map((e) => ({ ...e, logStreamName: s.logStreamName })))
        .filter((e) => (input.startTime === undefined || e.timestamp >= input.startTime) && e.message.includes(term))
        .sort((a, b) => a.timestamp - b.timestamp);
      const { items, next } = page(all, input, 10000);
      return {
        events: items.map((e, i) => ({ logStreamName: e.logStreamName, timestamp: e.timestamp, message: e.message, eventId: String(i) })),
        ...(next ? { nextToken: next } : {}),
      };
    },
    DescribeQueryDefinitions(_input, ctx) {
      return { queryDefinitions: ctx.state.queryDefinitions };
    },
    PutQueryDefinition(input, ctx) {
      const def = { queryDefinitionId: `def-${ctx.state.nextId++}`, name: input.name, queryString: input.queryString, logGroupNames: input.logGroupNames ?? [] };
      ctx.state.queryDefinitions.push(def);
      return { queryDefinitionId: def.queryDefinitionId };
    },
    GetLogGroupFields(input, ctx) {
      const g = group(ctx, input.logGroupName);
      const hasEvents = g.streams.some((s) => (s.events ?? []).length > 0);
      return { logGroupFields: hasEvents ? [{ name: '@timestamp', percent: 100 }, { name: '@message', percent: 100 }, { name: '@logStream', percent: 100 }] : [] };
    },
    // A query answers the newest events of its groups (at most the query's "limit N"), after one poll as Running.
    StartQuery(input, ctx) {
      for (const name of input.logGroupNames ?? []) group(ctx, name);
      const queryId = `query-${ctx.state.nextId++}`;
      ctx.state.queries[queryId] = { ...input, polls: 0 };
      return { queryId };
    },
    GetQueryResults(input, ctx) {
      const q = ctx.state.queries[input.queryId];
      if (!q) throw new AwsError('ResourceNotFoundException', 'Query does not exist.');
      q.polls += 1;
      if (q.polls === 1) return { status: 'Running', results: [] };
      const limit = Number(/limit\s+(\d+)/.exec(q.queryString)?.[1] ?? 1000);
      const rows = q.logGroupNames
        .flatMap((name) => group(ctx, name).streams.flatMap((s) => (s.events ?? []).map((e) => ({ ...e, group: name, stream: s.logStreamName }))))
        .filter((e) => e.timestamp >= q.startTime * 1000 && e.timestamp <= q.endTime * 1000)
        .sort((a, b) => b.timestamp - a.timestamp)
        .slice(0, limit);
      const utc = (ms) => new Date(ms).toISOString().replace('T', ' ').replace('Z', '');
      return {
        status: 'Complete',
        results: rows.map((e) => [
          { field: '@timestamp', value: utc(e.timestamp) },
          { field: '@logStream', value: e.stream },
          { field: '@message', value: e.message },
          { field: '@ptr', value: `ptr-${e.timestamp}` },
        ]),
        statistics: { recordsMatched: rows.length, recordsScanned: rows.length, bytesScanned: 0 },
      };
    },
  },
};
