import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { webViewPlatform } from '../shell/platform';
import { CONSOLE_STATE_KEY } from './consoleState';
import { ShellState } from './shellState.svelte';
import { SIGN_IN_PAINTED } from './paintMark';
import { askStartupAnswers, startUp } from './startup';

let shell: FakeShell;
// Frames are drawn when a test says so; those a test leaves are dropped.
let frames: FrameRequestCallback[] = [];
beforeEach(() => {
  localStorage.clear();
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (frame: FrameRequestCallback) => frames.push(frame));
});
afterEach(() => {
  shell.uninstall();
  vi.unstubAllGlobals();
});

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

describe('the start-up answers', () => {
  it('asks for all three at once, not one after the other', async () => {
    let answerOs: (os: string) => void = () => {};
    shell = installFakeShell({
      get_os: () => new Promise<string>((resolve) => (answerOs = resolve)),
      get_initial_state: () => ({ path: null, region: null, profile: null }),
      list_profiles: () => ['default']
    });
    const state = new ShellState();
    const started = startUp(state, { storage: localStorage, narrow: false, signIn: vi.fn(async () => {}) });
    await Promise.resolve();
    expect(shell.calls.map((c) => c.command)).toEqual(['get_os', 'get_initial_state', 'list_profiles']);
    answerOs('linux');
    await started;
    expect(state.os).toBe('linux');
  });

  it('takes the answers asked for before the layout loaded, once', async () => {
    shell = installFakeShell({
      get_os: () => 'linux',
      get_initial_state: () => ({ path: null, region: null, profile: null }),
      list_profiles: () => ['early']
    });
    askStartupAnswers();
    askStartupAnswers();
    shell.on('list_profiles', () => ['late']);
    const state = new ShellState();
    await startUp(state, { storage: localStorage, narrow: false, signIn: vi.fn(async () => {}) });
    expect(state.profiles).toEqual(['early']);
    expect(shell.callsOf('list_profiles')).toHaveLength(1);
    // A later start-up asks again.
    await startUp(new ShellState(), { storage: localStorage, narrow: false, signIn: vi.fn(async () => {}) });
    expect(shell.callsOf('list_profiles')).toHaveLength(2);
  });

  it('falls back when answers asked for early fail', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell = installFakeShell({});
    askStartupAnswers();
    // The failures are not left unhandled while nobody waits for them yet.
    await new Promise((r) => setTimeout(r, 0));
    const state = new ShellState();
    await startUp(state, { storage: localStorage, narrow: false, signIn: vi.fn(async () => {}) });
    expect(state.os).toBe(webViewPlatform());
    expect(state.profiles).toEqual(['default']);
  });
});

describe('the sign-in screen mark', () => {
  const painted = async () => {
    for (const frame of frames.splice(0)) frame(performance.now());
    // The mark's task was queued by the frame: this one runs after it.
    await new Promise((r) => setTimeout(r, 0));
  };

  it('is set once the sign-in screen with the profiles has been drawn', async () => {
    const mark = vi.spyOn(performance, 'mark');
    shell = installFakeShell({ get_os: () => 'linux', get_initial_state: () => null, list_profiles: () => ['default'] });
    await startUp(new ShellState(), { storage: localStorage, narrow: false, signIn: vi.fn(async () => {}) });
    expect(mark).not.toHaveBeenCalled();
    await painted();
    expect(mark).toHaveBeenCalledWith(SIGN_IN_PAINTED);
  });

  it('is not set when the page signs in silently instead', async () => {
    const mark = vi.spyOn(performance, 'mark');
    shell = installFakeShell({ get_os: () => 'linux', get_initial_state: () => null, list_profiles: () => ['work'] });
    const signIn = vi.fn(async () => {});
    await startUp(new ShellState(), { storage: localStorage, narrow: false, signIn });
    await painted();
    expect(signIn).toHaveBeenCalled();
    expect(mark).not.toHaveBeenCalledWith(SIGN_IN_PAINTED);
  });
});
