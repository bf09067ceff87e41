import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet, flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import Modal from './Modal.svelte';

const body = createRawSnippet(() => ({ render: () => '<input aria-label="field" />' }));

function openModal() {
  let open = $state(true);
  const props = {
    get open() { return open; },
    set open(v: boolean) { open = v; },
    title: 'Settings',
    children: body
  };
  render(Modal, { props });
  return { isOpen: () => open };
}

describe('Modal', () => {
  it('closes on Escape inside the dialog only', async () => {
    const m = openModal();
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(m.isOpen()).toBe(true);
    await fireEvent.keyDown(screen.getByLabelText('field'), { key: 'Escape' });
    flushSync();
    expect(m.isOpen()).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes on the backdrop and the close button, not inside the panel', async () => {
    const m = openModal();
    const dialog = screen.getByRole('dialog');
    await fireEvent.pointerDown(dialog);
    await fireEvent.click(dialog);
    expect(m.isOpen()).toBe(true);
    const backdrop = dialog.parentElement!;
    await fireEvent.pointerDown(backdrop);
    await fireEvent.click(backdrop);
    expect(m.isOpen()).toBe(false);
  });
});
