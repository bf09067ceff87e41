// The application shell's back-button event (a mobile system's back button). On
// the desktop nothing fires it; registering is harmless there.
import { errorText, invoke, listen, type Unlisten } from '../shell/invoke';

export const BACK_BUTTON_EVENT = 'back-button';

/** Calls `handler` on each press until the answer is called. */
export function onBackButton(handler: () => void): Unlisten {
  let unlisten: Unlisten | null = null;
  try {
    unlisten = listen(BACK_BUTTON_EVENT, () => handler());
  } catch (e) {
    console.error('Failed to listen for the back button', errorText(e));
  }
  invoke('plugin:app|register_listener', { event: BACK_BUTTON_EVENT }).catch((e: unknown) =>
    console.error('Failed to register the back-button listener', errorText(e))
  );
  return () => {
    unlisten?.();
    invoke('plugin:app|remove_listener', { event: BACK_BUTTON_EVENT }).catch((e: unknown) =>
      console.error('Failed to remove the back-button listener', errorText(e))
    );
  };
}
