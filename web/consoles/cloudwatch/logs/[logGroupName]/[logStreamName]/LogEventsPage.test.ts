import { CloudWatchLogsClient, FilterLogEventsCommand, GetLogEventsCommand } from '@aws-sdk/client-cloudwatch-logs';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import LogEventsPage from './LogEventsPage.svelte';

const logs = mockClient(CloudWatchLogsClient);
const T1 = Date.UTC(2024, 4, 1, 13, 45, 7, 123);
const T2 = T1 + 1000;
const PATH = '/cloudwatch/logs/app/s1';
// JSON messages are shown indented.
const PRETTY = '{\n  "level": "info"\n}';

const gets = () => logs.commandCalls(GetLogEventsCommand).map((c) => c.args[0].input);
const filters = () => logs.commandCalls(FilterLogEventsCommand).map((c) => c.args[0].input);
const messages = () => screen.queryAllByTestId('log-event').map((e) => e.querySelector('pre')?.textContent);
const times = () => screen.queryAllByTestId('event-time').map((e) => e.textContent);
const info = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;

async function shown(time: string | null = null) {
  const view = render(LogEventsPage, { group: 'app', stream: 's1', time, path: PATH });
  await waitFor(() => expect(gets().length + filters().length).toBe(1));
  await waitFor(() => expect(screen.queryByText(/Loading events/)).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('cwLogs'), 60000);

beforeEach(() => {
  logs.reset();
  logs.on(GetLogEventsCommand).resolves({
    events: [{ timestamp: T1, message: 'first' }, { timestamp: T2, message: '{"level":"info"}' }],
    nextForwardToken: 'f1',
    nextBackwardToken: 'b1'
  });
  signInForTests();
});

describe('the log events page', () => {
  it('shows the newest events without a time, and names group and stream in the trail', async () => {
    await shown();
    expect(gets()).toEqual([{ logGroupName: 'app', logStreamName: 's1', limit: 100 }]);
    expect(messages()).toEqual(['first', PRETTY]);
    expect(times()).toEqual([new Date(T1).toLocaleString(), new Date(T2).toLocaleString()]);
    expect(breadcrumbStore.resources).toEqual([
      { name: 'app', href: '/cloudwatch/logs/app', path: PATH },
      { name: 's1', path: PATH }
    ]);
  });

  it('names a group and a stream holding "%" and "." in the trail as they are', async () => {
    render(LogEventsPage, { group: '..', stream: 'st 50%41 #', time: null, path: '/cloudwatch/logs/-/st%2050%2541%20%23?group=..' });
    await waitFor(() => expect(gets()).toEqual([{ logGroupName: '..', logStreamName: 'st 50%41 #', limit: 100 }]));
    expect(breadcrumbStore.resources.map((r) => [r.name, r.href])).toEqual([
      ['..', '/cloudwatch/logs/-?group=..'],
      ['st 50%41 #', undefined]
    ]);
  });

  it.each([
    ['a millisecond instant', String(T1), { startFromHead: true, startTime: T1 }],
    ['zero', '0', {}],
    ['text that is no number', 'soon', {}]
  ])('reads from the "time" parameter when it is %s', async (_name, time, extra) => {
    await shown(time);
    expect(gets()).toEqual([{ logGroupName: 'app', logStreamName: 's1', limit: 100, ...extra }]);
  });

  it('switches every time to UTC at once without loading', async () => {
    await shown();
    await fireEvent.click(screen.getByTitle('Toggle timezone'));
    expect(times()).toEqual(['2024-05-01 13:45:07.123 UTC', '2024-05-01 13:45:08.123 UTC']);
    expect(screen.getByTitle('Toggle timezone').textContent).toBe('UTC');
    expect(gets()).toHaveLength(1);
  });

  it('loads older events before the list and keeps newer ones at the end', async () => {
    logs.on(GetLogEventsCommand, { nextToken: 'b1' }).resolves({ events: [{ timestamp: T1 - 5000, message: 'older' }], nextForwardToken: 'f0', nextBackwardToken: 'b0' });
    logs.on(GetLogEventsCommand, { nextToken: 'f1' }).resolves({ events: [], nextForwardToken: 'f1', nextBackwardToken: 'b9' });
    await shown();
    await fireEvent.click(button('↑ Load older events'));
    await waitFor(() => expect(messages()).toEqual(['older', 'first', PRETTY]));
    expect(gets()[1]).toEqual({ logGroupName: 'app', logStreamName: 's1', limit: 100, nextToken: 'b1' });

    logs.on(GetLogEventsCommand, { nextToken: 'f0' }).resolves({ events: [], nextForwardToken: 'f0' });
    await fireEvent.click(button('Load newer events ↓'));
    await waitFor(() => expect(info()).toBe('No newer log events found.'));
    expect(gets()[2].nextToken).toBe('f0');
    expect(messages()).toHaveLength(3);
    // The tokens stayed: older events are asked with the last backward token.
    logs.on(GetLogEventsCommand, { nextToken: 'b0' }).resolves({ events: [] });
    await fireEvent.click(button('↑ Load older events'));
    await waitFor(() => expect(info()).toBe('No older log events found.'));
    expect(gets()[3].nextToken).toBe('b0');
  });

  it('filters through FilterLogEvents with the trimmed pattern and shows when nothing matches', async () => {
    logs.on(FilterLogEventsCommand).resolves({ events: [] });
    await shown();
    await fireEvent.input(screen.getByPlaceholderText('Filter pattern...'), { target: { value: '  ERROR ' } });
    expect(filters()).toHaveLength(0);
    await fireEvent.keyDown(screen.getByPlaceholderText('Filter pattern...'), { key: 'Enter' });
    await waitFor(() => expect(info()).toBe('No more matching events found.'));
    expect(filters()).toEqual([{ logGroupName: 'app', logStreamNames: ['s1'], limit: 100, filterPattern: 'ERROR' }]);
    expect(screen.getByText('No events found.')).toBeTruthy();

    logs.on(FilterLogEventsCommand).resolves({ events: [{ timestamp: T1, message: 'ERROR x' }], nextToken: 'n1' });
    await fireEvent.click(button('Filter'));
    await waitFor(() => expect(messages()).toEqual(['ERROR x']));
    expect(button('↑ Load older events').disabled).toBe(true);
    expect(button('Load newer events ↓').disabled).toBe(false);

    await fireEvent.click(button('Clear'));
    await waitFor(() => expect(messages()).toEqual(['first', PRETTY]));
    expect((screen.getByPlaceholderText('Filter pattern...') as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
  });

  it('keeps the answer of the latest load when an earlier one ends after it', async () => {
    let slow!: () => void;
    logs.on(GetLogEventsCommand).callsFake(
      () => new Promise((r) => (slow = () => r({ events: [{ timestamp: T1, message: 'stale' }], nextForwardToken: 'x' })))
    );
    render(LogEventsPage, { group: 'app', stream: 's1', time: null, path: PATH });
    await waitFor(() => expect(gets()).toHaveLength(1));
    logs.on(FilterLogEventsCommand).resolves({ events: [{ timestamp: T2, message: 'fresh' }] });
    await fireEvent.input(screen.getByPlaceholderText('Filter pattern...'), { target: { value: 'fresh' } });
    await fireEvent.click(button('Filter'));
    await waitFor(() => expect(messages()).toEqual(['fresh']));
    slow();
    await new Promise((r) => setTimeout(r, 20));
    expect(messages()).toEqual(['fresh']);
  });

  it('shows the service\'s error as text and keeps the events', async () => {
    await shown();
    logs.on(GetLogEventsCommand, { nextToken: 'f1' }).rejects(Object.assign(new Error('Rate exceeded'), { name: 'ThrottlingException' }));
    await fireEvent.click(button('Load newer events ↓'));
    await waitFor(() => expect(alert()).toBe('ThrottlingException: Rate exceeded'));
    expect(messages()).toHaveLength(2);
    expect(button('Load newer events ↓').disabled).toBe(false);
  });

  it('loads again when the stream changes', async () => {
    const view = await shown();
    await view.rerender({ group: 'app', stream: 's2', time: null, path: '/cloudwatch/logs/app/s2' });
    await waitFor(() => expect(gets()).toHaveLength(2));
    expect(gets()[1].logStreamName).toBe('s2');
  });
});
