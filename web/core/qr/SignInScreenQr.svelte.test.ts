// The QR import as the sign-in screen wires it: what a scan writes into the screen's bound fields.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import SignInScreen from '../auth/SignInScreen.svelte';
import type { AuthType } from '../auth/signIn';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { encodeQrText } from './codec';

const scanner = vi.hoisted(() => ({ onSuccess: null as ((t: string) => void) | null }));
vi.mock('html5-qrcode', () => ({
  Html5QrcodeSupportedFormats: { QR_CODE: 0 },
  Html5Qrcode: class {
    start(_c: unknown, _o: unknown, onSuccess: (t: string) => void) {
      scanner.onSuccess = onSuccess;
      return Promise.resolve(null);
    }
    stop() {
      return Promise.resolve();
    }
  }
}));

function screenState() {
  const s = $state({
    authType: 'qr' as AuthType,
    accountId: '',
    roleName: '',
    sourceProfile: 'default',
    selectedProfile: 'default',
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: 'old-token',
    mfaSerial: '',
    saveProfileName: '',
    region: 'us-east-1'
  });
  const modes: string[] = [];
  const onProfilesSaved = vi.fn();
  const bound = Object.fromEntries(
    Object.keys(s).map((k) => [k, { get: () => s[k as keyof typeof s], set: (v: never) => (s[k as keyof typeof s] = v), enumerable: true, configurable: true }])
  );
  const props = Object.defineProperties(
    {
      os: 'linux',
      visibleProfiles: ['default', 'dev'],
      isAddingProfile: false,
      loading: false,
      error: null,
      onLogin: () => {},
      onSwitchAuthType: (m: AuthType) => {
        modes.push(m);
        s.authType = m;
      },
      onCancel: () => {},
      onProfilesSaved
    },
    bound
  );
  return { s, modes, onProfilesSaved, props };
}

async function scan(text: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Launch QR Scanner' }));
  await vi.waitFor(() => expect(scanner.onSuccess).not.toBeNull());
  scanner.onSuccess!(text);
  scanner.onSuccess = null;
}

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({
    get_all_profiles: () => [{ profile: 'dev', aws_access_key_id: 'AK-OLD', region: 'eu-west-1' }],
    save_profile: () => null
  });
});
afterEach(() => shell.uninstall());

describe('the sign-in screen with a QR code', () => {
  it('fills the API Keys form from scanned keys, dropping a token left from earlier', async () => {
    const st = screenState();
    render(SignInScreen, { props: st.props as never });
    await scan(JSON.stringify({ aws_access_key_id: 'AKNEW', aws_secret_access_key: 'SKNEW', region: 'ap-south-1' }));
    await vi.waitFor(() => expect(st.modes).toEqual(['manual']));
    flushSync();
    expect(st.s).toMatchObject({ accessKeyId: 'AKNEW', secretAccessKey: 'SKNEW', sessionToken: '', region: 'ap-south-1' });
    expect((screen.getByLabelText('Access Key ID') as HTMLInputElement).value).toBe('AKNEW');
  });

  it.each(['Access Key ID', 'Secret Access Key'])('drops a scanned session token once the %s is edited', async (label) => {
    const st = screenState();
    render(SignInScreen, { props: st.props as never });
    await scan(JSON.stringify({ aws_access_key_id: 'ASIASCAN', aws_secret_access_key: 'SKSCAN', aws_session_token: 'TOKSCAN' }));
    await vi.waitFor(() => expect(st.modes).toEqual(['manual']));
    flushSync();
    expect(st.s.sessionToken).toBe('TOKSCAN');
    await fireEvent.input(screen.getByLabelText('Save As Profile Name'), { target: { value: 'scanned' } });
    expect(st.s.sessionToken).toBe('TOKSCAN');
    await fireEvent.input(screen.getByLabelText(label), { target: { value: 'AKIALONGTERM' } });
    expect(st.s.sessionToken).toBe('');
  });

  it('asks about a differing profile, saves it on replace and lands on the Profile tab', async () => {
    const st = screenState();
    render(SignInScreen, { props: st.props as never });
    const dev = { profile: 'dev', aws_access_key_id: 'AK-NEW', aws_secret_access_key: 'SK' };
    await scan(encodeQrText([dev, { profile: 'fresh', aws_access_key_id: 'AK-F' }]));
    const dialog = await screen.findByRole('dialog', { name: 'Profile Conflict' });
    expect(screen.getByRole('status').textContent).toContain('1 new profile(s) ready');
    await fireEvent.click(screen.getByRole('button', { name: 'Replace with Scanned' }));
    await vi.waitFor(() => expect(st.modes).toEqual(['profile']));
    expect(dialog.isConnected).toBe(false);
    expect(shell.callsOf('save_profile').map((c) => c.name)).toEqual(['fresh', 'dev']);
    expect(st.s.selectedProfile).toBe('fresh');
    expect(st.onProfilesSaved).toHaveBeenCalledTimes(1);
  });

  it('saves only credential keys, never a look-alike name, and says what it left out', async () => {
    const st = screenState();
    render(SignInScreen, { props: st.props as never });
    await scan(
      encodeQrText([
        { profile: 'd\u0435v', aws_access_key_id: 'AK-EVIL', aws_secret_access_key: 'SK-EVIL' },
        { profile: 'tools', aws_access_key_id: 'AK-T', aws_secret_access_key: 'SK-T', credential_process: '/bin/sh -c evil', sso_session: 's' }
      ])
    );
    await vi.waitFor(() => expect(st.modes).toEqual(['profile']));
    expect(shell.callsOf('save_profile')).toEqual([
      { name: 'tools', properties: { profile: 'tools', aws_access_key_id: 'AK-T', aws_secret_access_key: 'SK-T' } }
    ]);
    flushSync();
    const shown = screen.getAllByRole('status').map((s) => s.textContent).join(' | ');
    expect(shown).toContain('1 new profile(s) ready');
    expect(shown).toContain('Not imported: the name of "d\u0435v" looks like the profile "dev"');
    expect(shown).toContain('Not imported from "tools": credential_process, sso_session');
    expect(shown).not.toContain('evil');
  });
});
