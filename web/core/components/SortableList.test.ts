import { render } from '@testing-library/svelte';
import { createRawSnippet } from 'svelte';
import Sortable from 'sortablejs';
import { describe, expect, it, vi } from 'vitest';
import SortableList from './SortableList.svelte';

const row = createRawSnippet((item: () => string) => ({ render: () => `<span>${item()}</span>` }));

// Does what the library does on a drag: moves the row in the page, then reports the drop.
function drag(list: HTMLElement, oldIndex: number, newIndex: number) {
  const item = list.children[oldIndex] as HTMLElement;
  list.removeChild(item);
  list.insertBefore(item, list.children[newIndex] ?? null);
  const onEnd = Sortable.get(list)!.option('onEnd')!;
  onEnd({ oldIndex, newIndex, item, from: list, to: list } as unknown as Sortable.SortableEvent);
}

const texts = (list: HTMLElement) => Array.from(list.children, (c) => c.textContent);

describe('SortableList', () => {
  it('reports the items in their new order on a drop and shows that order', async () => {
    const onReorder = vi.fn();
    const { container } = render(SortableList<string>, { items: ['a', 'b', 'c'], onReorder, children: row });
    const list = container.firstElementChild as HTMLElement;
    drag(list, 2, 0);
    await Promise.resolve();
    expect(onReorder).toHaveBeenCalledWith(['c', 'a', 'b']);
    expect(texts(list)).toEqual(['c', 'a', 'b']);
    drag(list, 0, 2);
    expect(onReorder).toHaveBeenLastCalledWith(['a', 'b', 'c']);
  });

  it('takes new items from outside', async () => {
    const { container, rerender } = render(SortableList<string>, { items: ['a', 'b'], children: row });
    await rerender({ items: ['b', 'a', 'z'] });
    expect(texts(container.firstElementChild as HTMLElement)).toEqual(['b', 'a', 'z']);
  });
});
