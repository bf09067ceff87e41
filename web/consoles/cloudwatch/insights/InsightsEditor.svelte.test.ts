import { EditorView } from '@codemirror/view';
import { render } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import InsightsEditor from './InsightsEditor.svelte';

function mount(initial: string) {
  let value = $state(initial);
  const onrun = vi.fn();
  const { container } = render(InsightsEditor, {
    props: {
      get value() { return value; },
      set value(v: string) { value = v; },
      onrun
    }
  });
  const view = EditorView.findFromDOM(container.querySelector('.insights-editor .cm-editor') as HTMLElement)!;
  return {
    view,
    onrun,
    get value() { return value; },
    set value(v: string) { value = v; flushSync(); }
  };
}

describe('InsightsEditor', () => {
  it('runs on Ctrl+Enter and leaves the text as it was', () => {
    const e = mount('fields @message');
    e.view.dispatch({ selection: { anchor: 6 } });
    e.view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true, bubbles: true, cancelable: true }));
    expect(e.onrun).toHaveBeenCalledTimes(1);
    expect(e.view.state.doc.toString()).toBe('fields @message');
  });

  it('writes the user\'s edits to the value and takes values set from outside', () => {
    const e = mount('fields @message');
    vi.spyOn(e.view, 'hasFocus', 'get').mockReturnValue(true);
    e.view.dispatch({ changes: { from: 15, insert: '\n| limit 5' } });
    flushSync();
    expect(e.value).toBe('fields @message\n| limit 5');
    e.value = 'stats count(*)';
    expect(e.view.state.doc.toString()).toBe('stats count(*)');
  });
});
