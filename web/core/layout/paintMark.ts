// What runs once what the page has just drawn is on the screen: the callback
// of the next frame runs before its paint, a task queued from it after. The
// start-up benchmark reads the sign-in screen's mark back.

/** The mark of the sign-in screen shown with the start-up's profiles. */
export const SIGN_IN_PAINTED = 'sign-in-painted';

/** Runs `then` once the next frame is painted (at once where nothing paints). */
export function afterPaint(then: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    then();
    return;
  }
  requestAnimationFrame(() => setTimeout(then, 0));
}

export function markWhenPainted(name: string): void {
  if (typeof performance?.mark !== 'function') return;
  afterPaint(() => performance.mark(name));
}
