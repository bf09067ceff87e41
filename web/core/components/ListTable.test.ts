import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { ROW_DANGER, ROW_LINK } from './controls';
import ListTable from './ListTable.svelte';

interface Row {
  name: string;
  id?: string;
}

const ROWS: Row[] = [{ name: 'alpha', id: 'a-1' }, { name: 'beta' }];

function listOf(busy = false) {
  return {
    busy,
    table: { items: ROWS, loading: false, error: '', actionMsg: '', hasNext: false, hasPrev: false, onNext: () => undefined, onPrev: () => undefined }
  };
}

const columns = [{ key: 'name', label: 'Name' }];
const rowOf = (name: string) => screen.getAllByRole('row').find((r) => within(r).queryByText(name))!;

describe('ListTable', () => {
  it('shows the toolbar button and the row buttons, each told of its row, in that order and apart', async () => {
    const create = vi.fn();
    const test = vi.fn();
    const remove = vi.fn();
    render(ListTable<Row>, {
      list: listOf(),
      columns,
      toolbar: { label: 'Create Thing', onclick: create },
      buttons: [
        { label: 'Test', onclick: test },
        { label: 'Delete', danger: true, onclick: remove, disabled: (row) => !row.id }
      ]
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Create Thing' }));
    expect(create).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('columnheader', { name: 'Actions' })).toBeTruthy();

    const alpha = within(rowOf('alpha'));
    expect(within(rowOf('alpha')).getAllByRole('cell')[1].textContent).toBe('Test Delete');
    expect(alpha.getByRole('button', { name: 'Test' }).className).toBe(ROW_LINK);
    expect(alpha.getByRole('button', { name: 'Delete' }).className).toBe(ROW_DANGER);
    await fireEvent.click(alpha.getByRole('button', { name: 'Delete' }));
    await fireEvent.click(within(rowOf('beta')).getByRole('button', { name: 'Test' }));
    expect(remove.mock.calls).toEqual([[ROWS[0]]]);
    expect(test.mock.calls).toEqual([[ROWS[1]]]);
    // A row that cannot take a step has that button off, the others on.
    expect(within(rowOf('beta')).getByRole('button', { name: 'Delete' })).toHaveProperty('disabled', true);
    expect(within(rowOf('beta')).getByRole('button', { name: 'Test' })).toHaveProperty('disabled', false);
  });

  it('has every row button off while the list is busy', () => {
    render(ListTable<Row>, { list: listOf(true), columns, buttons: [{ label: 'Delete', danger: true, onclick: () => {} }] });
    expect(screen.getAllByRole('button', { name: 'Delete' }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);
  });

  it('has no Actions column without row buttons and no toolbar button without one', () => {
    render(ListTable<Row>, { list: listOf(), columns });
    expect(screen.queryByRole('columnheader', { name: 'Actions' })).toBeNull();
    expect(screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual(['Previous page', 'Next page']);
  });
});
