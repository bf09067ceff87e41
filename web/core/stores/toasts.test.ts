import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStore } from './toasts.svelte';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('ToastStore', () => {
  it('removes a toast after its duration, 3000 ms by default', () => {
    const s = new ToastStore();
    s.success('a');
    s.error('b', 5000);
    expect(s.activeToasts.map((t) => [t.message, t.type, t.duration])).toEqual([
      ['a', 'success', 3000],
      ['b', 'error', 5000]
    ]);
    vi.advanceTimersByTime(3000);
    expect(s.activeToasts.map((t) => t.message)).toEqual(['b']);
    vi.advanceTimersByTime(2000);
    expect(s.activeToasts).toEqual([]);
  });

  it.each([0, -1])('keeps a toast with duration %i until removed', (duration) => {
    const s = new ToastStore();
    const id = s.info('stays', duration);
    vi.advanceTimersByTime(60_000);
    expect(s.activeToasts).toHaveLength(1);
    s.remove(id);
    expect(s.activeToasts).toEqual([]);
  });

  it('keeps two toasts of the same message apart', () => {
    const s = new ToastStore();
    const first = s.show('same');
    const second = s.show('same');
    expect(first).not.toBe(second);
    s.remove(first);
    expect(s.activeToasts.map((t) => t.id)).toEqual([second]);
    vi.advanceTimersByTime(3000); // the first timer fires on a toast already gone
    expect(s.activeToasts).toEqual([]);
  });
});
