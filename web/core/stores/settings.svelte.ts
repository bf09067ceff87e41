// Download settings, kept in local storage under "aws_console_settings".
// Writing a field changes memory only; `save` stores all four.

export type ConflictMode = 'rename' | 'overwrite';

export const SETTINGS_KEY = 'aws_console_settings';

export interface StoredSettings {
  downloadFolder: string;
  downloadFolderId: string;
  downloadFolderName: string;
  downloadConflictMode: ConflictMode;
}

const isConflictMode = (v: unknown): v is ConflictMode => v === 'rename' || v === 'overwrite';
const nonEmpty = (v: unknown): v is string => typeof v === 'string' && v !== '';

export class SettingsStore {
  /** The download folder's path (desktop), or the picked folder's address (mobile). */
  downloadFolder = $state('');
  /** The picked folder's id in the folder-scoped storage (mobile only). */
  downloadFolderId = $state('');
  /** The picked folder's display name (mobile only). */
  downloadFolderName = $state('');
  downloadConflictMode = $state<ConflictMode>('rename');

  constructor() {
    this.load();
  }

  /** Takes each stored field that is a non-empty text; anything unreadable keeps the defaults. */
  load(): void {
    try {
      const raw = localStorage.getItem(SETTINGS_KEY);
      if (raw === null) return;
      const stored: unknown = JSON.parse(raw);
      if (stored === null || typeof stored !== 'object') return;
      const s = stored as Record<string, unknown>;
      if (nonEmpty(s.downloadFolder)) this.downloadFolder = s.downloadFolder;
      if (nonEmpty(s.downloadFolderId)) this.downloadFolderId = s.downloadFolderId;
      if (nonEmpty(s.downloadFolderName)) this.downloadFolderName = s.downloadFolderName;
      // Only the two known modes: an unknown one would silently replace files.
      if (isConflictMode(s.downloadConflictMode)) this.downloadConflictMode = s.downloadConflictMode;
    } catch (e) {
      console.error('Failed to load settings', e);
    }
  }

  save(): void {
    const out: StoredSettings = {
      downloadFolder: this.downloadFolder,
      downloadFolderId: this.downloadFolderId,
      downloadFolderName: this.downloadFolderName,
      downloadConflictMode: this.downloadConflictMode
    };
    try {
      localStorage.setItem(SETTINGS_KEY, JSON.stringify(out));
    } catch (e) {
      console.error('Failed to save settings', e);
    }
  }
}

/** The one settings store of the page, loaded when the page starts. */
export const settingsStore = new SettingsStore();
