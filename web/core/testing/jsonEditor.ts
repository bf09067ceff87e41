// Test helpers for pages with a JsonEditor: read its document and type into
// it as the user would (an edit made while the editor has the focus).
import { EditorView } from '@codemirror/view';
import { flushSync } from 'svelte';
import { vi } from 'vitest';

// jsdom measures no text: the editor's selection layer asks a range for its
// rectangles, which jsdom's ranges lack. Empty ones keep it quiet.
if (typeof Range !== 'undefined' && typeof Range.prototype.getClientRects !== 'function') {
  const none = { x: 0, y: 0, width: 0, height: 0, top: 0, right: 0, bottom: 0, left: 0, toJSON: () => ({}) };
  Range.prototype.getClientRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => none as DOMRect;
}

/** The code editor inside `within` (the page, a dialog); the only one, or the first. */
export function editorIn(within: ParentNode = document): EditorView {
  const dom = within.querySelector('.cm-editor');
  if (!(dom instanceof HTMLElement)) throw new Error('no JsonEditor here');
  const view = EditorView.findFromDOM(dom);
  if (!view) throw new Error('the JsonEditor has no editor view');
  return view;
}

/** The text the editor shows. */
export function editorText(within: ParentNode = document): string {
  return editorIn(within).state.doc.toString();
}

/** Replaces the editor's whole text as a user's edit. */
export function typeInEditor(text: string, within: ParentNode = document): void {
  const view = editorIn(within);
  const focus = vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
  try {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    flushSync();
  } finally {
    focus.mockRestore();
  }
}
