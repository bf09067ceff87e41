import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet, flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import ConfirmDialog from './ConfirmDialog.svelte';

const question = createRawSnippet((name: () => string) => ({ render: () => `<span>Delete <strong>${name()}</strong>?</span>` }));

function ask(onconfirm: (name: string) => Promise<boolean>) {
  let subject = $state<string | null>('orders');
  render(ConfirmDialog<string>, {
    props: {
      get subject() { return subject; },
      set subject(v: string | null) { subject = v; },
      title: 'Delete Table',
      question,
      onconfirm
    }
  });
  return { subject: () => subject };
}

describe('ConfirmDialog', () => {
  it('asks about its subject, and Cancel forgets it without confirming', async () => {
    const onconfirm = vi.fn(async () => true);
    const d = ask(onconfirm);
    expect(screen.getByRole('dialog', { name: 'Delete Table' }).textContent).toContain('Delete orders?');
    await fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    flushSync();
    expect([d.subject(), onconfirm.mock.calls.length]).toEqual([null, 0]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('stays open with a spinning, disabled button while confirming, and closes only on success', async () => {
    let finish!: (ok: boolean) => void;
    const d = ask(() => new Promise<boolean>((r) => (finish = r)));
    const button = screen.getByRole('button', { name: 'Delete' }) as HTMLButtonElement;
    await fireEvent.click(button);
    await waitFor(() => expect(button.disabled).toBe(true));
    expect(button.textContent).toContain('⟳');
    finish(false);
    await waitFor(() => expect(button.disabled).toBe(false));
    expect(d.subject()).toBe('orders');

    await fireEvent.click(button);
    finish(true);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(d.subject()).toBeNull();
  });
});
