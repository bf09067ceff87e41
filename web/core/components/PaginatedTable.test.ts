import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import PaginatedTable from './PaginatedTable.svelte';
import type { TableColumn } from './tableRows';
import { UNMEASURED_ROWS } from './tableWindow';

type Row = { name: string; size?: number };
const columns: TableColumn<Row>[] = [
  { key: 'name', label: 'Name' },
  { key: 'size', label: 'Size' }
];
const items: Row[] = [{ name: 'b', size: 10 }, { name: 'a', size: 9 }];

const bodyTexts = () =>
  screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const footer = () => screen.getByTestId('table-footer').textContent?.trim();
const prev = () => screen.getByLabelText('Previous page') as HTMLButtonElement;
const next = () => screen.getByLabelText('Next page') as HTMLButtonElement;

describe('PaginatedTable', () => {
  it('shows banners only when their text is set', () => {
    const { rerender } = render(PaginatedTable<Row>, { items, columns });
    expect(screen.queryByRole('alert')).toBeNull();
    rerender({ error: 'Access denied', actionMsg: 'Instance stopped' });
    expect(screen.getByRole('alert').textContent).toBe('Access denied');
    expect(screen.getByRole('status').textContent).toBe('Instance stopped');
  });

  it.each([
    [[], true, [['Loading...']]],
    [[], false, [['No results found.']]],
    [items, true, [['b', '10'], ['a', '9']]]
  ])('body for %j rows while loading=%s', (rows, loading, expected) => {
    render(PaginatedTable<Row>, { items: rows, columns, loading, hasNext: true, hasPrev: true });
    expect(bodyTexts()).toEqual(expected);
    expect(prev().disabled).toBe(loading);
    expect(next().disabled).toBe(loading);
  });

  it('keeps filter and sort across new items and marks the filtered footer', async () => {
    const { rerender } = render(PaginatedTable<Row>, { items, columns });
    expect(footer()).toBe('Displaying 2 items (Page View)');
    await fireEvent.click(screen.getByText('Size'));
    expect(bodyTexts()).toEqual([['a', '9'], ['b', '10']]);
    expect(screen.getByText('▲')).toBeTruthy();
    await fireEvent.input(screen.getByPlaceholderText('Filter currently loaded...'), { target: { value: 'zz' } });
    expect(bodyTexts()).toEqual([['No results found.']]);
    expect(footer()).toBe('Displaying 0 items (Page View) — Filtered');
    await rerender({ items: [{ name: 'zz2', size: 3 }, { name: 'zz1', size: 1 }] });
    expect(bodyTexts()).toEqual([['zz1', '1'], ['zz2', '3']]);
    await fireEvent.click(screen.getByLabelText('Clear filter'));
    expect(footer()).toBe('Displaying 2 items (Page View)');
  });

  it('enables the paging buttons by hasPrev and hasNext and calls back', async () => {
    const onNext = vi.fn();
    const onPrev = vi.fn();
    const { rerender } = render(PaginatedTable<Row>, { items, columns, hasNext: true, onNext, onPrev });
    expect([prev().disabled, next().disabled]).toEqual([true, false]);
    await fireEvent.click(next());
    await rerender({ hasNext: false, hasPrev: true });
    expect([prev().disabled, next().disabled]).toEqual([false, true]);
    await fireEvent.click(prev());
    expect([onNext.mock.calls.length, onPrev.mock.calls.length]).toEqual([1, 1]);
  });

  it('resizes a column by its grip, never below 50 px, without sorting', async () => {
    const { container } = render(PaginatedTable<Row>, { items, columns });
    const grip = container.querySelector('[data-resize-grip="name"]')!;
    await fireEvent.mouseDown(grip, { clientX: 500 });
    expect(document.body.style.cursor).toBe('col-resize');
    await fireEvent.mouseMove(window, { clientX: 0 });
    await fireEvent.mouseUp(window);
    await fireEvent.click(grip);
    const th = grip.closest('th')!;
    expect(th.style.width).toBe('50px');
    expect(document.body.style.cursor).toBe('');
    expect(screen.queryByText('▲')).toBeNull();
  });

  it('calls onRowClick on click and Enter', async () => {
    const onRowClick = vi.fn();
    render(PaginatedTable<Row>, { items, columns, onRowClick });
    const rows = screen.getAllByRole('row');
    await fireEvent.click(within(rows[1]).getByText('b'));
    await fireEvent.keyDown(rows[2], { key: 'Enter' });
    expect(onRowClick.mock.calls.map((c) => c[0].name)).toEqual(['b', 'a']);
  });
});

describe('PaginatedTable with many rows', () => {
  type Big = { name: string; size: number };
  const many = (n: number): Big[] => Array.from({ length: n }, (_, i) => ({ name: `row-${String(i).padStart(5, '0')}`, size: i }));
  const bigColumns: TableColumn<Big>[] = [
    { key: 'name', label: 'Name' },
    { key: 'size', label: 'Size' }
  ];
  const drawnRows = () => [...document.querySelectorAll<HTMLTableRowElement>('tbody tr[data-row]')];
  const drawnNames = () => drawnRows().map((r) => r.cells[0].textContent?.trim());
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(undefined)));

  // A laid-out page: the table's area 370 px high (ten rows of 37 px), scrolled by `scrollTop`.
  function layOut(container: HTMLElement) {
    const area = container.querySelector('tbody')!.closest('div')!;
    let scrollTop = 0;
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const rect = (top: number, height: number) => ({ top, bottom: top + height, height, left: 0, right: 100, width: 100, x: 0, y: top, toJSON: () => ({}) });
      if (this === area) return rect(0, 370);
      if (this.tagName === 'TBODY') return rect(-scrollTop, 37 * 10000);
      const at = Number(this.getAttribute('aria-rowindex'));
      if (this.tagName === 'TR' && at > 1) return rect(-scrollTop + (at - 2) * 37, 37);
      return rect(0, 0);
    });
    return async (top: number) => {
      scrollTop = top;
      area.dispatchEvent(new Event('scroll'));
      await frame();
      await frame();
    };
  }

  it('draws a window of the rows with their positions for screen readers, and counts them all', async () => {
    const { container } = render(PaginatedTable<Big>, { items: many(1000), columns: bigColumns });
    // Not laid out (as here): the first rows, until the view can be measured.
    const drawn = drawnNames();
    expect(drawn).toHaveLength(UNMEASURED_ROWS);
    expect(drawn[0]).toBe('row-00000');
    // The stand-in rows are hidden from screen readers: the rows they see are the drawn ones.
    expect(screen.getAllByRole('row')).toHaveLength(drawn.length + 1);
    expect(container.querySelector('table')!.getAttribute('aria-rowcount')).toBe('1001');
    expect(screen.getAllByRole('row')[1].getAttribute('aria-rowindex')).toBe('2');
    expect(footer()).toBe('Displaying 1000 items (Page View)');
    const below = container.querySelector<HTMLElement>('[data-spacer="below"]')!;
    expect(below.getAttribute('aria-hidden')).toBe('true');
    expect(below.style.height).toBe(`${(1000 - drawn.length) * 37}px`);
  });

  it('draws the rows in view as the table scrolls', async () => {
    const { container } = render(PaginatedTable<Big>, { items: many(10000), columns: bigColumns });
    const scrollTo = layOut(container);
    await scrollTo(5000 * 37);
    const drawn = drawnNames();
    expect(drawn).toContain('row-05000');
    expect(drawn).toContain('row-05009');
    expect(drawn.length).toBeLessThan(40);
    const first = drawnRows()[0];
    expect(Number(first.getAttribute('aria-rowindex'))).toBe(Number(drawn[0]!.slice(4)) + 2);
    const above = container.querySelector<HTMLElement>('[data-spacer="above"]')!;
    expect(above.style.height).toBe(`${Number(drawn[0]!.slice(4)) * 37}px`);
    await scrollTo(9990 * 37);
    expect(drawnNames().at(-1)).toBe('row-09999');
    expect(container.querySelector('[data-spacer="below"]')).toBeNull();
  });

  it('filters and sorts every row, not only the drawn ones, and clears back to all', async () => {
    render(PaginatedTable<Big>, { items: many(5000), columns: bigColumns });
    const filterBox = screen.getByPlaceholderText('Filter currently loaded...');
    await fireEvent.input(filterBox, { target: { value: 'row-0499' } });
    expect(drawnNames()).toEqual(Array.from({ length: 10 }, (_, i) => `row-0499${i}`));
    expect(footer()).toBe('Displaying 10 items (Page View) — Filtered');
    await fireEvent.click(screen.getByLabelText('Clear filter'));
    expect(footer()).toBe('Displaying 5000 items (Page View)');
    await fireEvent.click(screen.getByText('Size'));
    await fireEvent.click(screen.getByText('Size'));
    expect(screen.getByText('▼')).toBeTruthy();
    expect(drawnNames().slice(0, 2)).toEqual(['row-04999', 'row-04998']);
  });

  it('calls onRowClick on a drawn row far down the list', async () => {
    const onRowClick = vi.fn();
    const { container } = render(PaginatedTable<Big>, { items: many(3000), columns: bigColumns, onRowClick });
    const scrollTo = layOut(container);
    await scrollTo(2000 * 37);
    const row = drawnRows().find((r) => r.textContent?.includes('row-02003'))!;
    expect(row.tabIndex).toBe(0);
    await fireEvent.keyDown(row, { key: 'Enter' });
    await fireEvent.click(within(row).getByText('row-02003'));
    expect(onRowClick.mock.calls.map((c) => c[0].name)).toEqual(['row-02003', 'row-02003']);
  });
});
