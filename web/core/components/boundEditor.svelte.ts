// A CodeMirror editor over a two-way bound text, as the consoles' editors work:
// made while a component is created, its view lives from mount to destroy; the
// user's edits flow out, and a text set from outside replaces the document in
// one change (a text the editor has just written equals its document and is
// left alone). Every change of the document other than that outside load is the
// user's, also one made while the window lacks the focus (text dropped from
// another program): the document and the bound text never part, so a page never
// saves an older text than the one it shows.
//
//   const editor = new BoundEditor({ host: () => host, value: () => value, onedit: (t) => (value = t), extensions: () => [...] });
//   $effect(() => editor.view?.dispatch({ effects: slot.reconfigure(...) }));
import { EditorState, type Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { onMount } from 'svelte';

export interface BoundEditorOptions {
  /** The element the editor goes into, there once the component is mounted. */
  host: () => HTMLElement;
  /** The bound text, read reactively. */
  value: () => string | undefined;
  /** Told of the whole text after each edit by the user. */
  onedit: (text: string) => void;
  /** The editor's extensions, read once when it is made. */
  extensions: () => Extension[];
}

export class BoundEditor {
  /** The view, while the component is mounted; not reactive. */
  view: EditorView | undefined;
  #loadingOutside = false;

  constructor(options: BoundEditorOptions) {
    onMount(() => {
      const view = new EditorView({
        parent: options.host(),
        state: EditorState.create({
          doc: options.value() ?? '',
          extensions: [
            ...options.extensions(),
            EditorView.updateListener.of((update) => {
              if (!update.docChanged || this.#loadingOutside) return;
              options.onedit(update.state.doc.toString());
            })
          ]
        })
      });
      this.view = view;
      return () => {
        view.destroy();
        this.view = undefined;
      };
    });

    $effect(() => {
      const next = options.value() ?? '';
      const view = this.view;
      if (!view) return;
      const doc = view.state.doc.toString();
      if (next === doc) return;
      this.#loadingOutside = true;
      try {
        view.dispatch({ changes: { from: 0, to: doc.length, insert: next } });
      } finally {
        this.#loadingOutside = false;
      }
    });
  }
}
