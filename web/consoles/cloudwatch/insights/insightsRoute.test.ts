// The Insights route as the router sees it: the inputs written into the address
// are the router's URL, so the page built anew (Refresh, a sign-in) reads them back.
import {
  CloudWatchLogsClient,
  DescribeLogGroupsCommand,
  DescribeQueryDefinitionsCommand,
  GetLogGroupFieldsCommand
} from '@aws-sdk/client-cloudwatch-logs';
import { EditorView } from '@codemirror/view';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { page, resetPage, visited } from '$lib/testing/appState.svelte';
import InsightsRoute from './+page.svelte';

vi.mock('$app/state', () => import('$lib/testing/appState.svelte'));
// The router answers a navigation later, never inside the effect that asks for
// it, and moves the web view's address with its own, as the real one does.
vi.mock('$app/navigation', async () => {
  const router = await import('$lib/testing/appState.svelte');
  const goto = async (target: string) => {
    await Promise.resolve();
    history.replaceState(history.state, '', target);
    return router.goto(target);
  };
  // Shallow routing: the address changes, the router's URL does not.
  const replaceState = (target: string, state: unknown) => history.replaceState(state, '', target);
  return { ...router, goto, replaceState };
});

const logs = mockClient(CloudWatchLogsClient);

beforeAll(() => loadClientsForTests('cwLogs'), 60000);

beforeEach(() => {
  logs.reset();
  resetPage('/cloudwatch/insights');
  logs.on(DescribeLogGroupsCommand).resolves({ logGroups: [{ logGroupName: 'app' }, { logGroupName: 'web' }] });
  logs.on(DescribeQueryDefinitionsCommand).resolves({ queryDefinitions: [] });
  logs.on(GetLogGroupFieldsCommand).resolves({ logGroupFields: [] });
  signInForTests();
});

describe('the Logs Insights route', () => {
  it('writes its inputs through the router, and a page built anew reads them back', async () => {
    const first = render(InsightsRoute);
    const groups = () => screen.getByRole('combobox', { name: 'Log Groups' });
    await waitFor(() => expect(within(groups()).queryByRole('option', { name: 'web' })).not.toBeNull());
    await fireEvent.change(groups(), { target: { value: 'web' } });
    await fireEvent.change(screen.getByRole('combobox', { name: 'Time Range' }), { target: { value: '10800' } });
    const view = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
    vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'fields @message | limit 5' } });
    flushSync();
    await waitFor(() => expect(page.url.search).toBe('?groups=web&query=fields+%40message+%7C+limit+5&timeRange=10800'));
    // One navigation per change, none once the address is the inputs' own.
    expect(new Set(visited).size).toBe(visited.length);

    first.unmount();
    render(InsightsRoute);
    expect(await screen.findByRole('button', { name: 'Remove web' })).toBeTruthy();
    expect((screen.getByRole('combobox', { name: 'Time Range' }) as HTMLSelectElement).value).toBe('10800');
    const again = EditorView.findFromDOM(document.querySelector('.cm-editor') as HTMLElement)!;
    expect(again.state.doc.toString()).toBe('fields @message | limit 5');
  });
});
