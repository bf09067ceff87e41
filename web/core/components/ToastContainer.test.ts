import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { toastStore } from '../stores/toasts.svelte';
import { installInstantAnimations } from '../testing/webAnimations';
import ToastContainer from './ToastContainer.svelte';

installInstantAnimations();

let shell: FakeShell | undefined;
afterEach(() => {
  shell?.uninstall();
  for (const t of toastStore.activeToasts) toastStore.remove(t.id);
});

describe('ToastContainer', () => {
  it.each([
    ['android', 'bottom-20'],
    ['ios', 'bottom-20'],
    ['linux', 'bottom-6']
  ])('on %s sits at %s', async (os, cls) => {
    shell = installFakeShell({ get_os: () => os });
    render(ToastContainer);
    await waitFor(() => expect(screen.getByTestId('toasts').className).toContain(cls));
  });

  it('stays at the desktop position when get_os fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell = installFakeShell();
    render(ToastContainer);
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to get OS', 'Command get_os not found'));
    expect(screen.getByTestId('toasts').className).toContain('bottom-6');
  });

  it('runs the action on a click on the toast, but not on ×', async () => {
    shell = installFakeShell({ get_os: () => 'linux' });
    const action = vi.fn();
    render(ToastContainer);
    // Toasts that stay until closed: on a busy machine five seconds can pass before the clicks.
    toastStore.success('Downloaded a. Click to open folder.', 0, action);
    toastStore.success('Downloaded b. Click to open folder.', 0, action);
    const first = await screen.findByText('Downloaded a. Click to open folder.');
    expect(screen.getAllByText('Click to open folder')).toHaveLength(2);
    await fireEvent.click(first);
    expect(action).toHaveBeenCalledOnce();
    // The clicked toast fades out; once it is gone the other's × is the only one.
    await waitFor(() => expect(screen.queryByText('Downloaded a. Click to open folder.')).toBeNull());
    await fireEvent.click(screen.getByLabelText('Close'));
    expect(action).toHaveBeenCalledOnce();
    expect(toastStore.activeToasts).toEqual([]);
  });
});
