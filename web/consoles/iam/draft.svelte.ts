// A policy document edited on its page (a role's trust policy, a managed
// policy's default version). Saving replaces the whole document, so the
// editor is offered only once the document it replaces has loaded; a reload
// of the page (after a save, or after the inline-policy dialog saved) never
// replaces an edit that is not saved: the edit stays, and when the stored
// document has meanwhile become another one, the page says so and offers it.
import { layoutJson } from '$lib/format/jsonLayout';

/** The same document: equal as text, or as JSON whatever its layout. */
function sameDocument(a: string, b: string): boolean {
  if (a === b) return true;
  const compact = layoutJson(a, 0);
  return compact !== null && compact === layoutJson(b, 0);
}

export class DocumentDraft {
  /** The text in the editor. */
  text = $state('');
  /** The document as last loaded or saved; null until one loaded. */
  base = $state<string | null>(null);
  /** A stored document that differs from the one the edit began from; null when there is none. */
  newer = $state<string | null>(null);

  /** The document it replaces has loaded: the editor may save. */
  get ready(): boolean {
    return this.base !== null;
  }

  /** The editor holds an edit that is not saved. */
  get dirty(): boolean {
    return this.base !== null && this.text !== this.base;
  }

  /** A load answered with the stored document. */
  loaded(text: string): void {
    if (!this.dirty) {
      this.text = text;
      this.base = text;
      this.newer = null;
    } else if (sameDocument(text, this.base ?? '')) {
      // The edit began from this very document (laid out anew, say): nothing to tell.
      this.base = text;
      this.newer = null;
    } else {
      this.newer = text;
    }
  }

  /** A save of `text` succeeded: it is the stored document now. */
  saved(text: string): void {
    this.base = text;
    this.newer = null;
  }

  /** The user takes the stored document instead of the edit. */
  takeNewer(): void {
    if (this.newer === null) return;
    this.text = this.newer;
    this.base = this.newer;
    this.newer = null;
  }
}
