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

const time = (v: unknown) => (v instanceof Date && !Number.isNaN(v.getTime()) ? v.getTime() : undefined);

function compareValues(a: unknown, b: unknown): number {
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  // Dates by their time: as text they would sort by the name of the weekday.
  const ta = time(a);
  const tb = time(b);
  if (ta !== undefined && tb !== undefined) return ta - tb;
  return collator.compare(missing(a) ? '' : String(a), missing(b) ? '' : String(b));
}

/**
 * What the filter searches in each row: the lower-case filter texts of its
 * columns, one text per row with the columns apart by a character that no
 * typed filter holds. A table keeps it while its rows and columns stay, so a
 * filter typed over ten thousand rows formats no cell anew.
 */
export interface FilterIndex {
  items: readonly object[];
  texts: string[];
}

const APART = '\u0000';

export function filterIndex<T extends object>(items: readonly T[], columns: readonly TableColumn<T>[]): FilterIndex {
  const texts = items.map((row) => {
    let text = '';
    for (let c = 0; c < columns.length; c++) text += (c > 0 ? APART : '') + filterText(columns[c], row).toLowerCase();
    return text;
  });
  return { items, texts };
}

function matcher<T extends object>(
  items: readonly T[],
  columns: readonly TableColumn<T>[],
  needle: string,
  index: FilterIndex | undefined
): (row: T, i: number) => boolean {
  if (index !== undefined && index.items === items && !needle.includes(APART)) {
    const texts = index.texts;
    return (_row, i) => texts[i].includes(needle);
  }
  return (row) => columns.some((c) => filterText(c, row).toLowerCase().includes(needle));
}

/**
 * The rows shown for the loaded items, the filter text and the sort. `index`
 * (the items' `filterIndex`) only makes filtering faster; the rows are the same.
 */
export function shownRows<T extends object>(
  items: readonly T[],
  columns: readonly TableColumn<T>[],
  filter: string,
  sort: SortState,
  index?: FilterIndex
): T[] {
  let rows: T[];
  if (filter !== '') {
    const match = matcher(items, columns, filter.toLowerCase(), index);
    rows = items.filter(match);
  } else {
    rows = [...items];
  }
  const key = sort.key;
  if (key !== null) {
    const sign = sort.direction === 'asc' ? 1 : -1;
    // Each value is read once; Array.prototype.sort is stable, so equal rows
    // keep the page's order in both directions.
    const keyed = rows.map((row) => ({ row, value: cellValue(row, key) }));
    keyed.sort((a, b) => sign * compareValues(a.value, b.value));
    rows = keyed.map((k) => k.row);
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
