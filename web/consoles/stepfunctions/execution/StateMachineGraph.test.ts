import type { HistoryEvent } from '@aws-sdk/client-sfn';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import StateMachineGraph from './StateMachineGraph.svelte';

beforeAll(() => {
  // The node-graph view watches its size; jsdom has nothing to report.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
});

const DEFINITION = JSON.stringify({
  StartAt: 'Fetch',
  States: {
    Fetch: { Type: 'Task', Resource: 'arn:aws:lambda:us-east-1:1:function:fetch', Next: 'Save' },
    Save: { Type: 'Pass', End: true }
  }
});

const history = (...events: Partial<HistoryEvent>[]) => events.map((e, i) => ({ id: i + 1, timestamp: new Date(0), ...e }) as HistoryEvent);
const FETCH_DONE = history(
  { type: 'TaskStateEntered', stateEnteredEventDetails: { name: 'Fetch', input: '{"a":1}' } },
  { type: 'TaskStateExited', stateExitedEventDetails: { name: 'Fetch', output: '{"b":2}' } },
  { type: 'PassStateEntered', stateEnteredEventDetails: { name: 'Save', input: '{"b":2}' } }
);

const node = (id: string) => document.querySelector<HTMLElement>(`.svelte-flow__node[data-id="${id}"]`);
const statusOf = (id: string) => node(id)?.querySelector('[data-status]')?.getAttribute('data-status');

describe('the execution graph', () => {
  it('draws each state at its place, in its status from the events', async () => {
    render(StateMachineGraph, { definition: DEFINITION, historyEvents: FETCH_DONE });
    await waitFor(() => expect(node('Save')).toBeTruthy());
    expect(node('Fetch')?.style.transform).toBe('translate(0px, 0px)');
    expect(node('Save')?.style.transform).toBe('translate(0px, 100px)');
    expect([statusOf('Fetch'), statusOf('Save')]).toEqual(['SUCCEEDED', 'RUNNING']);
    expect(node('Fetch')?.textContent).toContain('✅');
    expect(node('Save')?.querySelector('.animate-spin')?.textContent).toBe('🔄');
    expect(node('Fetch')?.querySelector('[title="Fetch"]')?.textContent).toBe('Fetch');
  });

  it('recolours the states when the events change, and dims them all without events', async () => {
    const view = render(StateMachineGraph, { definition: DEFINITION, historyEvents: [] });
    await waitFor(() => expect(node('Fetch')).toBeTruthy());
    expect([statusOf('Fetch'), statusOf('Save')]).toEqual(['PENDING', 'PENDING']);
    expect(node('Fetch')?.querySelector('[data-status]')?.className).toContain('opacity-60');
    await view.rerender({ historyEvents: [...FETCH_DONE, ...history({ id: 9, type: 'ExecutionFailed' })] });
    await waitFor(() => expect(statusOf('Save')).toBe('FAILED'));
    expect(node('Save')?.textContent).toContain('❌');
  });

  it('gives each node one shadow: the running one its blue glow', async () => {
    const failedAttempt = history({ id: 4, type: 'TaskFailed' }).map((e) => ({ ...e, previousEventId: 1 }));
    render(StateMachineGraph, { definition: DEFINITION, historyEvents: [...FETCH_DONE, ...failedAttempt] });
    await waitFor(() => expect(node('Save')).toBeTruthy());
    const shadows = (id: string) => [...node(id)!.querySelector('[data-status]')!.classList].filter((c) => c.startsWith('shadow'));
    // A failure of another state's attempt leaves the running state running.
    expect([statusOf('Fetch'), statusOf('Save')]).toEqual(['SUCCEEDED', 'RUNNING']);
    expect(shadows('Save')).toEqual(['shadow-[0_0_15px_rgba(59,130,246,0.5)]']);
    expect(shadows('Fetch')).toEqual(['shadow-md']);
  });

  it('draws nothing but the view for a definition that is not JSON', async () => {
    render(StateMachineGraph, { definition: 'not json' });
    await waitFor(() => expect(screen.getByTestId('state-machine-graph').querySelector('.svelte-flow')).toBeTruthy());
    expect(document.querySelectorAll('.svelte-flow__node')).toHaveLength(0);
    expect(document.querySelector('.svelte-flow__controls')).toBeTruthy();
  });

  it('hands a clicked state to the page with what the events say of it now', async () => {
    const onNodeSelect = vi.fn();
    render(StateMachineGraph, { definition: DEFINITION, historyEvents: FETCH_DONE, onNodeSelect });
    await waitFor(() => expect(node('Fetch')).toBeTruthy());
    await fireEvent.click(screen.getByText('Fetch'));
    expect(onNodeSelect).toHaveBeenLastCalledWith('Fetch', { status: 'SUCCEEDED', input: '{"a":1}', output: '{"b":2}' }, JSON.parse(DEFINITION).States.Fetch);
    await fireEvent.click(screen.getByText('Pass'));
    expect(onNodeSelect).toHaveBeenLastCalledWith('Save', { status: 'RUNNING', input: '{"b":2}', output: null }, { Type: 'Pass', End: true });
  });

  it('hands a state the events do not know with no information', async () => {
    const onNodeSelect = vi.fn();
    render(StateMachineGraph, { definition: DEFINITION, onNodeSelect });
    await waitFor(() => expect(node('Save')).toBeTruthy());
    await fireEvent.click(screen.getByText('Save'));
    expect(onNodeSelect).toHaveBeenCalledWith('Save', null, { Type: 'Pass', End: true });
  });
});
