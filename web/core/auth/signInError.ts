// How a sign-in failure is held and shown. Apart from the sign-in itself, whose
// code (the client manager, the request handler) the sign-in screen does not
// need in order to be drawn.
import { foreignAnswerText } from '../console/errors';

/** A sign-in failure: a bare text (shown as it is) or an error (shown as "name: message"). */
export type SignInError = string | Error | null;

/** The text under which a sign-in failure is shown. */
export function signInErrorText(error: SignInError | unknown): string {
  if (error === null || error === undefined || error === '') return '';
  if (typeof error === 'string') return error;
  // An answer that is not STS's own (a proxy's HTML page) in plain words, as on the console pages.
  const foreign = foreignAnswerText(error);
  if (foreign !== undefined) return foreign;
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  if (typeof error === 'object' && 'message' in error) {
    const e = error as { name?: unknown; message?: unknown };
    return `${String(e.name ?? 'Error')}: ${String(e.message)}`;
  }
  return String(error);
}
