// The page's start-up sequence: the backend's answers are asked for together,
// then applied in order.
import { SERVICE_IDS } from '../services/serviceTable';
import { getInitialState, listProfiles, type InitialState } from '../shell/invoke';
import { osOrWebViewPlatform } from '../shell/platform';
import { mergeStartup, readConsoleState } from './consoleState';
import { markWhenPainted, SIGN_IN_PAINTED } from './paintMark';
import type { ShellState } from './shellState.svelte';

export interface StartupOptions {
  storage: Storage;
  narrow: boolean;
  /** Starts a sign-in (silent, with the forked window's initial service). */
  signIn(silent: boolean, initialService: string | null): Promise<void>;
}

const NO_INITIAL_STATE: InitialState = { path: null, region: null, profile: null };

/** The backend's answers that start-up waits for. */
interface StartupAnswers {
  os: Promise<string>;
  initial: Promise<InitialState | null>;
  profiles: Promise<string[]>;
}

let asked: StartupAnswers | null = null;

/**
 * Asks the backend for what start-up needs, all three at once and as early as
 * the page can (before the layout's code has loaded), so that the answers are
 * there when the sign-in screen is first drawn. The next `startUp` takes them.
 */
export function askStartupAnswers(): void {
  if (asked) return;
  asked = { os: osOrWebViewPlatform(), initial: getInitialState(), profiles: listProfiles() };
  // Each is awaited by startUp, which falls back on a failure.
  for (const answer of [asked.initial, asked.profiles]) answer.catch(() => {});
}

function takeStartupAnswers(): StartupAnswers {
  askStartupAnswers();
  const answers = asked as StartupAnswers;
  asked = null;
  return answers;
}

export async function startUp(state: ShellState, options: StartupOptions): Promise<void> {
  const answers = takeStartupAnswers();
  // Without an answer the page runs as the platform its web view reports.
  state.os = await answers.os;
  let initial: InitialState;
  try {
    initial = (await answers.initial) ?? NO_INITIAL_STATE;
  } catch {
    initial = NO_INITIAL_STATE;
  }
  const saved = readConsoleState(options.storage);
  let profiles: string[] | null;
  try {
    profiles = await answers.profiles;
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
  else markWhenPainted(SIGN_IN_PAINTED);
}
