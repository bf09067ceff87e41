import { describe, expect, it } from 'vitest';
import { rowWindow, UNMEASURED_ROWS, visibleRows, WINDOW_STEP, type ViewGeometry } from './tableWindow';

// A view 370 px high (ten rows of 37 px) over a body scrolled by `scrolled` pixels.
const view = (scrolled: number, rowHeight = 37): ViewGeometry => ({ viewTop: 100, viewBottom: 470, bodyTop: 100 - scrolled, rowHeight });

describe('rowWindow', () => {
  it.each([
    ['at the top', 10000, view(0), { start: 0, end: 18 }],
    ['scrolled to row 5000', 10000, view(5000 * 37), { start: 4992, end: 5016 }],
    ['half a row further', 10000, view(5000 * 37 + 18), { start: 4992, end: 5022 }],
    ['at the end', 10000, view(9990 * 37), { start: 9984, end: 10000 }],
    ['past the end (rows removed)', 100, view(5000 * 37), { start: 90, end: 100 }],
    ['without rows', 0, view(0), { start: 0, end: 0 }]
  ])('%s', (_name, count, g, expected) => {
    expect(rowWindow(count, g)).toEqual(expected);
  });

  it('always holds the visible rows with a margin of at least one step', () => {
    for (let scrolled = 0; scrolled < 2000; scrolled += 13) {
      const g = view(scrolled);
      const seen = visibleRows(1000, g);
      const w = rowWindow(1000, g);
      expect(w.start).toBeLessThanOrEqual(Math.max(0, seen.start - WINDOW_STEP));
      expect(w.end).toBeGreaterThanOrEqual(seen.end + WINDOW_STEP);
    }
  });

  it('draws the first rows while the view is not laid out', () => {
    expect(rowWindow(10000, null)).toEqual({ start: 0, end: UNMEASURED_ROWS });
    expect(rowWindow(10000, { viewTop: 0, viewBottom: 0, bodyTop: 0, rowHeight: 37 })).toEqual({ start: 0, end: UNMEASURED_ROWS });
    expect(rowWindow(20, null)).toEqual({ start: 0, end: 20 });
  });

  it('takes an estimated height before a row was measured', () => {
    expect(visibleRows(100, { ...view(370), rowHeight: 0 })).toEqual({ start: 10, end: 20 });
  });
});
