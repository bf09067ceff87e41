// The two ways a page asks the user something small.
//
// Confirmation: the shell replaces window.confirm with its native message
// dialog (OK / Cancel) and makes it answer a promise, so it is always awaited.
// Single values: the web view's own blocking input prompt.

/**
 * Asks for confirmation; true only when the user pressed OK. A dialog that
 * fails to show counts as no confirmation.
 */
export async function confirmAction(message: string): Promise<boolean> {
  try {
    const answer: unknown = await (window.confirm(message) as boolean | Promise<boolean>);
    return answer === true;
  } catch (e) {
    console.error('Confirmation dialog failed', e);
    return false;
  }
}

/** Runs the action only after the user confirmed; answers whether it ran. */
export async function ifConfirmed(message: string, action: () => unknown | Promise<unknown>): Promise<boolean> {
  if (!(await confirmAction(message))) return false;
  await action();
  return true;
}

/** Asks for one value: the typed text (possibly empty), or null for Cancel. */
export function promptValue(message: string, defaultValue?: string): string | null {
  return defaultValue === undefined ? window.prompt(message) : window.prompt(message, defaultValue);
}
