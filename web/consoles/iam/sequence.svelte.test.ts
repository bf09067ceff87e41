import { flushSync } from 'svelte';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadClientsForTests } from '$lib/console/testing';
import { SequentialLoad } from './sequence.svelte';

vi.mock('$lib/dialogs', () => ({ confirmAction: vi.fn() }));

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((s) => s()));
beforeAll(() => loadClientsForTests('iam'), 60000);

const settle = () => new Promise((r) => setTimeout(r, 0));

/** A page's load over one entity name the test changes, and saves it answers by hand. */
function harness() {
  let name = $state('alice');
  const loads: string[] = [];
  let load!: SequentialLoad;
  stops.push(
    $effect.root(() => {
      load = new SequentialLoad({ name: () => name, steps: (_iam, n) => [async () => void loads.push(n)] });
    })
  );
  flushSync();
  const save = () => {
    let answer!: (text: string) => void;
    let refuse!: (e: unknown) => void;
    const done = load.act(() => new Promise<string>((resolve, reject) => ((answer = resolve), (refuse = reject))));
    return { done, answer: (text: string) => answer(text), refuse: (e: unknown) => refuse(e) };
  };
  return {
    load,
    loads,
    save,
    open(next: string) {
      name = next;
      flushSync();
    }
  };
}

describe('SequentialLoad', () => {
  it("keeps a save's message, failure and busy flag with the entity it was started for", async () => {
    const h = harness();
    await settle();
    expect(h.loads).toEqual(['alice']);

    // A save answered for alice shows on alice's page, then goes with it.
    const first = h.save();
    expect(h.load.acting).toBe(true);
    first.answer('Saved alice.');
    expect(await first.done).toBe(true);
    expect(h.load.message).toBe('Saved alice.');
    await settle();
    h.open('bob');
    expect([h.load.message, h.load.error]).toEqual(['', '']);
    await settle();
    expect(h.loads).toEqual(['alice', 'alice', 'bob']);

    // A save still running for bob when the page shows carol changes nothing there.
    const late = h.save();
    h.open('carol');
    expect(h.load.acting).toBe(false);
    await settle();
    const carolSave = h.save();
    expect(h.load.acting).toBe(true);
    late.answer('Saved bob.');
    expect(await late.done).toBe(false);
    expect([h.load.message, h.load.acting]).toEqual(['', true]);
    carolSave.refuse(new Error('AccessDenied for carol'));
    expect(await carolSave.done).toBe(false);
    expect([h.load.error, h.load.acting]).toEqual(['AccessDenied for carol', false]);

    // Nor does a failure for carol arriving on dave's page.
    const failing = h.save();
    h.open('dave');
    failing.refuse(new Error('AccessDenied for carol'));
    expect(await failing.done).toBe(false);
    expect([h.load.error, h.load.message, h.load.acting]).toEqual(['', '', false]);
    await settle();
    // No reload followed the voided saves: each name loaded once when shown.
    expect(h.loads).toEqual(['alice', 'alice', 'bob', 'carol', 'dave']);
  });
});
