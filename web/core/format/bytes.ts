// Byte counts as text. The short form (B .. TB, one decimal) is the common
// one; the long form (Bytes .. PB, two decimals) is used for bucket sizes.

export type ByteForm = 'short' | 'long';

const FORMS = {
  short: { zero: '0 B', units: ['B', 'KB', 'MB', 'GB', 'TB'], decimals: 1 },
  long: { zero: '0 Bytes', units: ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB'], decimals: 2 }
} as const;

/** 1536 -> "1.5 KB", 1048576 -> "1 MB"; zero or a value that is no number -> "0 B" ("0 Bytes"). */
export function formatBytes(bytes: number | null | undefined, form: ByteForm = 'short'): string {
  const f = FORMS[form];
  if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes === 0) return f.zero;
  // The unit is the whole part of log1024, kept within the unit list; dividing
  // step by step keeps exact powers of 1024 exact.
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < f.units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${parseFloat(value.toFixed(f.decimals))} ${f.units[unit]}`;
}
