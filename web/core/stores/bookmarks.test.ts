import { afterEach, describe, expect, it, vi } from 'vitest';
import { BOOKMARKS_KEY, BookmarkStore } from './bookmarks.svelte';

afterEach(() => localStorage.clear());

describe('BookmarkStore', () => {
  it('toggles the current page; a different query string is a different page', () => {
    const s = new BookmarkStore();
    s.currentUrl = '/s3?prefix=a';
    s.toggle('S3');
    expect(s.isBookmarked).toBe(true);
    s.currentUrl = '/s3?prefix=b';
    expect(s.isBookmarked).toBe(false);
    s.toggle('');
    expect(s.all.map((b) => [b.url, b.label])).toEqual([
      ['/s3?prefix=a', 'S3'],
      ['/s3?prefix=b', '/s3?prefix=b']
    ]);
    s.toggle('again');
    expect(s.all.map((b) => b.url)).toEqual(['/s3?prefix=a']);
    expect(JSON.parse(localStorage.getItem(BOOKMARKS_KEY)!)).toEqual(s.all);
  });

  it('falls back to the location when no current URL is set', () => {
    window.history.replaceState(null, '', '/lambda?x=1');
    const s = new BookmarkStore();
    s.toggle('Lambda');
    expect(s.all[0].url).toBe('/lambda?x=1');
  });

  it('normalises stored entries without writing them back', () => {
    const stored = JSON.stringify([{ url: '/a', label: 'A' }, {}]);
    localStorage.setItem(BOOKMARKS_KEY, stored);
    const first = new BookmarkStore();
    const second = new BookmarkStore();
    expect(first.all.map((b) => [b.url, b.label])).toEqual([['/a', 'A'], ['/', 'Unknown']]);
    expect(first.all[0].id).not.toBe(second.all[0].id);
    expect(localStorage.getItem(BOOKMARKS_KEY)).toBe(stored);
  });

  it.each(['{not json', '{"a":1}'])('starts empty on unreadable storage %s', (raw) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(BOOKMARKS_KEY, raw);
    expect(new BookmarkStore().all).toEqual([]);
    expect(log.mock.calls[0][0]).toBe('Failed to parse bookmarks:');
    expect(localStorage.getItem(BOOKMARKS_KEY)).toBe(raw);
  });

  it('removes by id and saves', () => {
    const s = new BookmarkStore();
    s.currentUrl = '/a';
    s.toggle('A');
    s.currentUrl = '/b';
    s.toggle('B');
    s.remove(s.all[0].id);
    expect(JSON.parse(localStorage.getItem(BOOKMARKS_KEY)!).map((b: { url: string }) => b.url)).toEqual(['/b']);
  });
});
