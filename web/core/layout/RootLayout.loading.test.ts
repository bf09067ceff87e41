// The sign-in's code is loaded apart from the sign-in screen's. A sign-in asked
// for before it is there starts once it is, unless something superseded it.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetPage, visited } from '../testing/appState.svelte';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import RootLayout from './RootLayout.svelte';

vi.mock('$app/state', () => import('../testing/appState.svelte'));
vi.mock('$app/navigation', () => import('../testing/appState.svelte'));

// The sign-in's module arrives when the test lets it.
const code = vi.hoisted(() => {
  let open = () => {};
  const arrived = new Promise<void>((resolve) => (open = resolve));
  return { arrived, open: () => open() };
});
vi.mock('../auth/signIn', async (importOriginal) => {
  await code.arrived;
  return importOriginal();
});

const children = createRawSnippet(() => ({ render: () => '<p>page content</p>' }));
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  resetPage('/');
  shell = installFakeShell({
    get_os: () => 'linux',
    get_initial_state: () => ({ path: null, region: null, profile: null }),
    list_profiles: () => ['default'],
    get_all_profiles: () => [{ profile: 'default', aws_access_key_id: 'AKIDDEFAULT', aws_secret_access_key: 's' }],
    get_default_download_directory: () => '/tmp'
  });
});
afterEach(() => shell.uninstall());

describe('RootLayout while the sign-in code loads', () => {
  it('drops a Connect superseded by a change of mode before the code arrived; a later Connect signs in', async () => {
    render(RootLayout, { children });
    const connect = await screen.findByRole('button', { name: 'Connect' });
    await waitFor(() => expect((connect as HTMLButtonElement).disabled).toBe(false));
    await fireEvent.click(connect);
    await fireEvent.click(screen.getByRole('tab', { name: 'API Keys' }));

    code.open();
    await import('../auth/signIn');
    // What is left of the page's import are promise steps: one macrotask later they are over.
    await new Promise((r) => setTimeout(r, 0));
    // Nothing of that sign-in ran, in either mode: no profile saved or read, no error.
    expect(shell.callsOf('save_profile')).toHaveLength(0);
    expect(shell.callsOf('get_all_profiles')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('tab', { name: 'API Keys', selected: true })).toBeTruthy();

    await fireEvent.click(screen.getByRole('tab', { name: 'Profile' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Connect' }));
    // The main view's code, too, is imported apart; on a busy machine that may take a while.
    await screen.findByText('page content', undefined, { timeout: 20000 });
    expect(shell.callsOf('get_all_profiles')).toHaveLength(1);
    expect(visited).toEqual(['/cloudwatch']);
  });
});
