// What PaginatedTable shows: the loaded rows, filtered over their display
// text and sorted by their raw values. Kept apart from the component so the
// rules can be read (and tested) on their own.

/** One column of a PaginatedTable. */
export interface TableColumn<T = Record<string, unknown>> {
  /** The row field shown in the column; also the sort key. */
  key: string;
  label: string;
  /** Display text of a cell; without it the value as text, "-" when missing. */
  format?: (value: unknown, row: T) => string;
  /** Makes the cell a link-styled button calling this with the row. */
  onClick?: (row: T) => void;
  /** false disables sorting on the column. */
  sortable?: boolean;
}

export type SortDirection = 'asc' | 'desc';

export interface SortState {
  key: string | null;
  direction: SortDirection;
}

/** The raw value of a row's field. */
export function cellValue(row: object, key: string): unknown {
  return (row as Record<string, unknown>)[key];
}

const missing = (v: unknown) => v === undefined || v === null;

/** The text a cell shows. */
export function cellText<T extends object>(column: TableColumn<T>, row: T): string {
  const value = cellValue(row, column.key);
  if (column.format) return column.format(value, row);
  return missing(value) ? '-' : String(value);
}

/** The text the filter looks at: like the cell, but a missing value is empty (not "-"). */
function filterText<T extends object>(column: TableColumn<T>, row: T): string {
  const value = cellValue(row, column.key);
  if (column.format) return column.format(value, row);
  return missing(value) ? '' : String(value);
}

const collator = new Intl.Collator();

function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return collator.compare(missing(a) ? '' : String(a), missing(b) ? '' : String(b));
}

/** The rows shown for the loaded items, the filter text and the sort. */
export function shownRows<T extends object>(
  items: readonly T[],
  columns: readonly TableColumn<T>[],
  filter: string,
  sort: SortState
): T[] {
  let rows = [...items];
  if (filter !== '') {
    const needle = filter.toLowerCase();
    rows = rows.filter((row) => columns.some((c) => filterText(c, row).toLowerCase().includes(needle)));
  }
  const key = sort.key;
  if (key !== null) {
    const sign = sort.direction === 'asc' ? 1 : -1;
    // Array.prototype.sort is stable: equal rows keep the page's order both ways.
    rows.sort((a, b) => sign * compareValues(cellValue(a, key), cellValue(b, key)));
  }
  return rows;
}

/** The sort after a click on a column's header: new column ascending, then descending, then none. */
export function nextSort(sort: SortState, column: { key: string; sortable?: boolean }): SortState {
  if (column.sortable === false) return sort;
  if (sort.key !== column.key) return { key: column.key, direction: 'asc' };
  if (sort.direction === 'asc') return { key: column.key, direction: 'desc' };
  return { key: null, direction: 'asc' };
}

/** The least width a column can be dragged to, in pixels. */
export const MIN_COLUMN_WIDTH = 50;

export function resizedWidth(startWidth: number, startX: number, x: number): number {
  return Math.max(MIN_COLUMN_WIDTH, startWidth + (x - startX));
}
