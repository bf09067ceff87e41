import { describe, expect, it } from 'vitest';
import { fifoMessageIds, fifoName } from './fifo';

describe('FIFO names and message ids', () => {
  it.each([
    ['orders', true, 'orders.fifo'],
    ['orders.fifo', true, 'orders.fifo'],
    ['orders.fifo', false, 'orders.fifo'],
    ['orders', false, 'orders']
  ])('creates %s (FIFO %s) as %s', (name, fifo, created) => {
    expect(fifoName(name, fifo)).toBe(created);
  });

  it('puts every message into the group "default" with a fresh deduplication id', () => {
    let n = 0;
    const next = () => `id-${++n}`;
    expect([fifoMessageIds(next), fifoMessageIds(next)]).toEqual([
      { MessageGroupId: 'default', MessageDeduplicationId: 'id-1' },
      { MessageGroupId: 'default', MessageDeduplicationId: 'id-2' }
    ]);
    expect(fifoMessageIds().MessageDeduplicationId).toMatch(/^[0-9a-f-]{36}$/);
  });
});
