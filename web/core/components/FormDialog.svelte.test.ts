import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it } from 'vitest';
import { runAction } from '../console/actions';
import FormDialog from './FormDialog.svelte';

function openDialog(onsubmit: () => Promise<boolean>) {
  let open = $state(true);
  const props = {
    get open() { return open; },
    set open(v: boolean) { open = v; },
    title: 'Create Bucket',
    submitLabel: 'Create',
    onsubmit
  };
  render(FormDialog, { props });
  return { isOpen: () => open, reopen: () => { open = true; flushSync(); } };
}

const dialog = () => screen.queryByRole('dialog');

describe('FormDialog', () => {
  it('shows the failure of the action it ran inside itself, stays open, and forgets it when closed', async () => {
    const page = { error: '', message: '' };
    let fail = true;
    const d = openDialog(() =>
      runAction(page, async () => {
        if (fail) throw Object.assign(new Error('The requested bucket name is not available.'), { name: 'BucketAlreadyExists' });
        return 'Bucket created.';
      })
    );
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(dialog()?.textContent).toContain('The requested bucket name is not available.'));
    expect(page.error).toBe('The requested bucket name is not available.');
    expect(d.isOpen()).toBe(true);

    fail = false;
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(d.isOpen()).toBe(false));
    d.reopen();
    expect(dialog()?.textContent).not.toContain('not available');
  });

  it('closes when its action answers, before the reload ends, and stays busy when closed and opened while it runs', async () => {
    const page = { error: '', message: '' };
    let answer!: () => void;
    let reloaded!: () => void;
    const reload = new Promise<void>((r) => (reloaded = r));
    let sent = 0;
    const d = openDialog(() =>
      runAction(
        page,
        () => {
          sent++;
          return new Promise<string>((r) => (answer = () => r('Volume created in us-east-1a.')));
        },
        { reload: () => reload }
      )
    );
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await fireEvent.click(screen.getByTitle('Close'));
    d.reopen();
    const create = screen.getByRole('button', { name: /Create/ }) as HTMLButtonElement;
    expect([create.disabled, create.textContent]).toEqual([true, '⟳ Create']);
    await fireEvent.click(create);
    expect(sent).toBe(1);

    answer();
    await waitFor(() => expect(d.isOpen()).toBe(false));
    expect(page.message).toBe('Volume created in us-east-1a.');
    reloaded();
  });

  it('does not take failures of actions that ran outside its submission', async () => {
    openDialog(async () => false);
    await runAction({ error: '', message: '' }, () => Promise.reject(new Error('elsewhere')));
    flushSync();
    expect(dialog()?.textContent).not.toContain('elsewhere');
  });
});
