import { flushSync } from 'svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ListController, type ListOptions, type ListPage } from './list.svelte';

type Client = { name: string };

/** A request the test answers by hand, in any order. */
interface Pending {
  token: string | undefined;
  resolve: (page: ListPage<string> | string[]) => void;
  reject: (e: unknown) => void;
  show: (rows: string[]) => void;
}

function harness(options: Partial<ListOptions<Client, string, string>> = {}) {
  let client = $state<Client | null>(null);
  const pending: Pending[] = [];
  const fetch = vi.fn(
    (_c: Client, token: string | undefined, show: (rows: string[]) => void) =>
      new Promise<ListPage<string> | string[]>((resolve, reject) => pending.push({ token, resolve, reject, show }))
  );
  let list!: ListController<Client, string>;
  const stop = $effect.root(() => {
    list = new ListController<Client, string>({ client: () => client, fetch, ...options });
  });
  flushSync();
  stops.push(stop);
  return {
    list,
    fetch,
    pending,
    signIn(name = 'c1') {
      client = { name };
      flushSync();
    },
    /** Answers the request at `index` and lets its promise chain settle. */
    async answer(index: number, page: ListPage<string> | string[]) {
      pending[index].resolve(page);
      await new Promise((r) => setTimeout(r, 0));
    },
    async fail(index: number, e: unknown) {
      pending[index].reject(e);
      await new Promise((r) => setTimeout(r, 0));
    }
  };
}

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((s) => s()));

vi.mock('../dialogs', () => ({ confirmAction: vi.fn() }));
import { confirmAction } from '../dialogs';

describe('ListController paging', () => {
  it('loads once the client exists and walks Next, Next, Previous, Previous back to the first page', async () => {
    const h = harness();
    expect(h.fetch).not.toHaveBeenCalled();
    h.signIn();
    expect(h.pending.map((p) => p.token)).toEqual([undefined]);
    expect(h.list.loading).toBe(true);
    await h.answer(0, { rows: ['a'], next: 't2' });
    expect([h.list.rows, h.list.hasNext, h.list.hasPrev, h.list.loading]).toEqual([['a'], true, false, false]);

    void h.list.next();
    await h.answer(1, { rows: ['b'], next: 't3' });
    void h.list.next();
    await h.answer(2, { rows: ['c'] });
    expect([h.list.rows, h.list.hasNext, h.list.pageNumber]).toEqual([['c'], false, 3]);

    void h.list.previous();
    await h.answer(3, { rows: ['b'], next: 't3' });
    void h.list.previous();
    await h.answer(4, { rows: ['a'], next: 't2' });
    expect(h.pending.map((p) => p.token)).toEqual([undefined, 't2', 't3', 't2', undefined]);
    expect([h.list.rows, h.list.hasPrev]).toEqual([['a'], false]);
  });

  it('keeps the rows of the page before over a failed Next, and a second Next asks for the same token once', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, { rows: ['a'], next: 't2' });
    void h.list.next();
    await h.fail(1, Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    expect([h.list.rows, h.list.error, h.list.loading, h.list.hasPrev]).toEqual([['a'], 'Rate exceeded', false, true]);

    void h.list.next();
    await h.answer(2, { rows: ['b'] });
    expect(h.list.error).toBe('');
    void h.list.previous();
    expect(h.pending.map((p) => p.token)).toEqual([undefined, 't2', 't2', undefined]);
    await h.answer(3, { rows: ['a'], next: 't2' });
    expect(h.list.hasPrev).toBe(false);
  });

  it('takes an unpaged answer (rows alone) and treats an empty token as none', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, ['x', 'y']);
    expect([h.list.rows, h.list.hasNext]).toEqual([['x', 'y'], false]);
    void h.list.reload();
    await h.answer(1, { rows: [], next: '' });
    expect(h.list.hasNext).toBe(false);
  });
});

describe('ListController stale answers', () => {
  it('shows one copy when a reload overtakes a load that streams its rows', async () => {
    const h = harness();
    h.signIn();
    void h.list.reload();
    // The first, overtaken load streams and finishes last: nothing of it shows.
    h.pending[1].show(['q1']);
    await h.answer(1, ['q1', 'q2']);
    h.pending[0].show(['q1']);
    await h.answer(0, ['q1', 'q2']);
    expect(h.list.rows).toEqual(['q1', 'q2']);
    expect(h.list.loading).toBe(false);
  });

  it('drops the late answer and the late failure of an older request', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, { rows: ['a'], next: 't2' });
    void h.list.next();
    void h.list.reload();
    await h.answer(2, { rows: ['fresh'], next: 't2' });
    await h.answer(1, { rows: ['old page two'] });
    expect([h.list.rows, h.list.hasPrev, h.list.hasNext]).toEqual([['fresh'], false, true]);

    void h.list.reload();
    void h.list.reload();
    await h.answer(4, ['newest']);
    await h.fail(3, new Error('late failure'));
    expect([h.list.rows, h.list.error, h.list.loading]).toEqual([['newest'], '', false]);
  });

  it('starts afresh when the client or a parameter changes', async () => {
    let prefix = $state('a/');
    const h = harness({ params: () => ({ prefix }) });
    h.signIn('c1');
    await h.answer(0, { rows: ['a'], next: 't2' });
    void h.list.next();
    await h.answer(1, { rows: ['b'] });
    prefix = 'b/';
    flushSync();
    h.signIn('c2');
    expect(h.pending.map((p) => p.token)).toEqual([undefined, 't2', undefined, undefined]);
    expect(h.list.hasPrev).toBe(false);
    prefix = 'b/';
    flushSync();
    expect(h.pending).toHaveLength(4);
  });
});

describe('ListController actions', () => {
  it('shows the message as soon as the action answers, then reloads without clearing it; Cancel sends nothing', async () => {
    const h = harness();
    h.signIn();
    await h.answer(0, ['a', 'b']);
    const work = vi.fn(async () => 'Thing deleted.');

    vi.mocked(confirmAction).mockResolvedValueOnce(false);
    expect(await h.list.act(work, { confirm: 'Delete this thing?' })).toBe(false);
    expect([work.mock.calls.length, h.pending.length, h.list.message]).toEqual([0, 1, '']);

    vi.mocked(confirmAction).mockResolvedValueOnce(true);
    // The action answers before its reload does: a dialog waiting for it closes at once.
    expect(await h.list.act(work, { confirm: 'Delete this thing?' })).toBe(true);
    expect(work).toHaveBeenCalledWith({ name: 'c1' });
    expect([h.pending.length, h.list.loading, h.list.message, h.list.acting]).toEqual([2, true, 'Thing deleted.', false]);
    await h.answer(1, ['b']);
    expect([h.list.rows, h.list.message]).toEqual([['b'], 'Thing deleted.']);

    // A load of the page's own (a Run, a Next) clears the line again.
    void h.list.reload();
    expect(h.list.message).toBe('');
  });

  it('clears both banners as an action starts by default; keepMessage keeps the line over a failure, keepBanners both', async () => {
    const failure = () => Promise.reject(Object.assign(new Error('Not allowed'), { name: 'AccessDenied' }));
    const cases: [string, object, string, string][] = [
      ['default', {}, 'Not allowed', ''],
      ['keepMessage', { keepMessage: true }, 'Not allowed', 'Volume vol-1 deleted.'],
      ['keepBanners', { keepBanners: true }, 'Not allowed', 'Volume vol-1 deleted.']
    ];
    for (const [name, options, error, message] of cases) {
      const h = harness();
      h.signIn();
      await h.answer(0, ['a']);
      h.list.error = 'an earlier failure';
      h.list.message = 'Volume vol-1 deleted.';
      let during: string[] = [];
      const ok = await h.list.act(() => {
        during = [h.list.error, h.list.message];
        return failure();
      }, options);
      expect([name, ok, h.list.error, h.list.message, h.pending.length]).toEqual([name, false, error, message, 1]);
      const kept = name === 'default' ? ['', ''] : name === 'keepMessage' ? ['', 'Volume vol-1 deleted.'] : ['an earlier failure', 'Volume vol-1 deleted.'];
      expect([name, ...during]).toEqual([name, ...kept]);
    }
  });

  it('forgets the banners and the busy flag of another parameter, and a late answer of its action changes nothing', async () => {
    let prefix = $state('a/');
    const h = harness({ params: () => prefix });
    h.signIn();
    await h.answer(0, ['a']);
    let finish!: (text: string) => void;
    const done = h.list.act(() => new Promise<string>((resolve) => (finish = resolve)));
    await vi.waitFor(() => expect(h.list.acting).toBe(true));
    h.list.error = 'a failure under a/';

    prefix = 'b/';
    flushSync();
    expect([h.list.error, h.list.message, h.list.acting, h.list.busy, h.pending.length]).toEqual(['', '', false, true, 2]);
    await h.answer(1, ['b']);

    finish('Uploaded into a/.');
    expect(await done).toBe(false);
    expect([h.list.message, h.list.acting, h.pending.length, h.list.rows]).toEqual(['', false, 2, ['b']]);
  });
});

describe('ListController options', () => {
  it('tells onPage of the answers it shows, never of an overtaken one, and may set the line from there', async () => {
    const told: [string[], string | undefined][] = [];
    let list!: ListController<Client, string>;
    const h = harness({
      onPage: (page, token) => {
        told.push([page.rows, token]);
        if (page.rows.length === 0) list.message = 'Nothing here.';
      }
    });
    list = h.list;
    h.signIn();
    void h.list.reload();
    await h.answer(1, []);
    await h.answer(0, ['late']);
    expect(told).toEqual([[[], undefined]]);
    expect([h.list.rows, h.list.message]).toEqual([[], 'Nothing here.']);
  });

  it('empties the rows at a fresh load with clearOnReload, and always for another parameter', async () => {
    let prefix = $state('a/');
    const kept = harness({ params: () => prefix });
    kept.signIn();
    await kept.answer(0, ['a']);
    void kept.list.reload();
    expect(kept.list.rows).toEqual(['a']);
    prefix = 'b/';
    flushSync();
    expect(kept.list.rows).toEqual([]);

    const cleared = harness({ clearOnReload: true });
    cleared.signIn();
    await cleared.answer(0, ['a']);
    void cleared.list.reload();
    expect(cleared.list.rows).toEqual([]);
  });

  it('reloads the page\'s own way after an action when given a function; a line that reload sets when it answers wins', async () => {
    let list!: ListController<Client, string>;
    const h = harness({ onPage: (page) => void (page.rows.length === 0 && (list.message = 'Scan completed. No results found.')) });
    list = h.list;
    h.signIn();
    await h.answer(0, ['a']);
    const reload = vi.fn(() => h.list.reload());
    expect(await h.list.act(() => 'Successfully deleted item.', { reload })).toBe(true);
    expect([reload.mock.calls.length, h.list.message]).toEqual([1, 'Successfully deleted item.']);
    await h.answer(1, []);
    expect(h.list.message).toBe('Scan completed. No results found.');

    // A reload of the page's own that fails shows its failure.
    expect(await h.list.act(() => 'Done.', { reload: () => Promise.reject(new Error('reload refused')) })).toBe(true);
    await vi.waitFor(() => expect(h.list.error).toBe('reload refused'));
    expect(h.list.message).toBe('Done.');
  });
});

