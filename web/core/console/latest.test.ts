import { describe, expect, it } from 'vitest';
import { LatestRequest, ResourceScope } from './latest';

describe('LatestRequest', () => {
  it('keeps only the newest request current, also after a drop', () => {
    const latest = new LatestRequest();
    const first = latest.start();
    expect(first()).toBe(true);
    const second = latest.start();
    expect([first(), second()]).toEqual([false, true]);
    latest.drop();
    expect(second()).toBe(false);
    expect(latest.start()()).toBe(true);
  });
});

describe('ResourceScope', () => {
  it('keeps every claim of the resource shown current until the page moves on', () => {
    const scope = new ResourceScope();
    const action = scope.claim();
    const another = scope.claim();
    expect([action(), another()]).toEqual([true, true]);
    scope.move();
    expect([action(), another(), scope.claim()()]).toEqual([false, false, true]);
  });
});
