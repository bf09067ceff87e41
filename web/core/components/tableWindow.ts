// Which rows a long table draws: the rows in view and a margin around them.
// The rows above and below stand in as two empty rows of their height, so the
// scroll bar, the header and the footer behave as if every row were drawn.

/** Up to this many rows a table draws them all. */
export const WINDOW_FROM = 50;

/** Rows drawn while the view's size is not known (a page not laid out yet). */
export const UNMEASURED_ROWS = 150;

/**
 * The window moves in steps of this many rows and keeps one to two steps of
 * rows beyond the visible ones on each side: scrolling within a step draws
 * nothing anew, and the keyboard's Tab always finds the next row drawn.
 */
export const WINDOW_STEP = 6;

/** A row's height before one was measured (a text row of the table), in pixels. */
export const ESTIMATED_ROW_HEIGHT = 37;

/** The rows drawn: from `start` up to, not including, `end`. */
export interface RowWindow {
  start: number;
  end: number;
}

export interface ViewGeometry {
  /** Top and bottom of the visible part of the table's scroll area, in viewport pixels. */
  viewTop: number;
  viewBottom: number;
  /** Where the first row's top is (the top of the table body), in viewport pixels. */
  bodyTop: number;
  rowHeight: number;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The rows that the geometry shows, without the margin. */
export function visibleRows(count: number, g: ViewGeometry): RowWindow {
  const h = g.rowHeight > 0 ? g.rowHeight : ESTIMATED_ROW_HEIGHT;
  const first = clamp(Math.floor((g.viewTop - g.bodyTop) / h), 0, count);
  const last = clamp(Math.ceil((g.viewBottom - g.bodyTop) / h), first, count);
  return { start: first, end: last };
}

/** The window to draw of `count` rows; `null` geometry: the view is not laid out. */
export function rowWindow(count: number, g: ViewGeometry | null): RowWindow {
  if (count <= 0) return { start: 0, end: 0 };
  if (g === null || !(g.viewBottom > g.viewTop)) return { start: 0, end: Math.min(count, UNMEASURED_ROWS) };
  const seen = visibleRows(count, g);
  const start = clamp((Math.floor(seen.start / WINDOW_STEP) - 1) * WINDOW_STEP, 0, count);
  const end = clamp((Math.ceil(seen.end / WINDOW_STEP) + 1) * WINDOW_STEP, start, count);
  return { start, end };
}
