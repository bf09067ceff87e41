// Closing a menu on a click anywhere outside it. Every open menu of the page
// shares one window listener, which exists only while some menu is open: a
// list of ten thousand rows, each with its own menu, costs a click nothing.
//
//   <div use:clickOutside={open ? onclose : null}> ...the button and the menu... </div>
//
// The handler runs for a click whose target is outside the element; a click
// inside (its button, its entries) does not reach it.

interface Watch {
  node: HTMLElement;
  handler: () => void;
}

const watching = new Set<Watch>();

function onWindowClick(e: MouseEvent) {
  const target = e.target;
  for (const w of [...watching]) {
    if (!watching.has(w)) continue; // closed by an earlier handler of this click
    if (target instanceof Node && w.node.contains(target)) continue;
    w.handler();
  }
}

function watch(w: Watch) {
  if (watching.has(w)) return;
  if (watching.size === 0) window.addEventListener('click', onWindowClick);
  watching.add(w);
}

function unwatch(w: Watch) {
  if (!watching.delete(w)) return;
  if (watching.size === 0) window.removeEventListener('click', onWindowClick);
}

/** How many elements wait for an outside click now (for tests). */
export function outsideClickWatchers(): number {
  return watching.size;
}

/**
 * A Svelte action: calls the handler on a click outside the element while a
 * handler is given; `null` or `undefined` (a closed menu) watches nothing.
 */
export function clickOutside(node: HTMLElement, handler: (() => void) | null | undefined) {
  let current = handler;
  const w: Watch = { node, handler: () => current?.() };
  const sync = () => (current ? watch(w) : unwatch(w));
  sync();
  return {
    update(next: (() => void) | null | undefined) {
      current = next;
      sync();
    },
    destroy() {
      unwatch(w);
    }
  };
}
