// The payloads invoked lately, kept in the web view's local storage and
// shared by every function page (of every account and region): newest first,
// each payload once, at most 50.

export const HISTORY_KEY = 'aws-lambda-invoke-history-global';
export const HISTORY_LIMIT = 50;

export interface HistoryEntry {
  id: string;
  /** The payload text exactly as it was sent. */
  payload: string;
  /** Milliseconds since the epoch when it was saved. */
  timestamp: number;
  /** The page parameter (name or ARN) of the function it was sent to. */
  functionName: string;
}

type Store = Pick<Storage, 'getItem' | 'setItem'>;

/** The page's local storage, or null where it cannot be reached. */
function localStore(): Store | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function isEntry(value: unknown): value is HistoryEntry {
  if (typeof value !== 'object' || value === null) return false;
  const e = value as Record<string, unknown>;
  return typeof e.id === 'string' && typeof e.payload === 'string' && typeof e.timestamp === 'number' && typeof e.functionName === 'string';
}

/** The stored history; empty when there is none or it cannot be read. Entries of another shape are left out. */
export function readHistory(store: Store | null = localStore()): HistoryEntry[] {
  try {
    const text = store?.getItem(HISTORY_KEY);
    if (!text) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter(isEntry) : [];
  } catch {
    return [];
  }
}

/** Stores the history; a storage that refuses it is ignored. */
export function writeHistory(entries: readonly HistoryEntry[], store: Store | null = localStore()): void {
  try {
    store?.setItem(HISTORY_KEY, JSON.stringify(entries));
  } catch {
    // The history is a convenience: it stays unsaved.
  }
}

/** The time in milliseconds, in decimal, then the base-36 digits of a random fraction. */
export function newHistoryId(now: number, random: () => number = Math.random): string {
  return `${now}${random().toString(36).slice(2)}`;
}

/** Whether a payload is worth keeping: not blank and not the empty object. */
export function isKeptPayload(payload: string): boolean {
  return payload.trim() !== '' && payload !== '{}';
}

/**
 * The history with a payload saved at its front (any earlier entry of the
 * same payload removed, whatever function saved it), cut to the limit. A
 * payload that is not kept answers the history unchanged (the same list).
 */
export function addToHistory(
  entries: readonly HistoryEntry[],
  payload: string,
  functionName: string,
  now: number = Date.now(),
  random: () => number = Math.random
): readonly HistoryEntry[] {
  if (!isKeptPayload(payload)) return entries;
  const entry: HistoryEntry = { id: newHistoryId(now, random), payload, timestamp: now, functionName };
  return [entry, ...entries.filter((e) => e.payload !== payload)].slice(0, HISTORY_LIMIT);
}

export function removeFromHistory(entries: readonly HistoryEntry[], id: string): HistoryEntry[] {
  return entries.filter((e) => e.id !== id);
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many} ago`;

/** How long ago an entry was saved: "Just now", "5 mins ago", "2 hours ago", "3 days ago", or its date and time after 30 days. */
export function relativeTime(timestamp: number, now: number = Date.now()): string {
  const seconds = Math.floor(Math.max(0, now - timestamp) / 1000);
  const minutes = Math.floor(seconds / 60);
  const hours = Math.floor(minutes / 60);
  const days = Math.floor(hours / 24);
  if (days >= 30) {
    const date = new Date(timestamp);
    return `${date.toLocaleDateString()} ${date.toLocaleTimeString()}`;
  }
  if (days >= 1) return plural(days, 'day', 'days');
  if (hours >= 1) return plural(hours, 'hour', 'hours');
  if (minutes >= 1) return plural(minutes, 'min', 'mins');
  return 'Just now';
}
