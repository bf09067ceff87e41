// Logs Insights: the page's inputs in its URL, its last result in session
// storage, and the requests of loading, running and saving queries.
import {
  DescribeLogGroupsCommand,
  DescribeQueryDefinitionsCommand,
  GetLogGroupFieldsCommand,
  GetQueryResultsCommand,
  PutQueryDefinitionCommand,
  StartQueryCommand,
  type CloudWatchLogsClient,
  type QueryDefinition,
  type ResultField
} from '@aws-sdk/client-cloudwatch-logs';
import { streamHref } from '../logs/logs';
import type { DiscoveredField } from './insightsLanguage';

export const DEFAULT_QUERY = 'fields @timestamp, @logStream, @message\n| sort @timestamp desc\n| limit 20';
export const DEFAULT_TIME_RANGE = 3600;
export const RESULTS_KEY = 'aws-console:cloudwatch:insights:results';
export const MAX_ROWS = 1000;
export const MAX_POLLS = 120;
const MAX_GROUP_PAGES = 10;

export const TIME_RANGES: readonly { label: string; seconds: number }[] = [
  { label: 'Last 15 minutes', seconds: 900 },
  { label: 'Last 1 hour', seconds: 3600 },
  { label: 'Last 3 hours', seconds: 10800 },
  { label: 'Last 12 hours', seconds: 43200 },
  { label: 'Last 24 hours', seconds: 86400 },
  { label: 'Last 1 week', seconds: 604800 }
];

export interface QueryParams {
  groups: string[];
  query: string;
  timeRange: number;
}

export type ResultRow = Record<string, string>;

export interface StoredResults {
  results: ResultRow[];
  columns: string[];
}

/** The page's inputs from its URL's query parameters. */
export function paramsFromUrl(search: URLSearchParams): QueryParams {
  const groups = (search.get('groups') ?? '').split(',').filter((g) => g !== '');
  const query = search.get('query') || DEFAULT_QUERY;
  const seconds = parseInt(search.get('timeRange') ?? '', 10);
  return { groups, query, timeRange: Number.isNaN(seconds) ? DEFAULT_TIME_RANGE : seconds };
}

/** The page's URL for its inputs: the bare path when all are at their defaults. */
export function insightsUrl(path: string, p: QueryParams): string {
  const search = new URLSearchParams();
  if (p.groups.length > 0) search.set('groups', p.groups.join(','));
  if (p.query !== '' && p.query !== DEFAULT_QUERY) search.set('query', p.query);
  if (p.timeRange !== DEFAULT_TIME_RANGE) search.set('timeRange', String(p.timeRange));
  const text = search.toString();
  return text === '' ? path : `${path}?${text}`;
}

const paramsText = (p: QueryParams) => JSON.stringify({ groups: p.groups, query: p.query, timeRange: p.timeRange });

function storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

/** The stored result of a run with the same inputs, else null. */
export function readStoredResults(p: QueryParams): StoredResults | null {
  const text = storage()?.getItem(RESULTS_KEY);
  if (!text) return null;
  try {
    const entry = JSON.parse(text) as { results?: ResultRow[]; columns?: string[]; params?: unknown };
    if (JSON.stringify(entry.params) !== paramsText(p)) return null;
    return { results: entry.results ?? [], columns: entry.columns ?? [] };
  } catch {
    return null;
  }
}

export function storeResults(p: QueryParams, r: StoredResults): void {
  try {
    storage()?.setItem(RESULTS_KEY, JSON.stringify({ results: r.results, columns: r.columns, params: JSON.parse(paramsText(p)) }));
  } catch (e) {
    console.error('Failed to store the query results', e);
  }
}

/** The names of the account's groups: pages of 50 while a next token comes, at most 10 pages. */
export async function loadGroupNames(logs: CloudWatchLogsClient): Promise<string[]> {
  const names: string[] = [];
  let nextToken: string | undefined;
  for (let i = 0; i < MAX_GROUP_PAGES; i++) {
    const answer = await logs.send(new DescribeLogGroupsCommand({ limit: 50, nextToken }));
    for (const g of answer.logGroups ?? []) names.push(g.logGroupName ?? '');
    nextToken = answer.nextToken;
    if (!nextToken) break;
  }
  return names;
}

export async function loadQueryDefinitions(logs: CloudWatchLogsClient): Promise<QueryDefinition[]> {
  return (await logs.send(new DescribeQueryDefinitionsCommand({}))).queryDefinitions ?? [];
}

export async function loadFields(logs: CloudWatchLogsClient, group: string): Promise<DiscoveredField[]> {
  const answer = await logs.send(new GetLogGroupFieldsCommand({ logGroupName: group, time: Math.floor(Date.now() / 1000) - 3600 }));
  return (answer.logGroupFields ?? []).map((f) => ({ name: f.name ?? '', percent: f.percent }));
}

export async function saveQuery(logs: CloudWatchLogsClient, name: string, query: string, groups: string[]): Promise<void> {
  await logs.send(new PutQueryDefinitionCommand({ name, queryString: query, logGroupNames: groups }));
}

export interface RunControl {
  /** Whether the user asked to stop; read before each poll. */
  stopRequested: () => boolean;
  onStatus: (status: string) => void;
  wait?: (ms: number) => Promise<void>;
}

/** How a run ended: "Complete" with rows, "Cancelled" (stopped), "TimedOut", or another final status. */
export interface RunOutcome {
  status: string;
  rows: ResultField[][];
}

const FAILED = new Set(['Failed', 'Cancelled', 'Timeout', 'Unknown']);
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

/** Starts the query and polls once a second until it ends, is stopped, or 120 polls passed. */
export async function runQuery(logs: CloudWatchLogsClient, p: QueryParams, control: RunControl): Promise<RunOutcome> {
  const wait = control.wait ?? sleep;
  const now = Math.floor(Date.now() / 1000);
  const started = await logs.send(
    new StartQueryCommand({ logGroupNames: [...p.groups], queryString: p.query, startTime: now - p.timeRange, endTime: now })
  );
  const queryId = started.queryId;
  if (!queryId) throw new Error('No queryId returned');
  let polls = 0;
  for (;;) {
    if (control.stopRequested()) return { status: 'Cancelled', rows: [] };
    polls += 1;
    if (polls > MAX_POLLS) return { status: 'TimedOut', rows: [] };
    await wait(1000);
    const answer = await logs.send(new GetQueryResultsCommand({ queryId }));
    const status = answer.status ?? 'Complete';
    control.onStatus(status);
    if (status === 'Complete') return { status, rows: answer.results ?? [] };
    if (FAILED.has(status)) throw new Error(`Query ${status}`);
    if (status !== 'Running' && status !== 'Scheduled') return { status, rows: [] };
  }
}

/** The columns (the first row's fields without @ptr) and rows of a result. */
export function resultTable(rows: ResultField[][]): StoredResults {
  const columns = (rows[0] ?? []).map((f) => f.field ?? '').filter((f) => f !== '@ptr');
  const results = rows.map((row) => {
    const out: ResultRow = {};
    for (const f of row) if (f.value !== undefined) out[f.field ?? 'unknown'] = f.value;
    return out;
  });
  return { results, columns };
}

/** Rows ordered by one column's text, by character code; equal rows keep their order. */
export function sortRows(rows: readonly ResultRow[], column: string, direction: 'asc' | 'desc'): ResultRow[] {
  const sign = direction === 'asc' ? 1 : -1;
  return [...rows].sort((a, b) => {
    const x = a[column] ?? '';
    const y = b[column] ?? '';
    return x < y ? -sign : x > y ? sign : 0;
  });
}

/** The events page of a result row's stream, at the row's time when it has one. */
export function streamLink(group: string, stream: string, timestamp: string | undefined): string {
  const ms = timestamp === undefined ? NaN : Date.parse(`${timestamp.trim().replace(' ', 'T')}Z`);
  return streamHref(group, stream, Number.isNaN(ms) ? {} : { time: String(ms) });
}
