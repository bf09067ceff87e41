import { describe, expect, it } from 'vitest';
import { cellText, filterIndex, nextSort, resizedWidth, shownRows, type SortState, type TableColumn } from './tableRows';

type Row = { id: string; size?: unknown; state?: string };
const columns: TableColumn<Row>[] = [
  { key: 'id', label: 'Id' },
  { key: 'size', label: 'Size' },
  { key: 'state', label: 'State', format: (v) => `[${String(v ?? 'none')}]` }
];
const none: SortState = { key: null, direction: 'asc' };
const ids = (rows: Row[]) => rows.map((r) => r.id);

describe('shownRows', () => {
  const items: Row[] = [
    { id: 'a', size: 10, state: 'running' },
    { id: 'b', size: 9 },
    { id: 'c', size: 10, state: 'Stopped' },
    { id: 'd' }
  ];

  it.each([
    ['', ['a', 'b', 'c', 'd']],
    ['STOP', ['c']],
    ['[none]', ['b', 'd']], // the formatted text is searched
    ['-', []], // a missing value is not "-" for the filter
    ['zzz', []]
  ])('filter %j', (filter, expected) => {
    expect(ids(shownRows(items, columns, filter, none))).toEqual(expected);
  });

  it.each(['', 'STOP', '[none]', '-', 'zzz', 'a', '0', ']', 'g\u0000['])('filter %j over the kept index answers the same rows', (filter) => {
    const index = filterIndex(items, columns);
    expect(ids(shownRows(items, columns, filter, none, index))).toEqual(ids(shownRows(items, columns, filter, none)));
  });

  it('does not search an index kept for other items, nor across two columns', () => {
    const stale = filterIndex([{ id: 'zzz' }], columns);
    expect(ids(shownRows(items, columns, 'zzz', none, stale))).toEqual([]);
    // "a" ends the first column and "1" starts the second: no cell holds "a1".
    expect(ids(shownRows(items, columns, 'a1', none, filterIndex(items, columns)))).toEqual([]);
  });

  it('sorts numbers numerically and stably in both directions', () => {
    const numeric = items.slice(0, 3);
    expect(ids(shownRows(numeric, columns, '', { key: 'size', direction: 'asc' }))).toEqual(['b', 'a', 'c']);
    expect(ids(shownRows(numeric, columns, '', { key: 'size', direction: 'desc' }))).toEqual(['a', 'c', 'b']);
  });

  it('compares mixed values as text, missing as empty', () => {
    const mixed: Row[] = [{ id: 'x', size: 10 }, { id: 'y', size: '9' }, { id: 'z' }];
    expect(ids(shownRows(mixed, columns, '', { key: 'size', direction: 'asc' }))).toEqual(['z', 'x', 'y']);
  });

  it('sorts dates by their time, not by their text', () => {
    const dated: Row[] = [
      { id: 'sun', size: new Date('2024-03-03T10:00:00Z') },
      { id: 'mon', size: new Date('2024-03-04T10:00:00Z') },
      { id: 'fri', size: new Date('2024-03-01T10:00:00Z') },
      { id: 'none' }
    ];
    expect(ids(shownRows(dated, columns, '', { key: 'size', direction: 'asc' }))).toEqual(['none', 'fri', 'sun', 'mon']);
    expect(ids(shownRows(dated.slice(0, 3), columns, '', { key: 'size', direction: 'desc' }))).toEqual(['mon', 'sun', 'fri']);
  });

  it('sorts by the raw value, not the formatted text', () => {
    const rows: Row[] = [{ id: '1', state: 'b' }, { id: '2', state: 'a' }];
    const byState: TableColumn<Row>[] = [{ key: 'state', label: 'S', format: (_v, r) => r.id }];
    expect(ids(shownRows(rows, byState, '', { key: 'state', direction: 'asc' }))).toEqual(['2', '1']);
  });

  it('does not change the given items', () => {
    const copy = [...items];
    shownRows(items, columns, '', { key: 'size', direction: 'desc' });
    expect(items).toEqual(copy);
  });
});

describe('cellText', () => {
  it.each([
    [{ id: 'a', size: 0 }, '0'],
    [{ id: 'a', size: null }, '-'],
    [{ id: 'a' }, '-'],
    [{ id: 'a', size: false }, 'false']
  ])('%j', (row, text) => {
    expect(cellText(columns[1], row as Row)).toBe(text);
  });
});

describe('nextSort', () => {
  it('cycles ascending, descending, none; another column starts ascending', () => {
    let s = none;
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      s = nextSort(s, { key: 'size' });
      seen.push(`${s.key}:${s.direction}`);
    }
    expect(seen).toEqual(['size:asc', 'size:desc', 'null:asc']);
    expect(nextSort({ key: 'size', direction: 'desc' }, { key: 'id' })).toEqual({ key: 'id', direction: 'asc' });
    expect(nextSort(none, { key: 'id', sortable: false })).toBe(none);
  });
});

describe('resizedWidth', () => {
  it.each([
    [120, 0, 30, 150],
    [120, 300, 0, 50],
    [60, 10, 0, 50]
  ])('from %i px moved %i -> %i gives %i', (start, x0, x1, width) => {
    expect(resizedWidth(start, x0, x1)).toBe(width);
  });
});
