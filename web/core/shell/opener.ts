// The page's side of the shell's opener: URLs and files go to the system's
// default handlers (the browser, the mail program, the file manager).
import { invoke } from './invoke';

/**
 * Opens a URL outside the web view. The shell allows file, http, https, mailto
 * and tel URLs and rejects others with "Not allowed to open url URL".
 */
export function openUrl(url: string): Promise<null> {
  return invoke<null>('plugin:opener|open_url', { url });
}

/** Shows a file in the file manager. */
export function revealItemInDir(path: string): Promise<null> {
  return invoke<null>('plugin:opener|reveal_item_in_dir', { path });
}
