// The sign-in screen's side of a credentials QR import: the scanner's open flag,
// the profiles waiting to be saved, the conflicts waiting for an answer, and the
// green summary notice.
import { untrack } from 'svelte';
import { errorText, getAllProfiles, saveProfile, setBackButtonIntercept, type ProfileRecord } from '../shell/invoke';
import { onBackButton } from './backButton';
import { loadNameSkeleton, type NameSkeleton } from './names';
import {
  importNotice,
  planImport,
  type PlannedProfile,
  type ProfileConflict,
  type Refusal,
  type ScannedKeys
} from './importPlan';

/** What the import needs from the sign-in screen and the page shell. */
export interface QrImportHost {
  /** The operating system (`get_os`). */
  os(): string;
  /** The current sign-in mode; any change closes the scanner. */
  mode(): string;
  /** Fills the API Keys form and, when `keys.region` is set, the selected region. */
  fillKeys(keys: ScannedKeys): void;
  selectProfile(name: string): void;
  /** Switches the sign-in mode as a chosen tab would. */
  switchMode(mode: 'profile' | 'manual'): void;
  /** The page shell reloads the profile names and writes the page state. */
  profilesSaved(): void | Promise<void>;
}

/** How long the summary notice stays after an import has finished. */
export const NOTICE_MS = 5000;

/** A parse failure's text for the console; JSON errors quote the input, which may hold secrets. */
function parseFailure(e: unknown): string {
  if (e instanceof SyntaxError) return 'SyntaxError: the text is not valid JSON';
  return errorText(e);
}

export class QrImport {
  scanning = $state(false);
  profilesToSave = $state.raw<PlannedProfile[]>([]);
  conflicts = $state.raw<ProfileConflict[]>([]);
  conflictOpen = $state(false);
  notice = $state('');
  /** What the latest scanned list held that is not imported; kept until the next one. */
  refused = $state.raw<Refusal[]>([]);

  #host: QrImportHost;
  #noticeTimer: ReturnType<typeof setTimeout> | undefined;

  constructor(host: QrImportHost) {
    this.#host = host;
  }

  /**
   * Ties the scanner to the screen; call while the screen's component is set up.
   * A change of mode closes the scanner; while it is open the back button closes
   * it; on Android the backend is told whether the back button is to be taken.
   */
  attach(): void {
    $effect(() => {
      this.#host.mode();
      untrack(() => (this.scanning = false));
    });
    $effect(() => {
      const enabled = this.scanning;
      if (this.#host.os() !== 'android') return;
      setBackButtonIntercept(enabled).catch((e: unknown) =>
        console.error('Failed to set the back-button intercept', errorText(e))
      );
    });
    $effect(() => {
      if (!this.scanning) return;
      return onBackButton(() => (this.scanning = false));
    });
    $effect(() => () => clearTimeout(this.#noticeTimer));
  }

  openScanner(): void {
    this.scanning = true;
  }

  closeScanner(): void {
    this.scanning = false;
  }

  /** The conflict on screen. */
  get currentConflict(): ProfileConflict | undefined {
    return this.conflicts[0];
  }

  /** The scanner's decoded text. */
  async onScan(text: string): Promise<void> {
    this.scanning = false;
    let content;
    try {
      const { readScan } = await import('./readScan');
      content = readScan(text);
    } catch (e) {
      console.error('Failed to parse QR code', parseFailure(e));
      return;
    }
    if (content.kind === 'profiles') await this.#importProfiles(content.entries);
    else if (content.kind === 'keys') {
      this.#host.fillKeys(content.keys);
      this.#host.switchMode('manual');
    }
  }

  async #importProfiles(entries: unknown[]): Promise<void> {
    let existing: ProfileRecord[] = [];
    try {
      existing = await getAllProfiles();
    } catch (e) {
      console.error('Failed to fetch existing profiles', errorText(e));
    }
    let skeleton: NameSkeleton;
    try {
      skeleton = await loadNameSkeleton();
    } catch (e) {
      console.error('Failed to load the look-alike table', errorText(e));
      return;
    }
    const plan = planImport(entries, Array.isArray(existing) ? existing : [], skeleton);
    this.profilesToSave = [...this.profilesToSave, ...plan.toSave];
    this.conflicts = [...this.conflicts, ...plan.conflicts];
    this.refused = plan.refused;
    // A summary shown for this import must not be taken away by the timer of an earlier one.
    clearTimeout(this.#noticeTimer);
    this.notice = importNotice(plan.alreadyImported, plan.toSave.length);
    if (this.conflicts.length > 0) this.conflictOpen = true;
    else await this.#finish();
  }

  /** Answers the conflict on screen: replace it with the scanned profile, or keep the existing one. */
  async resolveConflict(replace: boolean): Promise<void> {
    const [first, ...rest] = this.conflicts;
    if (!first) return;
    if (replace) this.profilesToSave = [...this.profilesToSave, { name: first.name, properties: first.scanned }];
    this.conflicts = rest;
    if (rest.length === 0) {
      this.conflictOpen = false;
      await this.#finish();
    }
  }

  async #finish(): Promise<void> {
    const toSave = this.profilesToSave;
    if (toSave.length > 0) {
      await Promise.all(
        toSave.map((p) =>
          saveProfile(p.name, p.properties).catch((e: unknown) =>
            console.error('Failed to save profile', p.name, errorText(e))
          )
        )
      );
      if (toSave[0].properties.profile) this.#host.selectProfile(toSave[0].name);
      try {
        await this.#host.profilesSaved();
      } catch (e) {
        console.error('Failed to reload the profiles', errorText(e));
      }
    }
    this.profilesToSave = this.profilesToSave.filter((p) => !toSave.includes(p));
    this.#host.switchMode('profile');
    clearTimeout(this.#noticeTimer);
    this.#noticeTimer = setTimeout(() => (this.notice = ''), NOTICE_MS);
  }
}
