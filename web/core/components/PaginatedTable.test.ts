import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import PaginatedTable from './PaginatedTable.svelte';
import type { TableColumn } from './tableRows';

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
