import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { page, resetPage, visited } from '../testing/appState.svelte';
import { settingsStore } from '../stores/settings.svelte';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { CONSOLE_STATE_KEY } from './consoleState';
import RootLayout from './RootLayout.svelte';

vi.mock('$app/state', () => import('../testing/appState.svelte'));
vi.mock('$app/navigation', () => import('../testing/appState.svelte'));
vi.mock('../qr/qrImage', () => ({ qrImage: async () => 'data:image/png;base64,AAAA' }));

// jsdom has no Web Animations; the list's move animation needs these two.
Element.prototype.getAnimations ??= () => [];
Element.prototype.animate ??= function () {
  const a = { onfinish: null as null | (() => void), cancel() {}, finish() {}, play() {} };
  queueMicrotask(() => a.onfinish?.());
  return a as unknown as Animation;
};

const children = createRawSnippet(() => ({ render: () => '<p>page content</p>' }));
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetPage('/');
  shell = installFakeShell({
    get_os: () => 'linux',
    get_initial_state: () => ({ path: null, region: null, profile: null }),
    list_profiles: () => ['default', 'work'],
    get_all_profiles: () => [
      { profile: 'default', aws_access_key_id: 'AKIDDEFAULT', aws_secret_access_key: 's', region: 'eu-west-1' },
      { profile: 'work', aws_access_key_id: 'AKIDWORK', aws_secret_access_key: 's' }
    ],
    fork_process: () => null,
    get_default_download_directory: () => '/tmp'
  });
});
afterEach(() => shell.uninstall());

const saved = () => JSON.parse(localStorage.getItem(CONSOLE_STATE_KEY) ?? 'null');

// The main view with the page. Its code and the sign-in's are imported apart, the
// first time in a file; on a busy machine that may take a while.
const mainView = () => screen.findByText('page content', undefined, { timeout: 20000 });

async function signedIn() {
  localStorage.setItem(CONSOLE_STATE_KEY, JSON.stringify({ profile: 'default', serviceVisible: ['s3', 'ec2'] }));
  render(RootLayout, { children });
  await mainView();
}

describe('RootLayout', () => {
  it('shows the sign-in screen on a first start, then lands on the first starred service after Connect', async () => {
    render(RootLayout, { children });
    const connect = await screen.findByRole('button', { name: 'Connect' });
    expect(screen.queryByText('page content')).toBeNull();
    await fireEvent.click(connect);
    await mainView();
    expect(visited).toEqual(['/cloudwatch']);
    expect(saved()).toMatchObject({ profile: 'default', authType: 'profile', serviceVisible: ['cloudwatch', 's3', 'dynamodb'] });
  });

  it('signs in silently with a saved default profile and lands by the last page when its service is starred', async () => {
    localStorage.setItem('aws_console_last_url', '/ec2/instances?x=1');
    await signedIn();
    expect(visited).toEqual(['/ec2/instances?x=1']);
  });

  it('lists starred services first, searches, and says when nothing matches', async () => {
    await signedIn();
    const nav = screen.getByRole('navigation', { name: 'Services' });
    const labels = () => [...nav.querySelectorAll('[data-service] > button:first-child')].map((b) => b.textContent?.trim());
    expect(labels().slice(0, 3)).toEqual(['EC2', 'S3', 'CloudFormation']);
    expect(nav.textContent).toContain('All Services');
    await fireEvent.input(screen.getByPlaceholderText('Search services...'), { target: { value: 'zzz' } });
    expect(nav.textContent).toContain('No services found matching "zzz"');
  });

  it('writes the state on a star toggle and goes to a newly starred service', async () => {
    await signedIn();
    visited.length = 0;
    const row = screen.getByText('Lambda').closest('div') as HTMLElement;
    await fireEvent.click(row.querySelector('button[aria-pressed]') as HTMLElement);
    expect(saved().serviceVisible).toEqual(['s3', 'ec2', 'lambda']);
    expect(visited).toEqual(['/lambda']);
  });

  it('forks with the current service, region and profile', async () => {
    await signedIn();
    page.url = new URL('http://localhost/s3');
    await fireEvent.click(screen.getByTitle('Fork to new window'));
    expect(shell.callsOf('fork_process')).toEqual([{ path: 's3', region: 'us-east-1', profile: 'default' }]);
  });

  it('opens the sign-in screen for a new profile and returns on cancel', async () => {
    await signedIn();
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    expect(await screen.findByRole('tab', { name: 'API Keys', selected: true })).toBeTruthy();
    expect(screen.queryByRole('tab', { name: 'Profile' })).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await mainView();
  });

  it('shows again the profile and region in use when adding a profile is cancelled', async () => {
    localStorage.setItem(CONSOLE_STATE_KEY, JSON.stringify({ profile: 'work', region: 'eu-north-1', serviceVisible: ['s3'] }));
    render(RootLayout, { children });
    await mainView();
    page.url = new URL('http://localhost/s3');
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    await fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    await mainView();
    expect((screen.getByLabelText('Profile') as HTMLSelectElement).value).toBe('work');
    expect((screen.getByLabelText('Region') as HTMLSelectElement).value).toBe('eu-north-1');
    await fireEvent.click(screen.getByTitle('Fork to new window'));
    expect(shell.callsOf('fork_process')).toEqual([{ path: 's3', region: 'eu-north-1', profile: 'work' }]);
  });

  it('shows on cancel the profile in use, also when a switch to another was under way when adding began', async () => {
    await signedIn();
    const answers: ((r: unknown) => void)[] = [];
    shell.on('get_all_profiles', () => new Promise((r) => answers.push(r)));
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: 'work' } });
    await waitFor(() => expect(answers).toHaveLength(1));
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    answers[0]([{ profile: 'work', aws_access_key_id: 'AKIDWORK', aws_secret_access_key: 's' }]);
    await fireEvent.click(await screen.findByRole('button', { name: 'Close' }));
    await mainView();
    expect((screen.getByLabelText('Profile') as HTMLSelectElement).value).toBe('default');
  });

  it('keeps the sign-in screen for a new profile when a sign-in under way ends', async () => {
    await signedIn();
    const answers: ((r: unknown) => void)[] = [];
    shell.on('get_all_profiles', () => new Promise((r) => answers.push(r)));
    await fireEvent.change(screen.getByLabelText('Region'), { target: { value: 'us-west-2' } });
    await waitFor(() => expect(answers).toHaveLength(1));
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    await screen.findByRole('tab', { name: 'API Keys', selected: true });
    answers[0]([{ profile: 'default', aws_access_key_id: 'AKIDDEFAULT', aws_secret_access_key: 's' }]);
    // The rest of that sign-in is promise steps only: one macrotask later it is over.
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.getByRole('tab', { name: 'API Keys', selected: true })).toBeTruthy();
    expect(screen.queryByText('page content')).toBeNull();
    expect((screen.getByRole('button', { name: 'Connect' }) as HTMLButtonElement).textContent).toBe('Connect');
    expect(saved().authType).not.toBe('manual');
  });

  it('offers a profile added after the first sign-in for export: the settings are made with the main view', async () => {
    await signedIn();
    await fireEvent.click(screen.getByTitle('Settings'));
    // The dialog's code comes with the main view, a moment after it.
    await fireEvent.click(await screen.findByRole('tab', { name: 'Export Keys' }, { timeout: 20000 }));
    expect(await screen.findByText('1 of 2')).toBeTruthy();
    await fireEvent.click(screen.getByTitle('Close'));

    const fresh = { profile: 'fresh', aws_access_key_id: 'AKIDFRESH', aws_secret_access_key: 's' };
    shell.on('save_profile', () => null).on('list_profiles', () => ['default', 'work', 'fresh']);
    shell.on('get_all_profiles', () => [
      { profile: 'default', aws_access_key_id: 'AKIDDEFAULT', aws_secret_access_key: 's' },
      { profile: 'work', aws_access_key_id: 'AKIDWORK', aws_secret_access_key: 's' },
      fresh
    ]);
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    await fireEvent.input(await screen.findByLabelText('Access Key ID'), { target: { value: 'AKIDFRESH' } });
    await fireEvent.input(screen.getByLabelText('Secret Access Key'), { target: { value: 's' } });
    await fireEvent.input(screen.getByLabelText('Save As Profile Name'), { target: { value: 'fresh' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await mainView();
    await fireEvent.click(screen.getByTitle('Settings'));
    await fireEvent.click(await screen.findByRole('tab', { name: 'Export Keys' }, { timeout: 20000 }));
    expect(await screen.findByText('1 of 3')).toBeTruthy();
  });

  it('keeps a profile saved from typed keys visible at the next start, even when its first sign-in failed', async () => {
    await signedIn();
    const before = saved();
    shell.on('save_profile', () => null).on('list_profiles', () => ['default', 'work', 'typed']);
    shell.on('get_all_profiles', () => []);
    await fireEvent.change(screen.getByLabelText('Profile'), { target: { value: '__add_profile__' } });
    await fireEvent.input(await screen.findByLabelText('Access Key ID'), { target: { value: 'AKIDTYPED' } });
    await fireEvent.input(screen.getByLabelText('Secret Access Key'), { target: { value: 's' } });
    await fireEvent.input(screen.getByLabelText('Save As Profile Name'), { target: { value: 'typed' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent?.trim()).toBe('Error: Profile not found'));
    expect(saved()).toEqual({ ...before, profileOrder: ['default', 'work', 'typed'], profileVisible: ['default', 'work', 'typed'] });
  });

  it('shows a failed sign-in in the error bar and keeps the page', async () => {
    await signedIn();
    shell.on('get_all_profiles', () => {
      throw 'Could not find home directory';
    });
    await fireEvent.change(screen.getByLabelText('Region'), { target: { value: 'us-west-2' } });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Could not find home directory'));
    expect(screen.getByText('page content')).toBeTruthy();
  });

  it('loads the settings with the main view and opens them from the sidebar, filling the download folder', async () => {
    settingsStore.downloadFolder = '';
    render(RootLayout, { children });
    await screen.findByRole('button', { name: 'Connect' });
    // Not on the sign-in screen: its code is loaded with the main view.
    expect(shell.callsOf('get_default_download_directory')).toHaveLength(0);
    await fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await mainView();
    // The dialog's code is imported now; on a busy machine that may take a while.
    await waitFor(() => expect(settingsStore.downloadFolder).toBe('/tmp'), { timeout: 20000 });
    await fireEvent.click(screen.getByTitle('Settings'));
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeTruthy();
  });
});
