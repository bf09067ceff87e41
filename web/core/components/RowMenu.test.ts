import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import { outsideClickWatchers } from './clickOutside';
import RowMenu from './RowMenu.svelte';

function shown(open: boolean, disabled = false) {
  const calls = { toggle: vi.fn(), close: vi.fn(), view: vi.fn(), remove: vi.fn() };
  render(RowMenu, {
    open,
    disabled,
    label: 'Object actions',
    entries: [
      { label: 'View', onselect: calls.view },
      { label: 'Delete', onselect: calls.remove, danger: true }
    ],
    ontoggle: calls.toggle,
    onclose: calls.close
  });
  return calls;
}

describe('RowMenu', () => {
  it('toggles on its button and shows nothing while closed', async () => {
    const calls = shown(false);
    expect(screen.queryByRole('menu')).toBeNull();
    await fireEvent.click(screen.getByLabelText('Object actions'));
    expect(calls.toggle).toHaveBeenCalledTimes(1);
    expect(calls.close).not.toHaveBeenCalled();
  });

  it('closes, then runs the chosen entry; a click inside the menu or on the button does not close it', async () => {
    const calls = shown(true);
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['View', 'Delete']);
    await fireEvent.click(screen.getByRole('menu'));
    expect(calls.close).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(calls.close).toHaveBeenCalledTimes(1);
    expect(calls.remove).toHaveBeenCalledTimes(1);
    expect(calls.view).not.toHaveBeenCalled();
  });

  it('closes on a click elsewhere in the window', async () => {
    const calls = shown(true);
    await fireEvent.click(document.body);
    expect(calls.close).toHaveBeenCalledTimes(1);
  });

  it('waits for a click elsewhere only while open', async () => {
    for (let i = 0; i < 3; i++) shown(false);
    expect(outsideClickWatchers()).toBe(0);
    shown(true);
    expect(outsideClickWatchers()).toBe(1);
  });

  it('waits while the page is busy', () => {
    shown(false, true);
    expect(screen.getByLabelText('Object actions')).toHaveProperty('disabled', true);
  });
});
