import { render } from '@testing-library/svelte';
import { EditorView } from '@codemirror/view';
import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import JsonEditor from './JsonEditor.svelte';

function mount(initial: string) {
  let value = $state(initial);
  const onchange = vi.fn();
  const { container } = render(JsonEditor, {
    props: {
      get value() { return value; },
      set value(v: string) { value = v; },
      onchange
    }
  });
  const view = EditorView.findFromDOM(container.querySelector('.cm-editor') as HTMLElement)!;
  return {
    view,
    onchange,
    get value() { return value; },
    set value(v: string) { value = v; flushSync(); }
  };
}

describe('JsonEditor', () => {
  it('writes the user\'s edits to the value and reports them', () => {
    const e = mount('{}');
    vi.spyOn(e.view, 'hasFocus', 'get').mockReturnValue(true);
    e.view.dispatch({ changes: { from: 1, insert: '"a": 1' } });
    flushSync();
    expect(e.value).toBe('{"a": 1}');
    expect(e.onchange).toHaveBeenCalledWith('{"a": 1}');
    expect(e.view.state.doc.toString()).toBe('{"a": 1}');
  });

  it('writes an edit made while the window has no focus (text dropped from another program) to the value', () => {
    const e = mount('{}');
    vi.spyOn(e.view, 'hasFocus', 'get').mockReturnValue(false);
    e.view.dispatch({ changes: { from: 1, insert: '"b": 2' }, userEvent: 'input.drop' });
    flushSync();
    expect(e.value).toBe('{"b": 2}');
    expect(e.onchange).toHaveBeenCalledWith('{"b": 2}');
  });

  it('takes content loaded from outside without echoing it back', () => {
    const e = mount('{}');
    vi.spyOn(e.view, 'hasFocus', 'get').mockReturnValue(true);
    e.value = '[1, 2]';
    expect(e.view.state.doc.toString()).toBe('[1, 2]');
    expect(e.onchange).not.toHaveBeenCalled();
    e.value = undefined as unknown as string;
    expect(e.view.state.doc.toString()).toBe('');
  });
});
