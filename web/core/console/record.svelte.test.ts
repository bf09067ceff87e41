import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RecordController, type RecordOptions } from './record.svelte';

type Client = { name: string };

/** A request the test answers by hand, in any order. */
interface Pending {
  client: Client;
  resolve: (value: string) => void;
  reject: (e: unknown) => void;
}

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((s) => s()));

vi.mock('../dialogs', () => ({ confirmAction: vi.fn() }));

const settle = () => new Promise((r) => setTimeout(r, 0));

function harness(options: Partial<RecordOptions<Client, string>> = {}) {
  let client = $state<Client | null>(null);
  let id = $state('a');
  const pending: Pending[] = [];
  const fetch = vi.fn((c: Client, _current: () => boolean) => new Promise<string>((resolve, reject) => pending.push({ client: c, resolve, reject })));
  let record!: RecordController<Client, string>;
  const stop = $effect.root(() => {
    record = new RecordController<Client, string>({ client: () => client, params: () => id, fetch, ...options });
  });
  stops.push(stop);
  flushSync();
  return {
    record,
    pending,
    fetch,
    stop,
    signIn(name = 'c1') {
      client = { name };
      flushSync();
    },
    open(next: string) {
      id = next;
      flushSync();
    },
    async answer(index: number, value: string) {
      pending[index].resolve(value);
      await settle();
    },
    async fail(index: number, e: unknown) {
      pending[index].reject(e);
      await settle();
    }
  };
}

describe('RecordController', () => {
  it('loads once the client exists, keeps the record over a reload, and forgets it for another parameter', async () => {
    const h = harness();
    expect(h.pending).toHaveLength(0);
    h.signIn();
    expect(h.record.loading).toBe(true);
    await h.answer(0, 'record a');
    expect([h.record.value, h.record.loading]).toEqual(['record a', false]);

    void h.record.reload();
    expect(h.record.value).toBe('record a');
    await h.answer(1, 'record a, later');
    expect(h.record.value).toBe('record a, later');

    h.open('b');
    expect([h.record.value, h.record.loading, h.pending.length]).toEqual([undefined, true, 3]);
    await h.answer(2, 'record b');
    expect(h.record.value).toBe('record b');
  });

  it('keeps the record over another parameter with keepOnChange', async () => {
    const h = harness({ keepOnChange: true });
    h.signIn();
    await h.answer(0, 'range a');
    h.open('b');
    expect([h.record.value, h.record.loading]).toEqual(['range a', true]);
    await h.fail(1, new Error('throttled'));
    expect(h.record.value).toBe('range a');
  });

  it('drops the late answer and the late failure of a request another one overtook', async () => {
    const h = harness();
    h.signIn();
    h.open('b');
    await h.answer(1, 'record b');
    await h.answer(0, 'record a');
    expect(h.record.value).toBe('record b');

    void h.record.reload();
    void h.record.reload();
    await h.answer(3, 'newest');
    await h.fail(2, new Error('late failure'));
    expect([h.record.value, h.record.error, h.record.loading]).toEqual(['newest', '', false]);
    // Each request was told whether it was still wanted: only the newest is.
    expect(h.fetch.mock.calls.map(([, current]) => current())).toEqual([false, false, false, true]);
  });

  it('shows a failure in the banner and clears it at the next load; with onError the page takes it and the banner stays', async () => {
    const h = harness();
    h.signIn();
    await h.fail(0, Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    expect([h.record.error, h.record.loading]).toEqual(['Rate exceeded', false]);
    void h.record.reload();
    expect(h.record.error).toBe('');

    const taken: unknown[] = [];
    const quiet = harness({ onError: (e) => taken.push(e) });
    quiet.signIn();
    quiet.record.error = 'an earlier failure';
    await quiet.fail(0, new Error('not shown'));
    expect([quiet.record.error, taken.length]).toEqual(['an earlier failure', 1]);
  });

  it('runs an action with its client and shows its message when it answers, the record loading again; without a client nothing runs', async () => {
    const h = harness();
    const work = vi.fn(async () => 'Updated.');
    expect(await h.record.act(work)).toBe(false);
    expect(work).not.toHaveBeenCalled();

    h.signIn();
    await h.answer(0, 'before');
    expect(await h.record.act(work)).toBe(true);
    expect(work).toHaveBeenCalledWith({ name: 'c1' });
    expect([h.pending.length, h.record.message, h.record.acting, h.record.loading]).toEqual([2, 'Updated.', false, true]);
    await h.answer(1, 'after');
    expect([h.record.value, h.record.message, h.record.busy]).toEqual(['after', 'Updated.', false]);
  });

  it('shows nothing of record a on record b: its message, its failure, its busy flag, and late answers of its actions', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, 'record a');
    await h.record.act(async () => 'Restarted a.', { reload: false });
    h.record.error = 'a failed load of a';
    const waits: ((ok: boolean) => void)[] = [];
    const late = (text: string) => () => new Promise<string>((resolve, reject) => waits.push((ok) => (ok ? resolve(text) : reject(new Error(`refused for ${text}`)))));
    const succeeding = h.record.act(late('Rebuilt a.'));
    const failing = h.record.act(late('Swapped a.'));
    await vi.waitFor(() => expect(h.record.acting).toBe(true));

    h.open('b');
    expect([h.record.message, h.record.error, h.record.acting, h.record.value]).toEqual(['', '', false, undefined]);
    await h.answer(1, 'record b');
    const onB = h.record.act(() => new Promise<string>(() => {}));
    await vi.waitFor(() => expect(h.record.acting).toBe(true));

    waits[0](true);
    waits[1](false);
    expect([await succeeding, await failing]).toEqual([false, false]);
    // b's own action still runs; a's answers neither reloaded b nor touched its line, banner or flag.
    expect([h.record.message, h.record.error, h.record.acting, h.pending.length]).toEqual(['', '', true, 2]);
    void onB;
  });

  it('voids an action still on its way when the page is gone: it answers false and reloads nothing', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, 'record a');
    let finish!: (text: string) => void;
    const deleting = h.record.act(() => new Promise<string>((resolve) => (finish = resolve)));
    const current = h.record.claim();
    h.stop();
    finish('Deleted a.');
    expect([await deleting, current(), h.pending.length]).toEqual([false, false, 1]);
  });
});
