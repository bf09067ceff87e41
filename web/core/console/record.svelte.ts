// The state of a detail page's one record (a table's description, an alarm,
// an instance): made while the page's component is created, it loads as soon
// as the page's client exists, afresh whenever the client or the page's
// parameters change, and again on `reload()`. Only the latest request's
// answer counts (see `LatestRequest`).
//
//   const table = new RecordController({
//     client: () => (tableName ? aws.dynamodb : null),   // none: nothing to load yet
//     params: () => tableName,
//     fetch: (client) => describeTable(client, tableName),
//     errorText: errorAsText
//   });
//   {#if table.value} ... {/if}
//   table.act((client) => updateTable(client, input).then(() => 'Updated.'));
import { untrack } from 'svelte';
import { controllerAct, type ControllerActOptions } from './actions';
import { errorMessage } from './errors';
import { LatestRequest, ResourceScope } from './latest';

export interface RecordOptions<C, V> {
  /** The page's AWS client, read reactively; nothing loads while it is none. */
  client: () => C | null | undefined;
  /**
   * One request for the record. `current` answers whether its answer is still
   * wanted: work that follows the request (a highlighting that stops the one
   * running) checks it before it starts.
   */
  fetch: (client: C, current: () => boolean) => Promise<V>;
  /** The page's parameters, read reactively (compared by value): a change forgets the record and loads anew. */
  params?: () => unknown;
  /** The red banner's text of a failed load; `errorMessage` by default. */
  errorText?: (error: unknown) => string;
  /**
   * Takes a failed load instead of the banner, which loads then leave alone: a
   * quiet part of the page (it logs), or a banner that stays until the page is left.
   */
  onError?: (error: unknown) => void;
  /** A change of client or parameters keeps the record shown until the new answer replaces it (charts over another range). */
  keepOnChange?: boolean;
}

export class RecordController<C, V> {
  /** The record of the latest answer; undefined until one came. */
  value = $state.raw<V | undefined>(undefined);
  loading = $state(false);
  /** Text of the red banner. */
  error = $state('');
  /** Text of the blue message line: the result of the page's last action. Loads leave it alone. */
  message = $state('');
  /** An action of the page is running. */
  acting = $state(false);
  #latest = new LatestRequest();
  #scope = new ResourceScope();
  #options: RecordOptions<C, V>;
  #client = $derived.by(() => this.#options.client() ?? undefined);
  #params = $derived.by(() => JSON.stringify(this.#options.params?.() ?? null));

  constructor(options: RecordOptions<C, V>) {
    this.#options = options;
    // A page that is gone shows nothing more: an action still on its way for
    // its record changes nothing when it answers (the page's own follow-up, a
    // navigation after a delete, included).
    $effect(() => () => this.#scope.move());
    $effect(() => {
      const client = this.#client;
      void this.#params;
      untrack(() => {
        // Another client or parameter is another record: the old one goes, and
        // so does any answer still on its way for it, and whatever the page's
        // actions said or are still doing for it.
        this.#latest.drop();
        this.#scope.move();
        if (!this.#options.keepOnChange) this.value = undefined;
        this.loading = false;
        this.error = '';
        this.message = '';
        this.acting = false;
        if (client !== undefined) void this.reload();
      });
    });
  }

  /** The client the record loads with, when it exists. */
  get client(): C | undefined {
    return this.#client;
  }

  /** Taken as an action starts: true while the page still shows the record it showed then. */
  claim(): () => boolean {
    return this.#scope.claim();
  }

  /** A load or an action is under way. */
  get busy(): boolean {
    return this.loading || this.acting;
  }

  /** Loads the record again; the one shown stays until the answer replaces it. */
  async reload(): Promise<void> {
    const client = this.#client;
    if (client === undefined) return;
    const current = this.#latest.start();
    const { fetch, errorText = errorMessage, onError } = this.#options;
    this.loading = true;
    if (!onError) this.error = '';
    try {
      const value = await fetch(client, current);
      if (current()) this.value = value;
    } catch (e) {
      if (!current()) return;
      if (onError) onError(e);
      else this.error = errorText(e);
    } finally {
      if (current()) this.loading = false;
    }
  }

  /**
   * Runs an action of the page with the record's client (see `runAction`):
   * asked first when `confirm` is given; when it answers, its message and the
   * record loaded again. `reload: false` keeps the record as it is. An action
   * still running when the page moves to another record changes nothing there.
   */
  act(work: (client: C) => Promise<string | void> | string | void, options: ControllerActOptions = {}): Promise<boolean> {
    return controllerAct(this, work, options, this.#options.errorText);
  }
}
