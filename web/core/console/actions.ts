// "Ask, do, reload, then say so": how every console runs one of its actions.
import { confirmAction } from '../dialogs';
import { errorMessage } from './errors';

/** Where a page shows what happened: the red banner and the blue message line. */
export interface ActionTarget {
  error: string;
  message: string;
}

export interface ActionOptions {
  /** Asked first in the shell's OK/Cancel dialog; Cancel sends nothing and changes nothing. */
  confirm?: string;
  /** Runs after a successful action and before its message is shown, so it cannot clear it. */
  reload?: () => unknown;
  /** The banner text of a failure; `errorMessage` by default. */
  errorText?: (error: unknown) => string;
  /** Told when the action itself starts and ends (a dialog's busy button, say). */
  busy?: (running: boolean) => void;
  /**
   * The banners keep their texts while the action runs: only the action's own
   * failure or message replaces one (a page whose red banner stays until it is left).
   */
  keepBanners?: boolean;
}

// A dialog whose submission is running hears the failures of the actions it
// started, so it can show them in front of its dimmed page.
const failureListeners = new Set<(text: string) => void>();

/** Hears the failure texts of actions until the answered function is called. */
export function listenForActionFailures(listener: (text: string) => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

/**
 * Runs `work`, the page's request. Its answer (text) becomes the blue message
 * line after the reload; a failure becomes the red banner and skips the reload.
 * Answers true when the action ran and succeeded.
 */
export async function runAction(
  target: ActionTarget,
  work: () => Promise<string | void> | string | void,
  options: ActionOptions = {}
): Promise<boolean> {
  if (options.confirm !== undefined && !(await confirmAction(options.confirm))) return false;
  if (!options.keepBanners) {
    target.error = '';
    target.message = '';
  }
  let said: string | void;
  options.busy?.(true);
  try {
    said = await work();
  } catch (e) {
    const text = (options.errorText ?? errorMessage)(e);
    target.error = text;
    for (const listener of failureListeners) listener(text);
    return false;
  } finally {
    options.busy?.(false);
  }
  if (options.reload) await options.reload();
  if (typeof said === 'string') target.message = said;
  return true;
}

/** The options of a controller's `act`: `reload` false keeps what is shown, a function reloads the page's own way. */
export type ControllerActOptions = Omit<ActionOptions, 'reload'> & { reload?: boolean | (() => unknown) };

/** A page controller (a list, a record) that runs actions with its client. */
export interface ActingController<C> extends ActionTarget {
  acting: boolean;
  readonly client: C | undefined;
  reload(): Promise<void>;
}

/**
 * The `act` of the page controllers: `runAction` with the controller's client,
 * its `acting` flag kept, and its own reload after a success. Nothing runs
 * (and false is answered) while the controller has no client.
 */
export function controllerAct<C>(
  controller: ActingController<C>,
  work: (client: C) => Promise<string | void> | string | void,
  options: ControllerActOptions,
  errorText: ((error: unknown) => string) | undefined
): Promise<boolean> {
  const client = controller.client;
  if (client === undefined) return Promise.resolve(false);
  const { reload = true, busy, ...rest } = options;
  return runAction(controller, () => work(client), {
    errorText,
    ...rest,
    busy: (running) => {
      controller.acting = running;
      busy?.(running);
    },
    reload: typeof reload === 'function' ? reload : reload ? () => controller.reload() : undefined
  });
}
