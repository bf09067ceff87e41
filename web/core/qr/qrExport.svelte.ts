// The settings dialog's export state: the profile records, loaded once for the
// life of the dialog, the profile on screen, the "Include source" flag and the
// QR image of the profile on screen.
import { getAllProfiles, type ProfileRecord } from '../shell/invoke';
import { encodeQrText } from './codec';
import { exportableProfiles, exportPayload, failureText, sortByProfileOrder } from './exportPlan';
import { qrImage } from './qrImage';

export class QrExport {
  /** The loaded records, sorted by the profile order; null until loaded. */
  records = $state.raw<ProfileRecord[] | null>(null);
  loading = $state(false);
  /** A failure to load the list. Once set it stays: the list is not loaded again and nothing else is shown. */
  error = $state('');
  /** A failure to draw the code of the current choice (too much data, say); a new choice clears it. */
  imageError = $state('');
  index = $state(0);
  includeSource = $state(false);
  /** The current QR code as a PNG data URL; empty when there is none. */
  image = $state('');

  #render = 0;

  /** Loads the records unless they are loaded, loading, or failed to load. */
  async load(profileOrder: readonly string[]): Promise<void> {
    if (this.records !== null || this.loading || this.error) return;
    this.loading = true;
    try {
      const answer = await getAllProfiles();
      this.records = sortByProfileOrder(Array.isArray(answer) ? answer : [], profileOrder);
    } catch (e) {
      this.error = failureText(e, 'Failed to load profiles');
    } finally {
      this.loading = false;
    }
  }

  /** The loaded records offered for export. */
  exportable(visible: readonly string[]): ProfileRecord[] {
    return this.records ? exportableProfiles(this.records, visible) : [];
  }

  /** Builds the image of the profile on screen, pulling the index back into range first. */
  async renderImage(visible: readonly string[]): Promise<void> {
    const records = this.records;
    if (!records) return;
    const list = exportableProfiles(records, visible);
    const render = ++this.#render;
    this.imageError = '';
    if (list.length === 0) {
      this.image = '';
      return;
    }
    if (this.index > list.length - 1) this.index = list.length - 1;
    const payload = exportPayload(list[this.index], this.includeSource, records);
    try {
      const image = await qrImage(encodeQrText(payload));
      if (render === this.#render) this.image = image;
    } catch (e) {
      if (render !== this.#render) return;
      this.image = '';
      this.imageError = failureText(e, 'Failed to generate QR code');
    }
  }

  /** Steps to the previous (-1) or next (+1) exportable profile, wrapping around. */
  step(delta: number, visible: readonly string[]): void {
    const n = this.exportable(visible).length;
    if (n > 0) this.index = (((this.index + delta) % n) + n) % n;
  }
}
