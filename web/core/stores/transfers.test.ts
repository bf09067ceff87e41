import { describe, expect, it } from 'vitest';
import { percentOf, TransferStore } from './transfers.svelte';

describe('TransferStore', () => {
  it('keeps each transfer apart: its own bytes, total, cancel and end', () => {
    const s = new TransferStore();
    const a = s.start('download', 'a.bin', 100);
    const b = s.start('upload', 'b.bin');
    a.progress(40);
    b.progress(5, 50);
    expect(s.list.map((t) => [t.name, t.kind, t.bytes, t.total])).toEqual([
      ['a.bin', 'download', 40, 100],
      ['b.bin', 'upload', 5, 50]
    ]);
    s.cancel(b.id);
    expect(b.signal.aborted).toBe(true);
    expect(a.signal.aborted).toBe(false);
    expect(s.list[1].cancelled).toBe(true);
    b.end();
    a.progress(100);
    expect(s.list.map((t) => [t.name, t.bytes])).toEqual([['a.bin', 100]]);
    a.end();
    a.progress(1); // late reports of an ended transfer change nothing
    s.cancel(a.id);
    expect(s.list).toEqual([]);
  });

  it('hears no cancel once a transfer is finishing', () => {
    const s = new TransferStore();
    const a = s.start('upload', 'a.bin', 10);
    a.finishing();
    s.cancel(a.id);
    expect(a.signal.aborted).toBe(false);
    expect(s.list[0]).toMatchObject({ cancelled: false, finishing: true });
  });

  it.each([
    [0, 200, 0],
    [199, 200, 99],
    [200, 200, 100],
    [5, 0, 100],
    [5, null, null]
  ])('percent of %i bytes of %s is %s', (bytes, total, percent) => {
    expect(percentOf({ bytes, total })).toBe(percent);
  });
});
