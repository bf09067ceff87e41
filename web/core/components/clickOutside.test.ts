import { afterEach, describe, expect, it, vi } from 'vitest';
import { clickOutside, outsideClickWatchers } from './clickOutside';

const click = (target: EventTarget) => target.dispatchEvent(new MouseEvent('click', { bubbles: true }));

function element(): HTMLElement {
  const node = document.createElement('div');
  node.append(document.createElement('button'));
  document.body.append(node);
  return node;
}

describe('clickOutside', () => {
  afterEach(() => document.body.replaceChildren());

  it('calls the handler for clicks outside the element only, and keeps one window listener for all', () => {
    const add = vi.spyOn(window, 'addEventListener');
    const [a, b] = [element(), element()];
    const [onA, onB] = [vi.fn(), vi.fn()];
    const actions = [clickOutside(a, onA), clickOutside(b, onB)];
    expect(add.mock.calls.filter(([type]) => type === 'click')).toHaveLength(1);
    expect(outsideClickWatchers()).toBe(2);

    click(a.querySelector('button')!);
    expect([onA.mock.calls.length, onB.mock.calls.length]).toEqual([0, 1]);
    click(document.body);
    expect([onA.mock.calls.length, onB.mock.calls.length]).toEqual([1, 2]);

    for (const action of actions) action.destroy();
    expect(outsideClickWatchers()).toBe(0);
    click(document.body);
    expect([onA.mock.calls.length, onB.mock.calls.length]).toEqual([1, 2]);
  });

  it('watches only while a handler is given, and removes the listener when nothing is watched', () => {
    const remove = vi.spyOn(window, 'removeEventListener');
    const node = element();
    const onClose = vi.fn();
    const action = clickOutside(node, null);
    expect(outsideClickWatchers()).toBe(0);
    action.update(onClose);
    click(document.body);
    action.update(null);
    expect(remove.mock.calls.filter(([type]) => type === 'click')).toHaveLength(1);
    click(document.body);
    expect(onClose).toHaveBeenCalledTimes(1);
    action.destroy();
  });

  it('skips a watcher that an earlier handler of the same click closed', () => {
    const [a, b] = [element(), element()];
    const onB = vi.fn();
    const second = clickOutside(b, onB);
    const first = clickOutside(a, () => second.update(null));
    // Insertion order: b first, then a. Re-register b after a so a runs first.
    second.update(null);
    second.update(onB);
    click(document.body);
    expect(onB).not.toHaveBeenCalled();
    first.destroy();
    second.destroy();
  });
});
