import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { CONSOLE_STATE_KEY } from './consoleState';
import { ShellState } from './shellState.svelte';
import { startUp } from './startup';

let shell: FakeShell;
beforeEach(() => localStorage.clear());
afterEach(() => shell.uninstall());

describe('startUp', () => {
  it.each([
    ['Linux x86_64', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', 'linux'],
    ['Win32', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)', 'windows']
  ])('falls back to the web view\'s platform (%s) and to the profile default when the backend fails', async (platform, agent, os) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell = installFakeShell({ get_initial_state: () => ({ path: null, region: null, profile: null }) });
    const state = new ShellState();
    const signIn = vi.fn(async () => {});
    await startUp(state, { storage: localStorage, narrow: false, signIn });
    expect(state.os).toBe(os);
    expect(state.profiles).toEqual(['default']);
    expect(state.selectedProfile).toBe('default');
    expect(signIn).not.toHaveBeenCalled();
    expect(shell.calls.map((c) => c.command)).toEqual(['get_os', 'get_initial_state', 'list_profiles']);
  });

  it('restores the saved state and signs in silently with the forked window service', async () => {
    localStorage.setItem(
      CONSOLE_STATE_KEY,
      JSON.stringify({ profile: 'default', region: 'eu-west-1', serviceVisible: ['s3'], authType: 'profile', sideMenuOpen: false })
    );
    shell = installFakeShell({
      get_os: () => 'linux',
      get_initial_state: () => ({ path: 'ec2', region: null, profile: null }),
      list_profiles: () => ['default', 'work']
    });
    const state = new ShellState();
    const signIn = vi.fn(async () => {});
    await startUp(state, { storage: localStorage, narrow: false, signIn });
    expect(state).toMatchObject({ os: 'linux', region: 'eu-west-1', selectedProfile: 'default', starred: ['s3'], sideMenuOpen: false });
    expect(state.visibleProfileList).toEqual(['default', 'work']);
    expect(signIn).toHaveBeenCalledWith(true, 'ec2');
  });
});
