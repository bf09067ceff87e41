import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';
import SignInScreen from './SignInScreen.svelte';
import type { AuthType } from './signIn';

type Props = {
  os: string;
  authType: AuthType;
  accountId: string;
  roleName: string;
  sourceProfile: string;
  selectedProfile: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  mfaSerial: string;
  saveProfileName: string;
  region: string;
  visibleProfiles: string[];
  isAddingProfile: boolean;
  loading: boolean;
  error: string | Error | null;
  onLogin: () => void;
  onSwitchAuthType: (mode: AuthType) => void;
  onCancel: () => void;
  onProfilesSaved: () => void;
};

function props(over: Partial<Props> = {}): Props {
  return {
    os: 'linux',
    authType: 'profile',
    accountId: '',
    roleName: '',
    sourceProfile: 'default',
    selectedProfile: 'default',
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: '',
    mfaSerial: '',
    saveProfileName: '',
    region: 'us-east-1',
    visibleProfiles: ['default', 'work'],
    isAddingProfile: false,
    loading: false,
    error: null,
    onLogin: vi.fn(),
    onSwitchAuthType: vi.fn(),
    onCancel: vi.fn(),
    onProfilesSaved: vi.fn(),
    ...over
  };
}

const keys = { authType: 'manual' as const, accessKeyId: 'AKID', secretAccessKey: 'secret', saveProfileName: 'dev' };
const role = { authType: 'assume' as const, accountId: '123456789012', roleName: 'Admin', sourceProfile: 'default', saveProfileName: 'admin' };

describe('SignInScreen', () => {
  it.each<[string, Partial<Props>, boolean]>([
    ['profile selected', {}, false],
    ['no profile selected', { selectedProfile: '  ' }, true],
    ['loading', { loading: true }, true],
    ['keys complete', keys, false],
    ['keys without name', { ...keys, saveProfileName: ' ' }, true],
    ['keys without key id', { ...keys, accessKeyId: '' }, true],
    ['keys without secret', { ...keys, secretAccessKey: '   ' }, true],
    ['keys with an ARN serial', { ...keys, mfaSerial: 'arn:aws:iam::123456789012:mfa/me.dev@x' }, false],
    ['keys with a GovCloud ARN serial', { ...keys, mfaSerial: 'arn:aws-us-gov:iam::123456789012:mfa/me' }, false],
    ['keys with a hardware serial', { ...keys, mfaSerial: 'GAHT12345678' }, false],
    ['keys with a short account in the ARN', { ...keys, mfaSerial: 'arn:aws:iam::12345678901:mfa/me' }, true],
    ['keys with a serial of odd characters', { ...keys, mfaSerial: 'abc-123' }, true],
    ['role complete', role, false],
    ['role without account', { ...role, accountId: ' ' }, true],
    ['role without role name', { ...role, roleName: '' }, true],
    ['role without source', { ...role, sourceProfile: '' }, true],
    ['role without name', { ...role, saveProfileName: '' }, true],
    ['role with a bad serial', { ...role, mfaSerial: 'arn:aws:iam::123:mfa/x' }, true]
  ])('Connect with %s: disabled %s', (_, over, disabled) => {
    render(SignInScreen, props(over));
    const button = screen.getByRole('button', { name: over.loading ? 'Connecting...' : 'Connect' });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('keeps the profile selector still while a sign-in is under way', async () => {
    const { rerender } = render(SignInScreen, props({ loading: true }));
    expect((screen.getByLabelText('Profile') as HTMLSelectElement).disabled).toBe(true);
    await rerender({ loading: false });
    expect((screen.getByLabelText('Profile') as HTMLSelectElement).disabled).toBe(false);
  });

  it('warns under a serial that breaks the rule', () => {
    render(SignInScreen, props({ ...keys, mfaSerial: 'arn:aws:iam::1:mfa/x' }));
    expect(screen.getByText('Expected ARN format or hardware serial')).toBeTruthy();
  });

  it.each<[string, Partial<Props>, string[]]>([
    ['desktop', {}, ['Profile', 'API Keys', 'Assume Role', 'QR Code']],
    ['adding a profile', { isAddingProfile: true, authType: 'manual' }, ['API Keys', 'Assume Role', 'QR Code']],
    ['mobile with only default', { os: 'android', visibleProfiles: ['default'], authType: 'qr' }, ['API Keys', 'Assume Role', 'QR Code']],
    ['mobile with profiles', { os: 'ios' }, ['Profile', 'API Keys', 'Assume Role', 'QR Code']]
  ])('tabs on %s', (_, over, tabs) => {
    render(SignInScreen, props(over));
    expect(screen.getByRole('tablist', { name: 'Login Method' })).toBeTruthy();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(tabs);
  });

  it('reports tab choices, connects and shows the QR tab without Connect', async () => {
    const p = props();
    const { rerender } = render(SignInScreen, p);
    await fireEvent.click(screen.getByRole('tab', { name: 'Assume Role' }));
    expect(p.onSwitchAuthType).toHaveBeenCalledWith('assume');
    await fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    expect(p.onLogin).toHaveBeenCalledTimes(1);
    await rerender({ authType: 'qr' });
    expect(screen.queryByRole('button', { name: 'Connect' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Launch QR Scanner' })).toBeTruthy();
  });

  it.each<[string | Error, string]>([
    ['Profile Name is required.', 'Profile Name is required.'],
    [new Error('Profile not found'), 'Error: Profile not found'],
    [Object.assign(new Error('The security token included in the request is invalid.'), { name: 'InvalidClientTokenId' }), 'InvalidClientTokenId: The security token included in the request is invalid.']
  ])('shows the error %s as %s', (error, text) => {
    render(SignInScreen, props({ error }));
    expect(screen.getByRole('alert').textContent?.trim()).toBe(text);
  });

  it('offers a close button only while adding a profile', async () => {
    const p = props({ isAddingProfile: true, authType: 'manual' });
    render(SignInScreen, p);
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(p.onCancel).toHaveBeenCalled();
  });
});
