import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ActionScope } from './scope.svelte';

vi.mock('../dialogs', () => ({ confirmAction: vi.fn(async () => true) }));

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((s) => s()));

function harness() {
  let id = $state('env-a');
  let scope!: ActionScope;
  const stop = $effect.root(() => void (scope = new ActionScope(() => id)));
  stops.push(stop);
  flushSync();
  return {
    scope,
    stop,
    open(next: string) {
      id = next;
      flushSync();
    }
  };
}

describe('ActionScope', () => {
  it('keeps the results and the busy flag of the resource shown; another resource starts with none, and late answers for the first change nothing', async () => {
    const h = harness();
    expect(await h.scope.run(async () => 'App server restart initiated successfully.', { confirm: 'Restart?' })).toBe(true);
    expect(h.scope.message).toBe('App server restart initiated successfully.');

    let finish!: (text: string) => void;
    let refuse!: (e: Error) => void;
    const reload = vi.fn();
    const running = h.scope.run(() => new Promise<string>((resolve) => (finish = resolve)), { reload });
    const failing = h.scope.run(() => new Promise<string>((_r, reject) => (refuse = reject)));
    expect(h.scope.acting).toBe(true);
    const current = h.scope.claim();

    h.open('env-b');
    expect([h.scope.message, h.scope.error, h.scope.acting, current()]).toEqual(['', '', false, false]);
    finish('Rebuild initiated for env-a.');
    refuse(new Error('env-a is not ready'));
    expect([await running, await failing]).toEqual([false, false]);
    expect([h.scope.message, h.scope.error, h.scope.acting, reload.mock.calls.length]).toEqual(['', '', false, 0]);

    // The same resource again (compared by value) is no move.
    h.scope.message = 'kept';
    h.open('env-b');
    expect(h.scope.message).toBe('kept');
  });

  it('voids what is still on its way when the page is gone', async () => {
    const h = harness();
    let finish!: (text: string) => void;
    const reload = vi.fn();
    const running = h.scope.run(() => new Promise<string>((resolve) => (finish = resolve)), { reload });
    const current = h.scope.claim();
    h.stop();
    finish('Rebuild initiated.');
    expect([await running, current(), reload.mock.calls.length]).toEqual([false, false, 0]);
  });
});
