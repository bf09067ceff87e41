// "Ask, do, say so, then reload": how every console runs one of its actions.
//
// When the action answers, its message goes up (or its failure into the red
// banner) and whoever waits for it (a dialog that closes, a busy button) hears
// at once; the reload starts then and runs on its own, so a slow list (ten
// thousand instances) neither blanks the line nor keeps a dialog spinning.
import { confirmAction } from '../dialogs';
import { errorMessage } from './errors';

/** Where a page shows what happened: the red banner and the blue message line. */
export interface ActionTarget {
  error: string;
  message: string;
  /**
   * Taken as an action starts: answers whether the page still shows the resource
   * the action was started for. An action whose resource is no longer shown
   * changes nothing when it answers (no message, no error, no reload).
   */
  claim?: () => () => boolean;
}

export interface ActionOptions {
  /** Asked first in the shell's OK/Cancel dialog; Cancel sends nothing and changes nothing. */
  confirm?: string;
  /**
   * Started after a successful action, before its message is set: a load that
   * begins by clearing the line (a list's first page) cannot clear the action's
   * message, and a line the load sets when it answers ("No results found.")
   * replaces it. Not waited for: the action answers as soon as its own request
   * did. A reload that clears the line must do so as it starts, not after an await.
   */
  reload?: () => unknown;
  /** The banner text of a failure; `errorMessage` by default. */
  errorText?: (error: unknown) => string;
  /** Told when the action itself starts and ends (a dialog's busy button, say). */
  busy?: (running: boolean) => void;
  /**
   * Both banners keep their texts while the action runs: only the action's own
   * failure or message replaces one (a page whose red banner stays until it is
   * left, and whose line keeps its last message).
   */
  keepBanners?: boolean;
  /**
   * The red banner is cleared as the action starts, the blue line keeps its last
   * message until the action's own replaces it: a failure leaves it standing.
   */
  keepMessage?: boolean;
}

// A dialog whose submission is running hears the failures of the actions it
// started, so it can show them in front of its dimmed page.
const failureListeners = new Set<(text: string) => void>();

/** Hears the failure texts of actions until the answered function is called. */
export function listenForActionFailures(listener: (text: string) => void): () => void {
  failureListeners.add(listener);
  return () => failureListeners.delete(listener);
}

const always = () => true;

/**
 * Runs `work`, the page's request. When it answers, its answer (text) becomes
 * the blue message line and the reload starts; a failure becomes the red banner
 * and skips the reload. Answers true when the action ran and succeeded for the
 * resource the page still shows.
 */
export async function runAction(
  target: ActionTarget,
  work: () => Promise<string | void> | string | void,
  options: ActionOptions = {}
): Promise<boolean> {
  const current = target.claim?.() ?? always;
  if (options.confirm !== undefined && !(await confirmAction(options.confirm))) return false;
  if (!current()) return false;
  if (!options.keepBanners) {
    target.error = '';
    if (!options.keepMessage) target.message = '';
  }
  let said: string | void;
  options.busy?.(true);
  try {
    said = await work();
  } catch (e) {
    if (!current()) return false;
    const text = (options.errorText ?? errorMessage)(e);
    target.error = text;
    for (const listener of failureListeners) listener(text);
    return false;
  } finally {
    options.busy?.(false);
  }
  if (!current()) return false;
  startReload(target, options, current);
  if (typeof said === 'string') target.message = said;
  return true;
}

function startReload(target: ActionTarget, options: ActionOptions, current: () => boolean): void {
  const failed = (e: unknown) => {
    if (current()) target.error = (options.errorText ?? errorMessage)(e);
  };
  try {
    const started = options.reload?.();
    if (started instanceof Promise) started.catch(failed);
  } catch (e) {
    failed(e);
  }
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
 * its `acting` flag kept for the resource the action was started for, and its
 * own reload after a success. Nothing runs (and false is answered) while the
 * controller has no client.
 */
export function controllerAct<C>(
  controller: ActingController<C>,
  work: (client: C) => Promise<string | void> | string | void,
  options: ControllerActOptions,
  errorText: ((error: unknown) => string) | undefined
): Promise<boolean> {
  const client = controller.client;
  if (client === undefined) return Promise.resolve(false);
  const current = controller.claim?.() ?? always;
  const { reload = true, busy, ...rest } = options;
  return runAction(controller, () => work(client), {
    errorText,
    ...rest,
    busy: (running) => {
      // Another resource has its own flag: an action still running for the old one leaves it alone.
      if (current()) controller.acting = running;
      busy?.(running);
    },
    reload: typeof reload === 'function' ? reload : reload ? () => controller.reload() : undefined
  });
}
