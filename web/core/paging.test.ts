import { describe, expect, it } from 'vitest';
import { popToken, pushToken, type PageToken } from './paging';

// A list page as the contract has it: a service with pages a -> b -> c.
function pager(fail: Set<string> = new Set()) {
  const next: Record<string, string | undefined> = { first: 't1', t1: 't2', t2: undefined };
  const state = { stack: [] as PageToken[], nextToken: undefined as string | undefined, shown: '', error: '' };
  const load = (token?: string) => {
    const key = token ?? 'first';
    if (fail.has(key)) {
      state.error = 'boom';
      return;
    }
    state.error = '';
    state.shown = key;
    state.nextToken = next[key];
  };
  return {
    state,
    fresh: () => { state.stack.length = 0; load(); },
    next: () => { pushToken(state.stack, state.nextToken); load(state.nextToken); },
    prev: () => load(popToken(state.stack) as string | undefined),
    get hasPrev() { return state.stack.length > 0; },
    get hasNext() { return state.nextToken !== undefined; },
    fail
  };
}

describe('token paging', () => {
  it('next, next, previous, previous returns to the first page', () => {
    const p = pager();
    p.fresh();
    expect([p.state.shown, p.hasPrev, p.hasNext]).toEqual(['first', false, true]);
    p.next();
    p.next();
    expect([p.state.shown, p.state.stack, p.hasNext]).toEqual(['t2', ['t1', 't2'], false]);
    p.prev();
    expect([p.state.shown, p.hasPrev]).toEqual(['t1', true]);
    p.prev();
    expect([p.state.shown, p.hasPrev, p.hasNext]).toEqual(['first', false, true]);
  });

  it('a failed next keeps the page before; next again does not push twice', () => {
    const p = pager(new Set(['t1']));
    p.fresh();
    p.next();
    expect([p.state.shown, p.state.error, p.state.stack]).toEqual(['first', 'boom', ['t1']]);
    p.next();
    expect(p.state.stack).toEqual(['t1']);
    p.fail.clear();
    p.prev();
    expect([p.state.shown, p.state.error, p.hasPrev]).toEqual(['first', '', false]);
  });

  it('compares structured tokens by their JSON', () => {
    const stack: PageToken[] = [];
    pushToken(stack, { pk: { S: 'a' } });
    pushToken(stack, { pk: { S: 'a' } });
    pushToken(stack, undefined);
    pushToken(stack, { pk: { S: 'b' } });
    expect(stack).toEqual([{ pk: { S: 'a' } }, { pk: { S: 'b' } }]);
    expect(popToken(stack)).toEqual({ pk: { S: 'a' } });
    expect(popToken(stack)).toBeUndefined();
    expect(popToken(stack)).toBeUndefined();
  });
});
