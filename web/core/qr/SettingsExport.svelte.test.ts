// The QR export as the settings dialog holds it: loaded once for the dialog's life.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import SettingsModal from '../components/SettingsModal.svelte';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';

vi.mock('./qrImage', () => ({ qrImage: async () => 'data:image/png;base64,AAAA' }));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({
    get_os: () => 'linux',
    get_default_download_directory: () => '/home/me/Downloads',
    get_all_profiles: () => [{ profile: 'dev', aws_access_key_id: 'AK', aws_secret_access_key: 'SK' }]
  });
});
afterEach(() => shell.uninstall());

describe('the Export Keys tab', () => {
  it('loads the profiles once, however often the tab is shown', async () => {
    render(SettingsModal, {
      props: { open: true, profileOrder: ['dev'], profileVisible: ['dev'], regionOrder: [], regionVisible: [] }
    });
    await fireEvent.click(screen.getByText('Export Keys'));
    expect(await screen.findByAltText('Credentials QR Code')).toBeTruthy();
    await fireEvent.click(screen.getByText('General'));
    await fireEvent.click(screen.getByText('Export Keys'));
    expect(await screen.findByAltText('Credentials QR Code')).toBeTruthy();
    expect(shell.callsOf('get_all_profiles')).toHaveLength(1);
  });
});
