// The page's side of the shell's native dialogs.
import { invoke } from './invoke';

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** Shows a message; answers as soon as it is shown, not when it closes. */
export function message(text: string, options: MessageOptions & { okLabel?: string } = {}): Promise<null> {
  return invoke<null>('plugin:dialog|message', { message: text, ...options });
}

/** OK / Cancel: true for OK, false for Cancel or a closed dialog. */
export function confirm(
  text: string,
  options: MessageOptions & { okLabel?: string; cancelLabel?: string } = {}
): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|confirm', { message: text, ...options });
}

/** Yes / No: true for Yes. */
export function ask(
  text: string,
  options: MessageOptions & { yesLabel?: string; noLabel?: string } = {}
): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|ask', { message: text, ...options });
}

/** A file or folder chooser: the chosen path (paths with `multiple`), or null when cancelled. */
export function open(options: OpenOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenOptions): Promise<string | null>;
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', { options });
}

/**
 * A file the user chose, as the shell holds it for the page: opened when it
 * was chosen, its path never given to the page. A request body names a range
 * of it (`FileRange` of `./http`), which the shell reads as it sends it.
 */
export interface FileGrant {
  /** The shell's opaque name for the opened file, good in this window only. */
  grant: string;
  name: string;
  size: number;
  /** Its media type by its name, "application/octet-stream" when the desktop knows none. */
  type: string;
}

/** What `chooseFileGrant` fails with where the shell has no such chooser. */
export class NoFileChooser extends Error {
  override name = 'NoFileChooser';
}

/**
 * Whether the shell's file chooser with grants can serve the page: on the
 * desktop, inside the shell. Mobile systems and a page without the shell use
 * the web view's own file input.
 */
export function hasFileChooser(os: string): boolean {
  return typeof window !== 'undefined' && window.__SHELL__ !== undefined && os !== 'android' && os !== 'ios';
}

/**
 * The system's file chooser for one file to send: its grant, or null when
 * cancelled. Fails with `NoFileChooser` where the shell has none (it refuses
 * the call, or answers a path), else with the shell's text (a chosen file that
 * cannot be opened).
 */
export async function chooseFileGrant(options: Pick<OpenOptions, 'title' | 'defaultPath' | 'filters'> = {}): Promise<FileGrant | null> {
  let answer: unknown;
  try {
    answer = await invoke<unknown>('plugin:dialog|open', { options: { ...options, grant: true, multiple: false } });
  } catch (e) {
    if (typeof e === 'string' && / (not found|not allowed by ACL)$/.test(e)) throw new NoFileChooser(e);
    throw e;
  }
  if (answer === null) return null;
  if (!isFileGrant(answer)) throw new NoFileChooser('The shell answered the file chooser without a grant');
  return answer;
}

/** Ends a grant: the shell closes the file once no request reads it any more. */
export function releaseFileGrant(grant: string): Promise<boolean> {
  return invoke<boolean>('plugin:dialog|release_grant', { grant });
}

/** Whether an answer of the chooser is a grant (an older shell answers a path instead). */
export function isFileGrant(answer: unknown): answer is FileGrant {
  const a = answer as Partial<FileGrant> | null;
  return typeof a === 'object' && a !== null && typeof a.grant === 'string' && typeof a.name === 'string' && typeof a.size === 'number';
}

/** One folder, as the settings' "Browse..." asks for it. */
export function chooseFolder(title?: string): Promise<string | null> {
  const options: OpenOptions = { directory: true, multiple: false };
  if (title !== undefined) options.title = title;
  return open(options);
}

/** A save chooser: the path, or null when cancelled. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}
