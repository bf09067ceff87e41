import { afterEach, describe, expect, it, vi } from 'vitest';
import { SETTINGS_KEY, SettingsStore } from './settings.svelte';

afterEach(() => localStorage.clear());

const fields = (s: SettingsStore) => [s.downloadFolder, s.downloadFolderId, s.downloadFolderName, s.downloadConflictMode];

describe('SettingsStore', () => {
  it.each([
    ['nothing stored', null, ['', '', '', 'rename']],
    ['all four', '{"downloadFolder":"/d","downloadFolderId":"id","downloadFolderName":"N","downloadConflictMode":"overwrite"}', ['/d', 'id', 'N', 'overwrite']],
    ['an empty mode', '{"downloadFolder":"/d","downloadConflictMode":""}', ['/d', '', '', 'rename']],
    ['an unknown mode', '{"downloadConflictMode":"replace-all"}', ['', '', '', 'rename']],
    ['values that are no text', '{"downloadFolder":5,"downloadFolderId":null}', ['', '', '', 'rename']],
    ['JSON that is no object', 'null', ['', '', '', 'rename']],
    ['a list', '["/d"]', ['', '', '', 'rename']]
  ])('loads %s', (_name, raw, expected) => {
    if (raw !== null) localStorage.setItem(SETTINGS_KEY, raw);
    expect(fields(new SettingsStore())).toEqual(expected);
  });

  it('keeps the defaults and reports text that is not JSON', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    localStorage.setItem(SETTINGS_KEY, '{oops');
    expect(fields(new SettingsStore())).toEqual(['', '', '', 'rename']);
    expect(log.mock.calls[0][0]).toBe('Failed to load settings');
  });

  it('writes the four fields in order only on save', () => {
    const s = new SettingsStore();
    s.downloadFolder = '/home/me/Downloads';
    expect(localStorage.getItem(SETTINGS_KEY)).toBeNull();
    s.downloadConflictMode = 'overwrite';
    s.save();
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(
      '{"downloadFolder":"/home/me/Downloads","downloadFolderId":"","downloadFolderName":"","downloadConflictMode":"overwrite"}'
    );
  });

  it('reports a refused write and keeps the values in memory', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    const s = new SettingsStore();
    s.downloadFolder = '/x';
    s.save();
    expect(log.mock.calls[0][0]).toBe('Failed to save settings');
    expect(s.downloadFolder).toBe('/x');
  });
});
