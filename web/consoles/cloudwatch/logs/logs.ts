// CloudWatch Logs groups, streams and events as the log pages show them, and
// the requests of their actions.
import {
  CreateLogGroupCommand,
  DeleteLogGroupCommand,
  DeleteLogStreamCommand,
  DeleteRetentionPolicyCommand,
  DescribeLogGroupsCommand,
  DescribeLogStreamsCommand,
  FilterLogEventsCommand,
  GetLogEventsCommand,
  PutRetentionPolicyCommand,
  type CloudWatchLogsClient,
  type GetLogEventsCommandInput,
  type LogGroup,
  type LogStream
} from '@aws-sdk/client-cloudwatch-logs';
import type { ListPage } from '$lib/console/list.svelte';
import { namedPath } from '$lib/links/names';

export const PAGE_SIZE = 50;
export const EVENTS_PAGE_SIZE = 100;

export interface LogGroupRow {
  name: string;
  /** Days as the service gives them, or "Never expire". */
  retentionDays: number | string;
  /** Milliseconds since 1970, kept as a number so the column sorts by time; `localTime` shows it. */
  creationTime?: number;
}

export interface LogGroupRecord extends LogGroupRow {
  arn: string;
}

export interface LogStreamRow {
  name: string;
  /** Milliseconds since 1970, shown with `localTime`. */
  creationTime?: number;
  /** Milliseconds since 1970, shown with `localTime`. */
  lastEventTime?: number;
}

export interface LogEvent {
  timestamp?: number;
  message: string;
}

/** An instant in milliseconds since 1970 as local date-time text, "-" without one. */
export const localTime = (ms: unknown): string => (typeof ms === 'number' ? new Date(ms).toLocaleString() : '-');

export function groupRow(g: LogGroup): LogGroupRow {
  return {
    name: g.logGroupName ?? '',
    retentionDays: g.retentionInDays ?? 'Never expire',
    creationTime: g.creationTime
  };
}

export function streamRow(s: LogStream): LogStreamRow {
  return { name: s.logStreamName ?? '', creationTime: s.creationTime, lastEventTime: s.lastEventTimestamp };
}

// A group's and a stream's page: each name one segment ("." and ".." in the
// query under "group" and "stream", see `namedPath`).
export const groupHref = (group: string) => namedPath('/cloudwatch/logs', { group });
export const streamHref = (group: string, stream: string, query: Record<string, string> = {}) =>
  namedPath('/cloudwatch/logs', { group, stream }, query);

export async function listGroups(logs: CloudWatchLogsClient, nextToken?: string): Promise<ListPage<LogGroupRow>> {
  const answer = await logs.send(new DescribeLogGroupsCommand({ limit: PAGE_SIZE, nextToken }));
  return { rows: (answer.logGroups ?? []).map(groupRow), next: answer.nextToken };
}

/** The group's own record: the entry of the prefix search whose name matches exactly. */
export async function describeGroup(logs: CloudWatchLogsClient, name: string): Promise<LogGroupRecord | null> {
  const answer = await logs.send(new DescribeLogGroupsCommand({ logGroupNamePrefix: name, limit: 1 }));
  const found = (answer.logGroups ?? []).find((g) => g.logGroupName === name);
  return found ? { ...groupRow(found), arn: found.arn ?? '' } : null;
}

export async function createGroup(logs: CloudWatchLogsClient, name: string): Promise<void> {
  await logs.send(new CreateLogGroupCommand({ logGroupName: name }));
}

export async function deleteGroup(logs: CloudWatchLogsClient, name: string): Promise<void> {
  await logs.send(new DeleteLogGroupCommand({ logGroupName: name }));
}

export async function listStreams(logs: CloudWatchLogsClient, group: string, nextToken?: string): Promise<ListPage<LogStreamRow>> {
  const answer = await logs.send(
    new DescribeLogStreamsCommand({ logGroupName: group, limit: PAGE_SIZE, nextToken, orderBy: 'LastEventTime', descending: true })
  );
  return { rows: (answer.logStreams ?? []).map(streamRow), next: answer.nextToken };
}

export async function deleteStream(logs: CloudWatchLogsClient, group: string, stream: string): Promise<void> {
  await logs.send(new DeleteLogStreamCommand({ logGroupName: group, logStreamName: stream }));
}

/**
 * The retention an answer to the days prompt asks for: null to remove it
 * (an answer blank after trimming), else the answer's leading integer.
 */
export function retentionFromAnswer(answer: string): number | null {
  if (answer.trim() === '') return null;
  const days = parseInt(answer, 10);
  if (Number.isNaN(days)) throw new Error('Invalid days');
  return days;
}

export async function setRetention(logs: CloudWatchLogsClient, group: string, days: number | null): Promise<void> {
  if (days === null) await logs.send(new DeleteRetentionPolicyCommand({ logGroupName: group }));
  else await logs.send(new PutRetentionPolicyCommand({ logGroupName: group, retentionInDays: days }));
}

export type LoadDirection = 'next' | 'prev';

export interface EventsRequest {
  group: string;
  stream: string;
  filter: string;
  token?: string;
  direction: LoadDirection;
  startTime?: number;
}

export interface EventsAnswer {
  /** Undefined when the answer carried no event list. */
  events: LogEvent[] | undefined;
  filtered: boolean;
  nextForwardToken?: string;
  nextBackwardToken?: string;
}

const toEvents = (list: { timestamp?: number; message?: string }[] | undefined): LogEvent[] | undefined =>
  list?.map((e) => ({ timestamp: e.timestamp, message: e.message ?? '' }));

/** One load of the events page: a filter search with a filter text, else a plain read. */
export async function loadEvents(logs: CloudWatchLogsClient, r: EventsRequest): Promise<EventsAnswer> {
  const pattern = r.filter.trim();
  if (pattern !== '') {
    const answer = await logs.send(
      new FilterLogEventsCommand({
        logGroupName: r.group,
        logStreamNames: [r.stream],
        limit: EVENTS_PAGE_SIZE,
        filterPattern: pattern,
        ...(r.token !== undefined ? { nextToken: r.token } : {}),
        ...(r.startTime !== undefined ? { startTime: r.startTime } : {})
      })
    );
    return { events: toEvents(answer.events), filtered: true, nextForwardToken: answer.nextToken };
  }
  const input: GetLogEventsCommandInput = { logGroupName: r.group, logStreamName: r.stream, limit: EVENTS_PAGE_SIZE };
  if (r.token !== undefined) input.nextToken = r.token;
  else if (r.direction === 'next' && r.startTime !== undefined) input.startFromHead = true;
  if (r.startTime !== undefined) input.startTime = r.startTime;
  const answer = await logs.send(new GetLogEventsCommand(input));
  return {
    events: toEvents(answer.events),
    filtered: false,
    nextForwardToken: answer.nextForwardToken,
    nextBackwardToken: answer.nextBackwardToken
  };
}

/** An event's time: local date-time text, or ISO text as "YYYY-MM-DD HH:MM:SS.mmm UTC". */
export function eventTime(timestamp: number | undefined, utc: boolean): string {
  if (timestamp === undefined) return '-';
  const d = new Date(timestamp);
  if (!utc) return d.toLocaleString();
  return d.toISOString().replace('T', ' ').replace(/Z$/, ' UTC');
}
