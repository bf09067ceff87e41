import {
  CloudWatchLogsClient,
  DescribeLogGroupsCommand,
  DescribeQueryDefinitionsCommand,
  GetLogGroupFieldsCommand,
  GetQueryResultsCommand,
  PutQueryDefinitionCommand,
  StartQueryCommand,
  type ResultField
} from '@aws-sdk/client-cloudwatch-logs';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { DEFAULT_QUERY, RESULTS_KEY } from './insights';
import InsightsPage from './InsightsPage.svelte';

const logs = mockClient(CloudWatchLogsClient);
const PATH = '/cloudwatch/insights';
const NOW = Date.UTC(2024, 4, 1, 12, 0, 0);

const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const calls = <T>(c: new (...a: never[]) => T) => logs.commandCalls(c as never).map((x) => x.args[0].input as Record<string, unknown>);
const row = (fields: Record<string, string>): ResultField[] => Object.entries(fields).map(([field, value]) => ({ field, value }));
const runButton = () => screen.getByRole('button', { name: /Run Query|Running|Starting|Scheduled/ }) as HTMLButtonElement;
const bodyRows = () => screen.queryAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));

async function shown(search = 'groups=app') {
  const replaceUrl = vi.fn();
  render(InsightsPage, { search: new URLSearchParams(search), path: PATH, replaceUrl });
  await waitFor(() => expect(calls(DescribeQueryDefinitionsCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  return replaceUrl;
}

/** Runs with the clock under the test's control; answers the polls in order. */
async function runWith(...answers: object[]) {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: NOW });
  logs.on(StartQueryCommand).resolves({ queryId: 'q-1' });
  const poll = logs.on(GetQueryResultsCommand);
  for (const a of answers) poll.resolvesOnce(a);
  await fireEvent.click(runButton());
}

const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeAll(() => loadClientsForTests('cwLogs'), 60000);

beforeEach(() => {
  logs.reset();
  vi.mocked(goto).mockClear();
  sessionStorage.clear();
  logs.on(DescribeLogGroupsCommand).resolves({ logGroups: [{ logGroupName: 'app' }, { logGroupName: 'web' }] });
  logs.on(DescribeQueryDefinitionsCommand).resolves({
    queryDefinitions: [{ name: 'Errors', queryDefinitionId: 'd1', queryString: 'filter @message like /ERROR/', logGroupNames: ['web', 'db'] }]
  });
  logs.on(GetLogGroupFieldsCommand).resolves({ logGroupFields: [{ name: '@logStream', percent: 100 }, { name: 'level', percent: 42 }] });
  signInForTests();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

// Each run waits through its polls; a busy machine needs more than the default time.
describe('the Logs Insights page', { timeout: 20000 }, () => {
  it('takes its inputs from the URL and loads groups, saved queries and the first group\'s fields', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(NOW);
    logs.on(DescribeLogGroupsCommand).resolves({ logGroups: [{ logGroupName: 'g1' }], nextToken: 't' });
    const replaceUrl = await shown('groups=a,,b&timeRange=900');
    expect(within(screen.getByRole('list', { name: 'Chosen log groups' })).getAllByRole('listitem').map((l) => l.textContent?.replace('✕', '').trim())).toEqual(['a', 'b']);
    expect(calls(DescribeLogGroupsCommand)).toHaveLength(10);
    expect(calls(DescribeLogGroupsCommand)[0]).toEqual({ limit: 50, nextToken: undefined });
    expect(calls(DescribeLogGroupsCommand)[9]).toEqual({ limit: 50, nextToken: 't' });
    await waitFor(() => expect(calls(GetLogGroupFieldsCommand)).toEqual([{ logGroupName: 'a', time: NOW / 1000 - 3600 }]));
    expect(await screen.findByText('42% of events')).toBeTruthy();
    expect(replaceUrl).toHaveBeenCalledWith('/cloudwatch/insights?groups=a%2Cb&timeRange=900');
    expect((screen.getByLabelText('Time Range') as HTMLSelectElement).value).toBe('900');
  });

  it.each([
    ['an empty query and the default range', 'query=&timeRange=3600', PATH],
    ['a query of its own', 'query=stats+count(*)', '/cloudwatch/insights?query=stats+count%28*%29']
  ])('writes %s into the URL', async (_name, search, url) => {
    const replaceUrl = await shown(search);
    expect(replaceUrl).toHaveBeenLastCalledWith(url);
  });

  it('shows a failure to load the groups as error text', async () => {
    logs.on(DescribeLogGroupsCommand).rejects(Object.assign(new Error('Access denied'), { name: 'AccessDeniedException' }));
    logs.on(DescribeQueryDefinitionsCommand).rejects(new Error('quiet'));
    await shown();
    await waitFor(() => expect(alert()).toBe('AccessDeniedException: Access denied'));
  });

  it('runs the query, polls each second, shows the rows and stores them', async () => {
    await shown('groups=app,web');
    await runWith(
      { status: 'Running' },
      { status: 'Complete', results: [row({ '@timestamp': '2024-05-01 10:00:00.000', '@logStream': 's1', '@message': 'b', '@ptr': 'p' }), row({ '@timestamp': '2024-05-01 11:00:00.000', '@message': 'a', '@logGroup': 'app', '@logStream': 's2' })] }
    );
    expect(calls(StartQueryCommand)).toEqual([{ logGroupNames: ['app', 'web'], queryString: DEFAULT_QUERY, startTime: NOW / 1000 - 3600, endTime: NOW / 1000 }]);
    expect(runButton().textContent).toContain('Starting...');
    expect(screen.getByText(/Executing Query\.\.\. This may take a moment\./)).toBeTruthy();
    await advance(1000);
    expect(calls(GetQueryResultsCommand)).toEqual([{ queryId: 'q-1' }]);
    expect(runButton().textContent).toContain('Running');
    await advance(1000);
    expect(calls(GetQueryResultsCommand)).toHaveLength(2);
    expect(screen.getByText('(2 records)')).toBeTruthy();
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['@timestamp', '@logStream', '@message']);
    // The first row has no group of its own and two are chosen: its stream is plain text.
    expect(bodyRows().map((r) => r[1])).toEqual(['s1', 's2']);
    expect(screen.getAllByTitle('Open log stream')).toHaveLength(1);
    await fireEvent.click(screen.getByTitle('Open log stream'));
    expect(goto).toHaveBeenCalledWith(`/cloudwatch/logs/app/s2?time=${Date.UTC(2024, 4, 1, 11)}`);

    const stored = JSON.parse(sessionStorage.getItem(RESULTS_KEY)!);
    expect(Object.keys(stored)).toEqual(['results', 'columns', 'params']);
    expect(stored.params).toEqual({ groups: ['app', 'web'], query: DEFAULT_QUERY, timeRange: 3600 });
    expect(stored.results[0]).toEqual({ '@timestamp': '2024-05-01 10:00:00.000', '@logStream': 's1', '@message': 'b', '@ptr': 'p' });
  });

  it('sorts by a column as text, flipping the direction on a second click', async () => {
    await shown();
    await runWith({ status: 'Complete', results: [row({ n: '10', '@logStream': 'x' }), row({ n: '9', '@logStream': '' }), row({ n: '10b' })] });
    await advance(1000);
    const header = () => screen.getByRole('columnheader', { name: /^n/ });
    await fireEvent.click(header());
    expect(header().textContent?.trim()).toBe('n↓');
    expect(bodyRows().map((r) => r[0])).toEqual(['9', '10b', '10']);
    await fireEvent.click(header());
    expect(header().textContent?.trim()).toBe('n↑');
    expect(bodyRows().map((r) => r[0])).toEqual(['10', '10b', '9']);
    expect(bodyRows().map((r) => r[1])).toEqual(['x', '-', '-']);
    // With one chosen group a row's stream opens in that group, without a time when the row has none.
    await fireEvent.click(screen.getByTitle('Open log stream'));
    expect(goto).toHaveBeenCalledWith('/cloudwatch/logs/app/x');
  });

  it('keeps 1,000 of 1,500 rows and says so', async () => {
    await shown();
    const many = Array.from({ length: 1500 }, (_, i) => row({ i: String(i) }));
    await runWith({ status: 'Complete', results: many });
    await advance(1000);
    expect(status()).toBe('Query returned 1500 results. Displaying first 1,000.');
    expect(screen.getByText('(1000 records)')).toBeTruthy();
  });

  it('says so when a query finds nothing', async () => {
    await shown();
    await runWith({ status: 'Complete', results: [] });
    await advance(1000);
    expect(status()).toBe('Query completed. No results found.');
    expect(screen.getByText('No results found for this query in the selected time range.')).toBeTruthy();
  });

  it.each([
    ['Failed', 'Error: Query Failed'],
    ['Timeout', 'Error: Query Timeout']
  ])('shows a query that ends %s as an error', async (state, text) => {
    await shown();
    await runWith({ status: 'Running' }, { status: state });
    await advance(2000);
    expect(alert()).toBe(text);
    expect(runButton().disabled).toBe(false);
  });

  it('stops polling on Stop and shows no rows', async () => {
    await shown();
    await runWith({ status: 'Running' }, { status: 'Running' });
    await advance(1000);
    await fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(status()).toBe('Stopping query...');
    // The stop takes effect before the next poll: after at most one more wait and poll.
    await advance(5000);
    expect(status()).toBe('Query execution stopped by user.');
    expect(calls(GetQueryResultsCommand)).toHaveLength(2);
    expect(screen.getByText('Select a log group and run a query to view results.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
  });

  it('gives up after 120 polls of a running query', async () => {
    await shown();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], now: NOW });
    logs.on(StartQueryCommand).resolves({ queryId: 'q-1' });
    logs.on(GetQueryResultsCommand).resolves({ status: 'Running' });
    await fireEvent.click(runButton());
    await advance(121000);
    expect(alert()).toBe('Query timed out after 2 minutes. Try a smaller time range or more specific query.');
    expect(calls(GetQueryResultsCommand)).toHaveLength(120);
  });

  it('starts nothing while a query runs, nor without a group', async () => {
    await shown();
    await runWith({ status: 'Running' }, { status: 'Complete', results: [] });
    expect(runButton().disabled).toBe(true);
    await fireEvent.keyDown(document.querySelector('.insights-editor .cm-content')!, { key: 'Enter', ctrlKey: true });
    await advance(2000);
    expect(calls(StartQueryCommand)).toHaveLength(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Remove app' }));
    expect(runButton().disabled).toBe(true);
  });

  it('shows the stored result for the same inputs without running, and none for other inputs', async () => {
    const entry = { results: [{ '@message': 'kept' }], columns: ['@message'], params: { groups: ['app'], query: DEFAULT_QUERY, timeRange: 3600 } };
    sessionStorage.setItem(RESULTS_KEY, JSON.stringify(entry));
    const first = render(InsightsPage, { search: new URLSearchParams('groups=app'), path: PATH, replaceUrl: vi.fn() });
    expect(await screen.findByText('kept')).toBeTruthy();
    first.unmount();
    render(InsightsPage, { search: new URLSearchParams(`groups=app&query=${encodeURIComponent(DEFAULT_QUERY + ' ')}`), path: PATH, replaceUrl: vi.fn() });
    expect(screen.queryByText('kept')).toBeNull();
    expect(calls(StartQueryCommand)).toHaveLength(0);
  });

  it('loads a saved query with its groups and saves a new one', async () => {
    const prompt = vi.spyOn(window, 'prompt').mockReturnValueOnce(null).mockReturnValueOnce('Mine');
    logs.on(PutQueryDefinitionCommand).resolves({ queryDefinitionId: 'd2' });
    await shown();
    await fireEvent.change(await screen.findByLabelText('Saved Queries'), { target: { value: 'd1' } });
    expect(screen.getByRole('button', { name: 'Remove web' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove db' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove app' })).toBeNull();

    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(prompt).toHaveBeenCalledWith('Enter a name for this query:');
    expect(calls(PutQueryDefinitionCommand)).toHaveLength(0);
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(status()).toBe('Query "Mine" saved successfully.'));
    expect(calls(PutQueryDefinitionCommand)).toEqual([{ name: 'Mine', queryString: 'filter @message like /ERROR/', logGroupNames: ['web', 'db'] }]);
    await waitFor(() => expect(calls(DescribeQueryDefinitionsCommand)).toHaveLength(2));
  });

  it('adds a filter line for a clicked field and offers the loaded groups not yet chosen', async () => {
    await shown();
    await fireEvent.click(await screen.findByRole('button', { name: '@logStream' }));
    const editor = document.querySelector('.insights-editor .cm-content')!;
    await waitFor(() => expect(editor.textContent).toContain('| filter @logStream = ""'));
    const select = screen.getByLabelText('Log Groups') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual(['Select log groups to add...', 'web']);
    await fireEvent.change(select, { target: { value: 'web' } });
    expect(screen.getByRole('button', { name: 'Remove web' })).toBeTruthy();
    expect((screen.getByLabelText('Log Groups') as HTMLSelectElement).value).toBe('');
  });

  it('says beside the saved queries and in the field panel that their loads failed, instead of showing none', async () => {
    logs.on(DescribeQueryDefinitionsCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'ThrottlingException' }));
    logs.on(GetLogGroupFieldsCommand).rejects(Object.assign(new Error('The specified log group does not exist.'), { name: 'ResourceNotFoundException' }));
    await shown();
    await waitFor(() => expect(screen.getByTestId('fields-error').textContent?.trim()).toBe('The fields could not be loaded: ResourceNotFoundException: The specified log group does not exist.'));
    expect(screen.queryByText('No fields found for this group.')).toBeNull();
    expect(screen.getByTestId('saved-queries-error').textContent?.trim()).toBe('The saved queries could not be loaded: ThrottlingException: Rate exceeded');
    expect(alert()).toBeUndefined();

    // The next group's answer replaces the failure.
    logs.on(GetLogGroupFieldsCommand).resolves({ logGroupFields: [{ name: 'level', percent: 42 }] });
    await fireEvent.click(screen.getByRole('button', { name: 'Remove app' }));
    await fireEvent.change(screen.getByLabelText('Log Groups'), { target: { value: 'web' } });
    expect(await screen.findByText('42% of events')).toBeTruthy();
    expect(screen.queryByTestId('fields-error')).toBeNull();
  });
});
