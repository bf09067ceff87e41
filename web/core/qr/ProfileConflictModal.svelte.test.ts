import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { encodeQrText } from './codec';
import ProfileConflictModal from './ProfileConflictModal.svelte';
import { QrImport, type QrImportHost } from './qrImport.svelte';

const host: QrImportHost = {
  os: () => 'linux',
  mode: () => 'qr',
  fillKeys: () => {},
  selectProfile: () => {},
  switchMode: () => {},
  profilesSaved: () => {}
};

const existing = ['a', 'b', 'c'].map((p) => ({ profile: p, aws_access_key_id: `OLD-${p}`, region: 'us-east-1' }));

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell({ get_all_profiles: () => existing, save_profile: () => null });
});
afterEach(() => shell.uninstall());

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
  flushSync();
}

describe('ProfileConflictModal', () => {
  it('shows each conflict with the count of those behind it, then saves the replaced ones', async () => {
    const qr = new QrImport(host);
    render(ProfileConflictModal, { props: { qr } });
    await qr.onScan(
      encodeQrText([
        { profile: 'a', aws_access_key_id: 'NEW-a', role_arn: 'arn:aws:iam::123456789012:role/A' },
        { profile: 'b', aws_access_key_id: 'NEW-b' },
        { profile: 'c', aws_access_key_id: 'NEW-c', region: 'eu-west-1' }
      ])
    );
    flushSync();
    const dialog = screen.getByRole('dialog', { name: 'Profile Conflict' });
    expect(dialog.textContent).toContain('The profile a already exists but with different credentials or configuration.');
    expect(screen.getByText('2 more conflict(s) remaining')).toBeTruthy();
    expect(screen.getByText('Existing Profile').parentElement!.textContent).toContain('OLD-a');
    const scanned = screen.getByText('Scanned Profile').parentElement!.textContent!;
    expect(scanned).toContain('NEW-a');
    expect(scanned).toContain('Role ARN:');
    expect(scanned).not.toContain('Region:');

    await fireEvent.click(screen.getByText('Replace with Scanned'));
    await settle();
    expect(screen.getByText('1 more conflict(s) remaining')).toBeTruthy();
    await fireEvent.click(screen.getByText('Keep Existing'));
    await settle();
    expect(screen.queryByText(/more conflict\(s\) remaining/)).toBeNull();
    expect(screen.getByRole('dialog').textContent).toContain('NEW-c');
    await fireEvent.click(screen.getByText('Replace with Scanned'));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(shell.callsOf('save_profile').map((c) => c.name)).toEqual(['a', 'c']);
  });

  it('shows every key that would change, secrets masked, and the keys that are not imported', async () => {
    const secret = 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYNEWSECRET';
    const oldSecret = 'wJalrXUtnFEMI/K7MDENG/bPxRfiCYOLDSECRET';
    shell.on('get_all_profiles', () => [
      { profile: 'a', aws_access_key_id: 'OLD-a', aws_secret_access_key: oldSecret, region: 'us-east-1', output: 'json' }
    ]);
    const qr = new QrImport(host);
    render(ProfileConflictModal, { props: { qr } });
    await qr.onScan(
      encodeQrText([
        {
          profile: 'a',
          aws_access_key_id: 'OLD-a',
          aws_secret_access_key: secret,
          aws_session_token: 'FwoGZXIvYXdzENEWTOKEN',
          region: 'us-east-1',
          source_profile: 'base',
          mfa_serial: 'arn:aws:iam::123456789012:mfa/x',
          external_id: 'ext-1',
          role_session_name: 'rs',
          credential_process: 'sh -c evil'
        }
      ])
    );
    flushSync();
    const dialog = screen.getByRole('dialog', { name: 'Profile Conflict' });
    const text = dialog.textContent!;
    expect(text).not.toContain(secret);
    expect(text).not.toContain(oldSecret);
    expect(text).not.toContain('FwoGZXIvYXdzENEWTOKEN');
    expect(text).not.toContain('sh -c evil');
    const column = (heading: string) => screen.getByText(heading).parentElement!;
    const labels = (heading: string) => [...column(heading).querySelectorAll('dt')].map((d) => d.textContent);
    const values = (heading: string) => [...column(heading).querySelectorAll('dd')].map((d) => d.textContent);
    const changed = ['Secret Key:', 'Session Token:', 'Source Profile:', 'MFA Device:', 'External ID:', 'Role Session Name:'];
    expect(labels('Scanned Profile')).toEqual(changed);
    expect(labels('Existing Profile')).toEqual(changed);
    expect(values('Scanned Profile')).toEqual(['••••••••', '••••••••', 'base', 'arn:aws:iam::123456789012:mfa/x', 'ext-1', 'rs']);
    expect(values('Existing Profile')).toEqual(['••••••••', 'not set', 'not set', 'not set', 'not set', 'not set']);
    expect(text).toContain('Not imported from the code: credential_process');

    await fireEvent.click(screen.getByText('Replace with Scanned'));
    await settle();
    const [call] = shell.callsOf('save_profile');
    expect(Object.keys(call.properties as object)).not.toContain('credential_process');
  });

  it('closed with its close button, it saves nothing and keeps the conflicts', async () => {
    const qr = new QrImport(host);
    render(ProfileConflictModal, { props: { qr } });
    await qr.onScan(encodeQrText([{ profile: 'a', aws_access_key_id: 'NEW-a' }]));
    flushSync();
    await fireEvent.click(screen.getByTitle('Close'));
    flushSync();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(qr.conflicts).toHaveLength(1);
    expect(shell.callsOf('save_profile')).toEqual([]);
  });
});
