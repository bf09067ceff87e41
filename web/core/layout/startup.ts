// The page's start-up sequence: each step waits for the one before.
import { SERVICE_IDS } from '../services/serviceTable';
import { getInitialState, listProfiles, type InitialState } from '../shell/invoke';
import { osOrWebViewPlatform } from '../shell/platform';
import { mergeStartup, readConsoleState } from './consoleState';
import type { ShellState } from './shellState.svelte';

export interface StartupOptions {
  storage: Storage;
  narrow: boolean;
  /** Starts a sign-in (silent, with the forked window's initial service). */
  signIn(silent: boolean, initialService: string | null): Promise<void>;
}

const NO_INITIAL_STATE: InitialState = { path: null, region: null, profile: null };

export async function startUp(state: ShellState, options: StartupOptions): Promise<void> {
  // Without an answer the page runs as the platform its web view reports.
  state.os = await osOrWebViewPlatform();
  let initial: InitialState;
  try {
    initial = (await getInitialState()) ?? NO_INITIAL_STATE;
  } catch {
    initial = NO_INITIAL_STATE;
  }
  const saved = readConsoleState(options.storage);
  let profiles: string[] | null;
  try {
    profiles = await listProfiles();
  } catch {
    profiles = null;
  }
  const result = mergeStartup({
    saved,
    profiles,
    initial,
    mobile: state.mobile,
    narrow: options.narrow,
    serviceIds: SERVICE_IDS,
    sideMenuOpen: state.sideMenuOpen
  });
  state.applyStartup(result);
  if (result.silentSignIn) await options.signIn(true, result.initialService);
}
