// "Ask, do, reload, then say so": how every console runs one of its actions.
import { confirmAction } from '../dialogs';
import { errorMessage } from './errors';

/** Where a page shows what happened: the red banner and the blue message line. */
export interface ActionTarget {
  error: string;
  message: string;
}

export interface ActionOptions {
  /** Asked first in the shell's OK/Cancel dialog; Cancel sends nothing and changes nothing. */
  confirm?: string;
  /** Runs after a successful action and before its message is shown, so it cannot clear it. */
  reload?: () => unknown;
  /** The banner text of a failure; `errorMessage` by default. */
  errorText?: (error: unknown) => string;
  /** Told when the action itself starts and ends (a dialog's busy button, say). */
  busy?: (running: boolean) => void;
}

/**
 * Runs `work`, the page's request. Its answer (text) becomes the blue message
 * line after the reload; a failure becomes the red banner and skips the reload.
 * Answers true when the action ran and succeeded.
 */
export async function runAction(
  target: ActionTarget,
  work: () => Promise<string | void> | string | void,
  options: ActionOptions = {}
): Promise<boolean> {
  if (options.confirm !== undefined && !(await confirmAction(options.confirm))) return false;
  target.error = '';
  target.message = '';
  let said: string | void;
  options.busy?.(true);
  try {
    said = await work();
  } catch (e) {
    target.error = (options.errorText ?? errorMessage)(e);
    return false;
  } finally {
    options.busy?.(false);
  }
  if (options.reload) await options.reload();
  if (typeof said === 'string') target.message = said;
  return true;
}
