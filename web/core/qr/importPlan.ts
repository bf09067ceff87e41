// How a scanned list of profiles meets the profiles already in the AWS files
// (reading the scanned text itself is readScan.ts). Pure decisions; the sign-in
// screen's import state carries them out.
import type { ProfileRecord } from '../shell/invoke';
import { visibleName, type NameSkeleton } from './names';

/** A scanned profile: a flat object of texts, named by its `profile` key. */
export type ScannedProfile = Record<string, string>;

/** A scanned profile whose name exists with other values. */
export interface ProfileConflict {
  /** The name it would be saved under (that of the existing profile). */
  name: string;
  /** What would be saved: the keys of SAVED_KEYS that the code carries. */
  scanned: ScannedProfile;
  existing: ProfileRecord;
  /** Keys of the code that are not imported. */
  refused: string[];
}

/** A scanned profile waiting to be saved under `name`. */
export interface PlannedProfile {
  name: string;
  properties: ScannedProfile;
}

/** What of a scanned entry is not imported, and why. */
export type Refusal =
  | { kind: 'keys'; name: string; keys: string[] }
  | { kind: 'lookalike'; name: string; like: string };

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

/**
 * The keys a profile's credentials need: all that an import saves. Others
 * (`credential_process`, which the AWS tools run as a command, `sso_*`,
 * `credential_source`, endpoints, ...) would let a code change what the
 * profile does beyond its keys, and are refused.
 */
export const SAVED_KEYS = [
  'aws_access_key_id',
  'aws_secret_access_key',
  'aws_session_token',
  'region',
  'role_arn',
  'source_profile',
  'mfa_serial',
  'external_id',
  'role_session_name'
] as const;

/** Saved keys whose values are never shown. */
export const SECRET_KEYS: ReadonlySet<string> = new Set(['aws_secret_access_key', 'aws_session_token']);

const SAVED: ReadonlySet<string> = new Set(SAVED_KEYS);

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
 * profile files' readers give it once written, as a person sees it. Its
 * compatibility forms are folded and the characters that show nothing removed
 * (names.ts); the readers trim white space around a name and drop a leading
 * "profile " (then trim again), so " prod", "prod\u200b" and "profile prod"
 * all mean the profile "prod". No name, or only white space, means "default".
 */
export function scannedName(p: ScannedProfile): string {
  return readerName(visibleName(p.profile ?? ''));
}

/** The name the profile files' readers make of a text. */
function readerName(text: string): string {
  let name = text.replace(AROUND_BLANKS, '');
  if (name.startsWith('profile ')) name = name.slice('profile '.length).replace(AROUND_BLANKS, '');
  return name || 'default';
}

/**
 * The existing profile a scanned one is: the one of exactly its name, else the
 * one of its name as a person sees it, else one whose name shows as that, so
 * that an existing name holding an invisible character is met by itself.
 */
function existingMatch(p: ScannedProfile, name: string, existing: readonly ProfileRecord[]): ProfileRecord | undefined {
  const exact = readerName(p.profile ?? '');
  return (
    existing.find((e) => e.profile === exact) ??
    existing.find((e) => e.profile === name) ??
    existing.find((e) => typeof e.profile === 'string' && visibleName(e.profile) === name)
  );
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

/** The saved keys whose value saving `scanned` would change (an empty value is not written). */
export function changedKeys(scanned: ScannedProfile, existing: ProfileRecord): string[] {
  return SAVED_KEYS.filter((k) => !!scanned[k] && scanned[k] !== existing[k]);
}

export interface ImportPlan {
  /** New profiles, in scan order. */
  toSave: PlannedProfile[];
  /** Profiles whose name exists with other values, in scan order. */
  conflicts: ProfileConflict[];
  /** Entries equal to an existing profile. */
  alreadyImported: number;
  /** What is not imported, in scan order. */
  refused: Refusal[];
}

/**
 * Sorts the scanned entries into new profiles, conflicts and those already
 * imported. Only the keys of SAVED_KEYS are kept; the others are refused. A
 * name that is not an existing one but looks like it (or like a name earlier
 * in the code) is refused whole: saved, it would be a second profile that
 * reads like the first. Names are compared as a person sees them, so an
 * existing name with an invisible character in it is met by itself.
 */
export function planImport(
  entries: readonly unknown[],
  existing: readonly ProfileRecord[],
  nameSkeleton: NameSkeleton
): ImportPlan {
  const plan: ImportPlan = { toSave: [], conflicts: [], alreadyImported: 0, refused: [] };
  const accepted: string[] = [];
  for (const entry of entries) {
    const scanned = importableEntry(entry);
    if (!scanned) continue;
    const match = existingMatch(scanned, scannedName(scanned), existing);
    const name = match?.profile ?? scannedName(scanned);
    const properties: ScannedProfile = scanned.profile ? { profile: name } : {};
    const refusedKeys: string[] = [];
    for (const [k, v] of Object.entries(scanned)) {
      if (k === 'profile') continue;
      if (SAVED.has(k)) properties[k] = v;
      else refusedKeys.push(k);
    }
    if (!match) {
      const skeleton = nameSkeleton(name);
      const like = [...existing.map((p) => p.profile), ...accepted].find(
        (other) => typeof other === 'string' && visibleName(other) !== name && nameSkeleton(other) === skeleton
      );
      if (like !== undefined) {
        plan.refused.push({ kind: 'lookalike', name, like });
        continue;
      }
    }
    if (refusedKeys.length > 0) plan.refused.push({ kind: 'keys', name, keys: refusedKeys });
    if (!SAVED_KEYS.some((k) => k in properties)) continue;
    accepted.push(name);
    if (!match) plan.toSave.push({ name, properties });
    else if (changedKeys(properties, match).length === 0) plan.alreadyImported++;
    else plan.conflicts.push({ name, scanned: properties, existing: match, refused: refusedKeys });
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

/** One line of what was not imported. */
export function refusalText(r: Refusal): string {
  if (r.kind === 'lookalike') return `Not imported: the name of "${r.name}" looks like the profile "${r.like}"`;
  return `Not imported from "${r.name}": ${r.keys.join(', ')}`;
}
