// How console pages turn a failure into the text of their red banner.

function messageOf(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return '';
}

/**
 * The error as text: its name, ": " and its message for an error record
 * ("AccessDenied: Access Denied"), the value itself for anything else.
 */
export function errorAsText(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'message' in error) {
    const name = (error as { name?: unknown }).name;
    const message = messageOf(error);
    const title = typeof name === 'string' && name !== '' ? name : 'Error';
    return message === '' ? title : `${title}: ${message}`;
  }
  return String(error);
}

/** The error's message, or the error as text when it has none. */
export function errorMessage(error: unknown): string {
  const message = messageOf(error);
  return message !== '' ? message : errorAsText(error);
}
