// How a scanned list of profiles meets the profiles already in the AWS files
// (reading the scanned text itself is readScan.ts). Pure decisions; the sign-in
// screen's import state carries them out.
import type { ProfileRecord } from '../shell/invoke';

/** A scanned profile: a flat object of texts, named by its `profile` key. */
export type ScannedProfile = Record<string, string>;

/** A scanned profile whose name exists with other values. */
export interface ProfileConflict {
  scanned: ScannedProfile;
  existing: ProfileRecord;
}

/** A bare set of keys for the API Keys form. `sessionToken` is empty when the code carries none. */
export interface ScannedKeys {
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  /** Empty when the code names no region. */
  region: string;
}

export type ScanContent =
  | { kind: 'profiles'; entries: unknown[] }
  | { kind: 'keys'; keys: ScannedKeys }
  | { kind: 'none' };

/** The keys whose values decide whether a scanned profile equals an existing one. */
export const COMPARED_KEYS = [
  'aws_access_key_id',
  'aws_secret_access_key',
  'aws_session_token',
  'region',
  'role_arn',
  'source_profile',
  'credential_process'
] as const;

/** A line break: the AWS files are line-based, so no key or value may hold one. */
export const LINE_BREAK = /[\r\n]/;

export function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** Unicode White_Space: what the profile files' readers trim around a name (a byte-order mark is not). */
const BLANKS = '\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000';
const AROUND_BLANKS = new RegExp(`^[${BLANKS}]+|[${BLANKS}]+$`, 'gu');

/**
 * The name under which a scanned profile is compared and saved: the name the
 * profile files' readers give it once written. They trim white space around a
 * name and drop a leading "profile " (then trim again), so " prod", "prod\t"
 * and "profile prod" all mean the profile "prod". No name, or only white space,
 * means "default".
 */
export function scannedName(p: ScannedProfile): string {
  let name = (p.profile ?? '').replace(AROUND_BLANKS, '');
  if (name.startsWith('profile ')) name = name.slice('profile '.length).replace(AROUND_BLANKS, '');
  return name || 'default';
}

/**
 * A scanned entry that can be written to the AWS files: an object of at least two
 * keys whose values are all texts, with no line break in any key or value (the
 * files are line-based).
 */
export function importableEntry(entry: unknown): ScannedProfile | null {
  if (!isPlainObject(entry)) return null;
  const pairs = Object.entries(entry);
  if (pairs.length <= 1) return null;
  for (const [k, v] of pairs) {
    if (typeof v !== 'string' || LINE_BREAK.test(k) || LINE_BREAK.test(v)) return null;
  }
  return entry as ScannedProfile;
}

export function sameProfile(scanned: ScannedProfile, existing: ProfileRecord): boolean {
  return COMPARED_KEYS.every((k) => scanned[k] === existing[k]);
}

export interface ImportPlan {
  /** New profiles, in scan order. */
  toSave: ScannedProfile[];
  /** Profiles whose name exists with other values, in scan order. */
  conflicts: ProfileConflict[];
  /** Entries equal to an existing profile. */
  alreadyImported: number;
}

/** Sorts the scanned entries into new profiles, conflicts and those already imported. */
export function planImport(entries: readonly unknown[], existing: readonly ProfileRecord[]): ImportPlan {
  const plan: ImportPlan = { toSave: [], conflicts: [], alreadyImported: 0 };
  for (const entry of entries) {
    const scanned = importableEntry(entry);
    if (!scanned) continue;
    const name = scannedName(scanned);
    const match = existing.find((p) => p.profile === name);
    if (!match) plan.toSave.push(scanned);
    else if (sameProfile(scanned, match)) plan.alreadyImported++;
    else plan.conflicts.push({ scanned, existing: match });
  }
  return plan;
}

/** The green summary of an import; empty when nothing was imported or new. */
export function importNotice(alreadyImported: number, fresh: number): string {
  const parts: string[] = [];
  if (alreadyImported > 0) parts.push(`${alreadyImported} profile(s) already imported`);
  if (fresh > 0) parts.push(`${fresh} new profile(s) ready`);
  return parts.join(', ');
}
