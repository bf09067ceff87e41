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
