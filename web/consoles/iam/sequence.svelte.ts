// The load of an IAM detail page, whose calls run one after another: made
// while the page's component is created, it runs them whenever the client or
// the entity's name changes, and again on `reload()` (after a save). The
// latest run alone stores answers and clears the flag, so a reload never mixes
// its answers with an older run's. It also holds the page's banners and runs
// its saves (`act`, as the shared controllers do): what a save says or does
// belongs to the entity it was started for, so another entity (or client)
// clears the banners and the busy flag, and a save still on its way for the
// old one changes nothing when it answers.
import type { AttachedPolicy, IAMClient } from '@aws-sdk/client-iam';
import { untrack } from 'svelte';
import { aws } from '$lib/aws/clientManager';
import { controllerAct, type ControllerActOptions } from '$lib/console/actions';
import { errorMessage } from '$lib/console/errors';
import { LatestRequest, ResourceScope } from '$lib/console/latest';
import { attachedPolicies, inlinePolicyNames, inSequence, step, type EntityType, type Step } from './iam';

export interface SequentialLoadOptions {
  /** The entity's name (or ARN), read reactively; nothing loads while it is empty. */
  name: () => string;
  /** The page's calls for the entity, in order. */
  steps: (iam: IAMClient, name: string) => readonly Step[];
}

export class SequentialLoad {
  loading = $state(false);
  /** Text of the red banner: the failure that ended a run (it stays while the page does), or of a save. */
  error = $state('');
  /** Text of the blue banner: the result of the last save. */
  message = $state('');
  /** A save is running. */
  acting = $state(false);
  #latest = new LatestRequest();
  #scope = new ResourceScope();
  #options: SequentialLoadOptions;
  // The client as a value: the getter re-runs whenever any client's code arrives.
  #client = $derived.by(() => aws.iam ?? undefined);

  constructor(options: SequentialLoadOptions) {
    this.#options = options;
    // A page that is gone shows nothing more: a save still on its way changes nothing.
    $effect(() => () => this.#scope.move());
    $effect(() => {
      void this.#client;
      void options.name();
      untrack(() => {
        this.#scope.move();
        this.error = '';
        this.message = '';
        this.acting = false;
        void this.reload();
      });
    });
  }

  /** The client the page loads and saves with, when it exists. */
  get client(): IAMClient | undefined {
    return this.#client;
  }

  /** Taken as a save starts: true while the page still shows the entity it showed then. */
  claim(): () => boolean {
    return this.#scope.claim();
  }

  /** Runs the page's calls in order. */
  async reload(): Promise<void> {
    const iam = this.#client;
    const name = this.#options.name();
    if (!iam || name === '') return;
    const failure = await this.#run(this.#options.steps(iam, name));
    if (failure) this.error = errorMessage(failure.error);
  }

  /** Runs a save of the page with its client (see `runAction`); nothing without an entity. */
  act(work: (iam: IAMClient) => Promise<string | void>, options: ControllerActOptions = {}): Promise<boolean> {
    if (this.#options.name() === '') return Promise.resolve(false);
    return controllerAct(this, work, options, undefined);
  }

  /** Answers the failure that ended the run (none when it was overtaken). */
  async #run(steps: readonly Step[]): Promise<{ error: unknown } | null> {
    const live = this.#latest.start();
    this.loading = true;
    const failure = await inSequence(steps, live);
    if (!live()) return null;
    this.loading = false;
    return failure;
  }
}

/** The Policies tab's two lists of a user, role or group, and the calls that fill them. */
export class EntityPolicies {
  attached = $state.raw<AttachedPolicy[]>([]);
  inlineNames = $state.raw<string[]>([]);
  readonly type: EntityType;

  constructor(type: EntityType) {
    this.type = type;
  }

  /** The last two calls of the page's sequence: the attached policies, then the inline ones' names. */
  steps(iam: IAMClient, name: string): Step[] {
    return [
      step(() => attachedPolicies(iam, this.type, name), (answer) => (this.attached = answer)),
      step(() => inlinePolicyNames(iam, this.type, name), (answer) => (this.inlineNames = answer))
    ];
  }
}
