// The results of a detail page's actions, kept for the one resource the page
// shows: its red and blue texts (or the page's own result boxes), its busy
// flag, and the rule that an answer for a resource the page has left changes
// nothing. The record and list controllers do the same for their own actions;
// this is for a page whose actions run beside them (several boxes of results,
// actions on another client than the page's record).
//
//   const actions = new ActionScope(() => environmentId);   // while the component is created
//   actions.run(() => restartAppServer(eb, environmentId).then(() => 'Restart initiated.'), { confirm: '...' });
//   <ResultBoxes error={actions.error} message={actions.message} />
//   <button disabled={actions.acting}>...
//
//   const current = actions.claim();    // the page's own late answers
//   const url = await presign(...);
//   if (current()) open(url);
import { untrack } from 'svelte';
import { runAction, type ActionOptions, type ActionTarget } from './actions';
import { ResourceScope } from './latest';

export class ActionScope implements ActionTarget {
  /** Text of the red banner (or box): the last action's failure for this resource. */
  error = $state('');
  /** Text of the blue line (or green box): the last action's result for this resource. */
  message = $state('');
  /** An action runs for this resource. */
  acting = $state(false);
  #scope = new ResourceScope();
  #params: () => unknown;
  #key = $derived.by(() => JSON.stringify(this.#params() ?? null));

  /** `params` names the resource shown, read reactively and compared by value. Call it while a component is created. */
  constructor(params: () => unknown) {
    this.#params = params;
    // A page that is gone shows nothing more: what is still on its way for it changes nothing.
    $effect(() => () => this.#scope.move());
    let shown: string | undefined;
    $effect(() => {
      const key = this.#key;
      if (shown !== undefined && key !== shown) untrack(() => this.move());
      shown = key;
    });
  }

  /** Taken as something starts for the resource shown: true while the page still shows it. */
  claim(): () => boolean {
    return this.#scope.claim();
  }

  /** Forgets everything of the resource shown: texts, busy flag, and what is still on its way for it. */
  move(): void {
    this.#scope.move();
    this.error = '';
    this.message = '';
    this.acting = false;
  }

  /** `runAction` for the resource shown, with `acting` kept for it. */
  run(work: () => Promise<string | void> | string | void, options: ActionOptions = {}): Promise<boolean> {
    const current = this.claim();
    const { busy, ...rest } = options;
    return runAction(this, work, {
      ...rest,
      busy: (running) => {
        if (current()) this.acting = running;
        busy?.(running);
      }
    });
  }
}
