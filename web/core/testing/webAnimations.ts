// jsdom has no Web Animations; Svelte's transitions call element.animate.
// This stand-in finishes every animation on the next tick, so components with
// transitions mount and unmount in tests as they do in the web view.

interface FakeAnimation {
  currentTime: number;
  playState: string;
  effect: unknown;
  onfinish: (() => void) | null;
  cancel(): void;
}

export function installInstantAnimations(): void {
  if (typeof Element.prototype.animate === 'function') return;
  Element.prototype.animate = function (_keyframes: unknown, options?: number | KeyframeAnimationOptions) {
    const duration = typeof options === 'number' ? options : Number(options?.duration ?? 0);
    let cancelled = false;
    let handler: (() => void) | null = null;
    const animation: FakeAnimation = {
      currentTime: duration,
      playState: 'finished',
      effect: null,
      get onfinish() {
        return handler;
      },
      set onfinish(fn) {
        handler = fn;
        setTimeout(() => {
          if (!cancelled && handler === fn) fn?.();
        }, 0);
      },
      cancel() {
        cancelled = true;
      }
    };
    return animation as unknown as Animation;
  };
}
