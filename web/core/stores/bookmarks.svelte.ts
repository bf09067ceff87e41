// The user's bookmarked pages, kept in local storage under "cw_bookmarks".

export interface Bookmark {
  id: string;
  /** Path plus query string. */
  url: string;
  label: string;
}

export const BOOKMARKS_KEY = 'cw_bookmarks';

/** A random UUID; falls back to the random-number generator where randomUUID is unavailable. */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') {
    try {
      return crypto.randomUUID();
    } catch {
      // not a secure context: build one below
    }
  }
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

function text(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

function readStored(): Bookmark[] {
  // The start page drawn at build time has no storage, and no bookmarks.
  if (typeof localStorage === 'undefined') return [];
  let raw: string | null;
  try {
    raw = localStorage.getItem(BOOKMARKS_KEY);
  } catch (e) {
    console.error('Failed to parse bookmarks:', e);
    return [];
  }
  if (raw === null) return [];
  try {
    const parsed: unknown = JSON.parse(raw);
    if (!Array.isArray(parsed)) throw new TypeError('stored bookmarks are not a list');
    return parsed.map((item: unknown) => {
      const o = (item !== null && typeof item === 'object' ? item : {}) as Record<string, unknown>;
      return { id: text(o.id) ?? randomUuid(), url: text(o.url) ?? '/', label: text(o.label) ?? 'Unknown' };
    });
  } catch (e) {
    console.error('Failed to parse bookmarks:', e);
    return [];
  }
}

function routerUrl(): string {
  return typeof window === 'undefined' ? '' : window.location.pathname + window.location.search;
}

export class BookmarkStore {
  /** The bookmarks, in stored order. */
  all = $state.raw<Bookmark[]>([]);
  /** Path plus query string of the page shown; set by the page shell. */
  currentUrl = $state('');

  constructor() {
    this.all = readStored();
  }

  /** The URL of the page shown: `currentUrl`, else the router's location. */
  get pageUrl(): string {
    return this.currentUrl !== '' ? this.currentUrl : routerUrl();
  }

  get isBookmarked(): boolean {
    const url = this.pageUrl;
    return this.all.some((b) => b.url === url);
  }

  /** Bookmarks the current page, or removes its bookmark. */
  toggle(label: string): void {
    const url = this.pageUrl;
    const at = this.all.findIndex((b) => b.url === url);
    if (at !== -1) {
      this.all = this.all.filter((_, i) => i !== at);
    } else {
      this.all = [...this.all, { id: randomUuid(), url, label: label !== '' ? label : url }];
    }
    this.save();
  }

  remove(id: string): void {
    this.all = this.all.filter((b) => b.id !== id);
    this.save();
  }

  save(): void {
    try {
      localStorage.setItem(BOOKMARKS_KEY, JSON.stringify(this.all));
    } catch (e) {
      console.error('Failed to save bookmarks:', e);
    }
  }
}

/** The one bookmark list of the page, read when the page starts. */
export const bookmarkStore = new BookmarkStore();
