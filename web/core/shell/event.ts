// Events between the page and the native side. Events from the native side
// arrive through the bridge's listener; events the page emits go through the
// shell, which delivers them to every listening page (or one window's).
import { invoke, listen as bridgeListen, type Unlisten } from './invoke';

export type { Unlisten };

/** Listens to an event; the answer removes the listener. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  return bridgeListen<T>(event, handler);
}

/** Resolves with the next payload of an event. */
export function once<T = unknown>(event: string): Promise<T> {
  return new Promise<T>((resolve) => {
    const off = bridgeListen<T>(event, (payload) => {
      off();
      resolve(payload);
    });
  });
}

/** Sends an event to every window's listeners. */
export function emit(event: string, payload: unknown = null): Promise<null> {
  return invoke<null>('plugin:event|emit', { event, payload });
}

/** Sends an event to the listeners of one window. */
export function emitTo(windowLabel: string, event: string, payload: unknown = null): Promise<null> {
  return invoke<null>('plugin:event|emit_to', { target: windowLabel, event, payload });
}
