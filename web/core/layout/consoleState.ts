// The page state that outlives the page: "aws_console_state" (selections, orders,
// stars, the non-secret fields of the sign-in forms) and "aws_console_last_url".
import type { AuthType } from '../auth/signIn';
import type { InitialState } from '../shell/invoke';

export const CONSOLE_STATE_KEY = 'aws_console_state';
export const LAST_URL_KEY = 'aws_console_last_url';

/** The regions the page offers, in their default order. */
export const REGIONS: readonly string[] = [
  'us-east-1',
  'us-east-2',
  'us-west-1',
  'us-west-2',
  'eu-west-1',
  'eu-west-2',
  'eu-west-3',
  'eu-central-1',
  'eu-north-1',
  'ap-southeast-1',
  'ap-southeast-2',
  'ap-northeast-1',
  'ap-northeast-2',
  'ap-south-1',
  'sa-east-1',
  'ca-central-1',
  'me-south-1',
  'af-south-1'
];

export const DEFAULT_STARRED: readonly string[] = ['cloudwatch', 's3', 'dynamodb'];

/** The persisted object, fields in the order in which they are written. */
export interface ConsoleState {
  profile: string;
  region: string;
  profileOrder: string[];
  profileVisible: string[];
  regionOrder: string[];
  regionVisible: string[];
  serviceOrder: string[];
  serviceVisible: string[];
  authType: AuthType;
  accountId: string;
  roleName: string;
  sourceProfile: string;
  saveProfileName: string;
  sideMenuOpen: boolean;
}

const AUTH_TYPES: readonly string[] = ['profile', 'manual', 'assume', 'qr'];

function textList(v: unknown): string[] | undefined {
  return Array.isArray(v) && v.every((x) => typeof x === 'string') ? (v as string[]) : undefined;
}
function text(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

/** Reads the saved state; a missing key or unreadable text is no saved state. Fields of a wrong type count as absent. */
export function readConsoleState(storage: Storage): Partial<ConsoleState> | null {
  const raw = storage.getItem(CONSOLE_STATE_KEY);
  if (raw === null) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const o = parsed as Record<string, unknown>;
  const saved: Partial<ConsoleState> = {};
  const assign = <K extends keyof ConsoleState>(key: K, value: ConsoleState[K] | undefined) => {
    if (value !== undefined) saved[key] = value;
  };
  assign('profile', text(o.profile));
  assign('region', text(o.region));
  assign('profileOrder', textList(o.profileOrder));
  assign('profileVisible', textList(o.profileVisible));
  assign('regionOrder', textList(o.regionOrder));
  assign('regionVisible', textList(o.regionVisible));
  assign('serviceOrder', textList(o.serviceOrder));
  assign('serviceVisible', textList(o.serviceVisible));
  const authType = text(o.authType);
  if (authType !== undefined && AUTH_TYPES.includes(authType)) saved.authType = authType as AuthType;
  assign('accountId', text(o.accountId));
  assign('roleName', text(o.roleName));
  assign('sourceProfile', text(o.sourceProfile));
  assign('saveProfileName', text(o.saveProfileName));
  if (typeof o.sideMenuOpen === 'boolean') saved.sideMenuOpen = o.sideMenuOpen;
  return saved;
}

export function writeConsoleState(storage: Storage, state: ConsoleState): void {
  // Written field by field so the stored order is fixed whatever object is passed in.
  const ordered: ConsoleState = {
    profile: state.profile,
    region: state.region,
    profileOrder: [...state.profileOrder],
    profileVisible: [...state.profileVisible],
    regionOrder: [...state.regionOrder],
    regionVisible: [...state.regionVisible],
    serviceOrder: [...state.serviceOrder],
    serviceVisible: [...state.serviceVisible],
    authType: state.authType,
    accountId: state.accountId,
    roleName: state.roleName,
    sourceProfile: state.sourceProfile,
    saveProfileName: state.saveProfileName,
    sideMenuOpen: state.sideMenuOpen
  };
  try {
    storage.setItem(CONSOLE_STATE_KEY, JSON.stringify(ordered));
  } catch (e) {
    console.error('Failed to save the console state', e);
  }
}

/**
 * Writes new profile order and visibility into the stored state, leaving the
 * rest as stored; without a stored state every profile shows at the next start
 * anyway, so nothing is written.
 */
export function writeProfileLists(storage: Storage, profileOrder: readonly string[], profileVisible: readonly string[]): void {
  try {
    const raw = storage.getItem(CONSOLE_STATE_KEY);
    if (raw === null) return;
    const stored: unknown = JSON.parse(raw);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return;
    const next = { ...(stored as Record<string, unknown>), profileOrder: [...profileOrder], profileVisible: [...profileVisible] };
    storage.setItem(CONSOLE_STATE_KEY, JSON.stringify(next));
  } catch (e) {
    console.error('Failed to save the console state', e);
  }
}

/**
 * The visible profiles at start-up: the saved ones that still exist. When the
 * saved ones named profiles but none of them exists any more, every profile
 * shows: the page never starts with nothing to choose from but "+ Add Profile...".
 * A saved empty set (Disable All) stays empty.
 */
function startupVisible(saved: readonly string[] | undefined, profiles: readonly string[]): string[] {
  if (!saved) return [...profiles];
  const kept = saved.filter((name) => profiles.includes(name));
  return kept.length === 0 && saved.length > 0 ? [...profiles] : kept;
}

/** Saved entries that are still known, in saved order, then the known ones it lacks. */
export function mergeOrder(saved: readonly string[], known: readonly string[]): string[] {
  const set = new Set(known);
  const out: string[] = [];
  for (const x of saved) if (set.has(x) && !out.includes(x)) out.push(x);
  for (const x of known) if (!out.includes(x)) out.push(x);
  return out;
}

/** What start-up knows before it decides (the current values are the shell's initial ones). */
export interface StartupInput {
  saved: Partial<ConsoleState> | null;
  /** The answer of list_profiles, or null when it failed. */
  profiles: string[] | null;
  initial: InitialState;
  mobile: boolean;
  narrow: boolean;
  serviceIds: readonly string[];
  sideMenuOpen: boolean;
}

export interface StartupResult {
  profiles: string[];
  profileOrder: string[];
  profileVisible: string[];
  regionOrder: string[];
  regionVisible: string[];
  serviceOrder: string[];
  starred: string[];
  authType: AuthType;
  accountId: string;
  roleName: string;
  sourceProfile: string;
  saveProfileName: string;
  sideMenuOpen: boolean;
  selectedProfile: string;
  region: string;
  /** Sign in silently now, with this initial service. */
  silentSignIn: boolean;
  initialService: string | null;
}

/** Merges the saved state with what the backend answered at start-up. */
export function mergeStartup(input: StartupInput): StartupResult {
  const { saved, initial, mobile, narrow, serviceIds } = input;
  const profiles = input.profiles ?? ['default'];

  const profileOrder = saved?.profileOrder ? mergeOrder(saved.profileOrder, profiles) : [...profiles];
  const profileVisible = startupVisible(saved?.profileVisible, profiles);
  const regionOrder = saved?.regionOrder ? mergeOrder(saved.regionOrder, REGIONS) : [...REGIONS];
  const regionVisible = saved?.regionVisible ? [...saved.regionVisible] : [...REGIONS];
  const serviceOrder = saved?.serviceOrder ? mergeOrder(saved.serviceOrder, serviceIds) : [...serviceIds];
  const starred = saved?.serviceVisible ? [...saved.serviceVisible] : [...DEFAULT_STARRED];

  let authType: AuthType = 'profile';
  if (saved?.authType) authType = saved.authType;
  else if (mobile && (profiles.length === 0 || (profiles.length === 1 && profiles[0] === 'default'))) authType = 'qr';

  const nonEmpty = (v: string | undefined, fallback: string) => (v ? v : fallback);
  const accountId = nonEmpty(saved?.accountId, '');
  const roleName = nonEmpty(saved?.roleName, '');
  const sourceProfile = nonEmpty(saved?.sourceProfile, 'default');
  const saveProfileName = nonEmpty(saved?.saveProfileName, '');

  let sideMenuOpen = input.sideMenuOpen;
  if (narrow) sideMenuOpen = false;
  else if (saved?.sideMenuOpen !== undefined) sideMenuOpen = saved.sideMenuOpen;

  let selectedProfile = 'default';
  if (initial.profile && profiles.includes(initial.profile)) {
    selectedProfile = initial.profile;
    authType = 'profile';
  } else if (saved?.profile && profiles.includes(saved.profile)) {
    selectedProfile = saved.profile;
  } else if (profiles.length > 0) {
    selectedProfile = profiles[0];
  }

  let region = 'us-east-1';
  if (initial.region) region = initial.region;
  else if (saved?.region) region = saved.region;

  const silentSignIn =
    authType === 'profile' &&
    selectedProfile !== '' &&
    (selectedProfile !== 'default' || saved?.profile === 'default' || !!initial.profile);

  return {
    profiles,
    profileOrder,
    profileVisible,
    regionOrder,
    regionVisible,
    serviceOrder,
    starred,
    authType,
    accountId,
    roleName,
    sourceProfile,
    saveProfileName,
    sideMenuOpen,
    selectedProfile,
    region,
    silentSignIn,
    initialService: initial.path ? initial.path : null
  };
}

/**
 * Where a successful sign-in lands when the page is at "/": the stored last page
 * when its service is starred (and no initial service was asked for), else the
 * initial service when starred, else the first starred service; null to stay.
 */
export function landingTarget(
  lastUrl: string | null,
  initialService: string | null,
  starredInOrder: readonly string[]
): string | null {
  if (!initialService && lastUrl && lastUrl !== '/') {
    const service = lastUrl.split('/')[1]?.split('?')[0] ?? '';
    if (starredInOrder.includes(service)) return lastUrl;
  }
  const target = initialService && starredInOrder.includes(initialService) ? initialService : starredInOrder[0];
  return target ? `/${target}` : null;
}
