// The page's side of the command bridge. The native shell injects
// `window.__SHELL__` before any page script runs; everything in the page that
// talks to the backend goes through `invoke` and `listen` below.

/** A JSON value as the bridge carries it. */
export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue };

/**
 * The arguments of one call: a JSON object of named arguments. Byte values in
 * it (a `Uint8Array`, any typed array or an `ArrayBuffer`) travel as bytes,
 * not as JSON numbers, and reach the native side as they are.
 */
export type InvokeArgs = Record<string, unknown>;

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

/** What the shell injects into the page. */
export interface ShellBridge {
  invoke(command: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten;
}

declare global {
  interface Window {
    __SHELL__?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const b = typeof window !== 'undefined' ? window.__SHELL__ : undefined;
  if (!b) throw 'The command bridge is not available';
  return b;
}

/**
 * Calls a backend command or a facility ("plugin:<facility>|<command>").
 * Resolves with the JSON answer (or an ArrayBuffer for a byte answer); rejects
 * with the error text as a plain string.
 */
export async function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  let b: ShellBridge;
  try {
    b = bridge();
  } catch (e) {
    throw errorText(e);
  }
  try {
    return (await b.invoke(command, args)) as T;
  } catch (e) {
    throw errorText(e);
  }
}

/** Listens to an event emitted by the native side; the answer removes the listener. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return bridge().listen(event, (payload) => handler(payload as T));
}

/** The text of a bridge failure (the bridge rejects with strings; be lenient with anything else). */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// ---- Typed helpers for the backend commands ----

/** The initial state a forked window starts with. */
export interface InitialState {
  path: string | null;
  region: string | null;
  profile: string | null;
}

/** One profile of the AWS files, flattened: `profile` is its name. */
export interface ProfileRecord {
  profile: string;
  region?: string;
  aws_access_key_id?: string;
  aws_secret_access_key?: string;
  aws_session_token?: string;
  role_arn?: string;
  source_profile?: string;
  mfa_serial?: string;
  credential_process?: string;
  [key: string]: string | undefined;
}

export const commands = {
  getOs: () => invoke<string>('get_os'),
  getInitialState: () => invoke<InitialState>('get_initial_state'),
  listProfiles: () => invoke<string[]>('list_profiles'),
  getAllProfiles: () => invoke<ProfileRecord[]>('get_all_profiles'),
  saveProfile: (name: string, properties: Record<string, string>) =>
    invoke<null>('save_profile', { name, properties }),
  forkProcess: (path: string | null, region: string | null, profile?: string | null) => {
    const args: InvokeArgs = { path, region };
    if (profile !== undefined && profile !== null) args.profile = profile;
    return invoke<null>('fork_process', args);
  },
  setBackButtonIntercept: (enabled: boolean) => invoke<null>('set_back_button_intercept', { enabled }),
  getDefaultDownloadDirectory: () => invoke<string>('get_default_download_directory'),
  getAndroidDownloadDirectory: () => invoke<string>('get_android_download_directory'),
  /** Writes bytes to a file; the bridge carries them as bytes. */
  saveFile: (path: string, data: Uint8Array) => invoke<null>('save_file', { path, data }),
  fileExists: (path: string) => invoke<boolean>('file_exists', { path }),
  openFile: (path: string) => invoke<null>('open_file', { path }),
  openFolder: (path: string) => invoke<null>('open_folder', { path })
} as const;

export const {
  getOs,
  getInitialState,
  listProfiles,
  getAllProfiles,
  saveProfile,
  forkProcess,
  setBackButtonIntercept,
  getDefaultDownloadDirectory,
  getAndroidDownloadDirectory,
  saveFile,
  fileExists,
  openFile,
  openFolder
} = commands;
