// Which profiles the Export Keys tab offers, in which order, and what each QR
// code carries.
import type { ProfileRecord } from '../shell/invoke';

/** Position of a profile missing from the profile order. */
const UNORDERED = 99999;

/** The records sorted by the profile order; unordered ones last, ties by name. */
export function sortByProfileOrder(records: readonly ProfileRecord[], order: readonly string[]): ProfileRecord[] {
  const position = (r: ProfileRecord) => {
    const i = order.indexOf(r.profile);
    return i < 0 ? UNORDERED : i;
  };
  return [...records].sort((a, b) => position(a) - position(b) || a.profile.localeCompare(b.profile));
}

/** The loaded records whose name is visible, in loaded order. */
export function exportableProfiles(records: readonly ProfileRecord[], visible: readonly string[]): ProfileRecord[] {
  return records.filter((r) => visible.includes(r.profile));
}

/** A role profile: it names a role and the profile whose keys assume it. */
export function hasSource(p: ProfileRecord): boolean {
  return !!p.role_arn && !!p.source_profile;
}

/**
 * The records one QR code carries: the profile, followed by its source profile's
 * record (visible or not) when asked for and the profile is a role profile.
 */
export function exportPayload(
  profile: ProfileRecord,
  includeSource: boolean,
  records: readonly ProfileRecord[]
): ProfileRecord[] {
  if (!includeSource || !hasSource(profile)) return [profile];
  const source = records.find((r) => r.profile === profile.source_profile);
  return source ? [profile, source] : [profile];
}

/** The text of a failure, or the fallback when it has none. */
export function failureText(e: unknown, fallback: string): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error && e.message) return e.message;
  return fallback;
}
