import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { SETTINGS_KEY, settingsStore } from '../stores/settings.svelte';
import { toastStore } from '../stores/toasts.svelte';
import SettingsModal from './SettingsModal.svelte';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({ get_os: () => 'linux', get_default_download_directory: () => '/home/me/Downloads' });
  Object.assign(settingsStore, { downloadFolder: '', downloadFolderId: '', downloadFolderName: '', downloadConflictMode: 'rename' });
});
afterEach(() => {
  shell.uninstall();
  localStorage.clear();
  for (const t of toastStore.activeToasts) toastStore.remove(t.id);
});

function mount(profiles: string[], visible: string[]) {
  const state = $state({ open: true, profileOrder: profiles, profileVisible: visible, regionOrder: ['us-east-1'], regionVisible: ['us-east-1'] });
  const onChange = vi.fn();
  render(SettingsModal, {
    props: {
      get open() { return state.open; }, set open(v) { state.open = v; },
      get profileOrder() { return state.profileOrder; }, set profileOrder(v) { state.profileOrder = v; },
      get profileVisible() { return state.profileVisible; }, set profileVisible(v) { state.profileVisible = v; },
      get regionOrder() { return state.regionOrder; }, set regionOrder(v) { state.regionOrder = v; },
      get regionVisible() { return state.regionVisible; }, set regionVisible(v) { state.regionVisible = v; },
      onChange
    }
  });
  return { state, onChange };
}

describe('SettingsModal', () => {
  it('fills the default folder in memory only; choosing a mode stores both', async () => {
    mount(['default'], ['default']);
    await waitFor(() => expect(settingsStore.downloadFolder).toBe('/home/me/Downloads'));
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    await fireEvent.click(screen.getByText('Overwrite'));
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!)).toMatchObject({
      downloadFolder: '/home/me/Downloads',
      downloadConflictMode: 'overwrite'
    });
  });

  it('stores a typed folder when the field is left, without onChange', async () => {
    const { onChange } = mount(['default'], ['default']);
    const field = screen.getByPlaceholderText('Default Downloads folder');
    await fireEvent.input(field, { target: { value: '/data' } });
    expect(settingsStore.downloadFolder).toBe('/data');
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    await fireEvent.blur(field);
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY)!).downloadFolder).toBe('/data');
    expect(onChange).not.toHaveBeenCalled();
  });

  it.each([
    ['a chosen folder', () => '/picked', '/picked', []],
    ['a cancelled dialog', () => null, '/home/me/Downloads', []],
    ['a failed dialog', () => { throw 'dialog refused'; }, '/home/me/Downloads', ['Failed to open browse dialog']]
  ])('Browse... with %s', async (_name, answer, folder, toasts) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.on('plugin:dialog|open', answer);
    const { onChange } = mount(['default'], ['default']);
    await waitFor(() => expect(settingsStore.downloadFolder).toBe('/home/me/Downloads'));
    await fireEvent.click(screen.getByText('Browse...'));
    await waitFor(() => expect(settingsStore.downloadFolder).toBe(folder));
    expect(shell.callsOf('plugin:dialog|open')).toEqual([{ options: { directory: true, multiple: false } }]);
    expect(toastStore.activeToasts.map((t) => t.message)).toEqual(toasts);
    expect(onChange).toHaveBeenCalledTimes(folder === '/picked' ? 1 : 0);
  });

  it('keeps the last listed profile on when the set still names a deleted one', async () => {
    const { state } = mount(['default', 'prod'], ['prod', 'deleted']);
    await fireEvent.click(screen.getByText('Profiles'));
    await fireEvent.click(screen.getByLabelText('Toggle prod'));
    expect(state.profileVisible).toEqual(['prod', 'deleted']);
  });

  it('keeps the last visible profile on; Disable All empties the set, Enable All fills it', async () => {
    const { state, onChange } = mount(['default', 'prod'], ['prod']);
    await fireEvent.click(screen.getByText('Profiles'));
    await fireEvent.click(screen.getByLabelText('Toggle prod'));
    expect(state.profileVisible).toEqual(['prod']);
    await fireEvent.click(screen.getByText('Enable All'));
    expect(state.profileVisible).toEqual(['default', 'prod']);
    await fireEvent.click(screen.getByLabelText('Toggle prod'));
    expect(state.profileVisible).toEqual(['default']);
    await fireEvent.click(screen.getByText('Enable All'));
    await fireEvent.click(screen.getByText('Disable All'));
    expect(state.profileVisible).toEqual([]);
    expect(onChange).toHaveBeenCalled();
  });
});
