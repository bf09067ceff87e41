// What a scanned credentials text asks for. Apart from the import's plan: its
// decoder (the DEFLATE code) is loaded when a code has been scanned, not with
// the sign-in screen.
import { decodeQrText } from './codec';
import { isPlainObject, LINE_BREAK, type ScanContent } from './importPlan';

/** The value of the first key that is set and not empty: "" when none is, undefined when it is no text. */
function firstText(o: Record<string, unknown>, ...keys: string[]): string | undefined {
  for (const k of keys) {
    const v = o[k];
    if (v === undefined || v === null || v === '') continue;
    return typeof v === 'string' ? v : undefined;
  }
  return '';
}

/**
 * Reads a scanned text: a list of profiles to import, a set of keys for the
 * form, or nothing usable. Throws when the text cannot be decoded or parsed.
 */
export function readScan(text: string): ScanContent {
  const value = decodeQrText(text);
  if (Array.isArray(value)) return { kind: 'profiles', entries: value };
  if (!isPlainObject(value)) return { kind: 'none' };

  const accessKeyId = firstText(value, 'aws_access_key_id', 'access_key_id');
  const secretAccessKey = firstText(value, 'aws_secret_access_key', 'secret_access_key');
  const sessionToken = firstText(value, 'aws_session_token', 'session_token');
  const region = firstText(value, 'region');
  const used = [accessKeyId, secretAccessKey, sessionToken, region];
  // A value that is no text, or a line break in one, makes the object unusable.
  if (used.some((v) => v === undefined || LINE_BREAK.test(v))) return { kind: 'none' };
  if (!accessKeyId) return { kind: 'none' };
  return {
    kind: 'keys',
    keys: {
      accessKeyId,
      secretAccessKey: secretAccessKey as string,
      sessionToken: sessionToken as string,
      region: region as string
    }
  };
}
