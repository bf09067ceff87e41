import { describe, expect, it } from 'vitest';
import {
  addToHistory,
  HISTORY_KEY,
  newHistoryId,
  readHistory,
  relativeTime,
  removeFromHistory,
  writeHistory,
  type HistoryEntry
} from './history';

const entry = (payload: string, functionName = 'fn', timestamp = 1000, id = `id-${payload}`): HistoryEntry => ({ id, payload, timestamp, functionName });
const payloads = (list: readonly HistoryEntry[]) => list.map((e) => e.payload);

function memoryStore(initial?: string) {
  const data = new Map<string, string>(initial === undefined ? [] : [[HISTORY_KEY, initial]]);
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v)
  };
}

describe('saving a payload in the history', () => {
  const earlier = [entry('{"a":1}', 'alpha', 10), entry('{"b":2}', 'beta', 20)];

  it.each([
    ['the empty object', '{}'],
    ['an empty text', ''],
    ['blanks only', '  \n\t ']
  ])('keeps nothing for %s', (_name, payload) => {
    expect(addToHistory(earlier, payload, 'fn', 5000)).toBe(earlier);
  });

  it.each([
    ['a new payload goes to the front', earlier, '{"c":3}', ['{"c":3}', '{"a":1}', '{"b":2}']],
    ['a known payload moves to the front, once', earlier, '{"b":2}', ['{"b":2}', '{"a":1}']],
    ['a payload that differs only in blanks is another payload', earlier, '{"a": 1}', ['{"a": 1}', '{"a":1}', '{"b":2}']],
    ['an object with content that trims to "{}" is kept', [], ' {} ', [' {} ']],
    ['the first entry of an empty history', [], '[1]', ['[1]']]
  ])('%s', (_name, list, payload, expected) => {
    expect(payloads(addToHistory(list, payload, 'fn', 5000))).toEqual(expected);
  });

  it('names the saving function and the time, whichever function saved it before', () => {
    const [first, ...rest] = addToHistory(earlier, '{"b":2}', 'gamma', 5000, () => 0.5);
    expect(first).toEqual({ id: '5000i', payload: '{"b":2}', timestamp: 5000, functionName: 'gamma' });
    expect(rest).toEqual([earlier[0]]);
  });

  it('keeps at most 50: the 51st distinct payload drops the oldest', () => {
    let list: readonly HistoryEntry[] = [];
    for (let i = 1; i <= 50; i++) list = addToHistory(list, `{"n":${i}}`, 'fn', i);
    expect(list).toHaveLength(50);
    list = addToHistory(list, '{"n":51}', 'fn', 51);
    expect(list).toHaveLength(50);
    expect(list[0].payload).toBe('{"n":51}');
    expect(list.at(-1)!.payload).toBe('{"n":2}');
  });

  it('makes ids of the time in decimal and a random fraction in base 36', () => {
    expect(newHistoryId(1700000000000, () => 0.25)).toBe('1700000000000' + '9');
    expect(newHistoryId(42, () => 0.123)).toBe(`42${(0.123).toString(36).slice(2)}`);
  });

  it('deletes an entry by its id only', () => {
    const list = [entry('x', 'fn', 1, 'same-payload-1'), entry('y', 'fn', 2, 'other')];
    expect(payloads(removeFromHistory(list, 'other'))).toEqual(['x']);
    expect(removeFromHistory(list, 'missing')).toEqual(list);
  });
});

describe('the stored history', () => {
  it('reads back what was written, under its key', () => {
    const store = memoryStore();
    const list = [entry('{"a":1}'), entry('{"b":2}')];
    writeHistory(list, store);
    expect(JSON.parse(store.data.get(HISTORY_KEY)!)).toEqual(list);
    expect(readHistory(store)).toEqual(list);
  });

  it.each([
    ['nothing stored', undefined],
    ['a text that is no JSON', '[{"id":'],
    ['JSON that is no list', '{"id":"1"}'],
    ['null', 'null']
  ])('is empty with %s', (_name, stored) => {
    expect(readHistory(memoryStore(stored))).toEqual([]);
  });

  it('leaves out entries of another shape', () => {
    const good = entry('{"ok":1}');
    const stored = JSON.stringify([good, null, 'text', { id: 'x', payload: 5, timestamp: 1, functionName: 'f' }, { payload: 'p' }]);
    expect(readHistory(memoryStore(stored))).toEqual([good]);
  });

  it('is empty, without a word, when the storage cannot be read or written', () => {
    const broken = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      }
    };
    expect(readHistory(broken)).toEqual([]);
    expect(() => writeHistory([entry('x')], broken)).not.toThrow();
    expect(readHistory(null)).toEqual([]);
  });
});

describe('the relative time of an entry', () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0);
  const SECOND = 1000;
  const MINUTE = 60 * SECOND;
  const HOUR = 60 * MINUTE;
  const DAY = 24 * HOUR;

  it.each([
    [0, 'Just now'],
    [59 * SECOND, 'Just now'],
    [-5 * MINUTE, 'Just now'],
    [60 * SECOND, '1 min ago'],
    [90 * SECOND, '1 min ago'],
    [2 * MINUTE, '2 mins ago'],
    [59 * MINUTE + 59 * SECOND, '59 mins ago'],
    [HOUR, '1 hour ago'],
    [2 * HOUR, '2 hours ago'],
    [23 * HOUR + 59 * MINUTE, '23 hours ago'],
    [DAY, '1 day ago'],
    [2 * DAY + 5 * HOUR, '2 days ago'],
    [29 * DAY + 23 * HOUR, '29 days ago']
  ])('%i ms ago reads "%s"', (elapsed, text) => {
    expect(relativeTime(now - elapsed, now)).toBe(text);
  });

  it.each([30, 45])('%i days ago shows the local date and time', (days) => {
    const at = now - days * DAY;
    const date = new Date(at);
    expect(relativeTime(at, now)).toBe(`${date.toLocaleDateString()} ${date.toLocaleTimeString()}`);
  });
});
