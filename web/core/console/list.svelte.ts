// The state of a list page: one controller per list, made while the page's
// component is created. It loads as soon as the page's client exists, again
// (from the first page) whenever the client or the page's parameters change,
// and pages through the service's continuation token by the token stack.
//
// Only the latest request's answer counts: an answer to a request that was
// overtaken by another load (a reload after an action, a Next pressed twice,
// a new client) is dropped whole, rows, error and all. Another client or
// parameter lists other things: the banners and a running action's busy flag
// go with the old rows, and an action started for them changes nothing when
// it answers.
//
//   const list = new ListController({
//     client: () => aws.sns,
//     fetch: (sns, token) => listTopics(sns, token)      // { rows, next }
//   });
//   <PaginatedTable {...list.table} {columns} />
//   list.act((sns) => deleteTopic(sns, arn).then(() => 'Topic deleted.'), { confirm: 'Delete this topic?' });
import { untrack } from 'svelte';
import { popToken, pushToken, type PageToken } from '../paging';
import { controllerAct, type ControllerActOptions } from './actions';
import { errorMessage } from './errors';
import { LatestRequest, ResourceScope } from './latest';

/** One answer of a paged list request. */
export interface ListPage<T, K extends PageToken = string> {
  rows: T[];
  /** The answer's continuation token; absent, null or empty: no next page. */
  next?: K | null;
}

export interface ListOptions<C, T, K extends PageToken> {
  /** The page's AWS client, read reactively; nothing loads while it is none. */
  client: () => C | null | undefined;
  /**
   * One request: the page for `token` (undefined: the first page). A list the
   * service does not page answers its rows alone. `show` puts rows up while a
   * long load is still running (ignored once the request is overtaken).
   */
  fetch: (client: C, token: K | undefined, show: (rows: T[]) => void) => Promise<ListPage<T, K> | T[]>;
  /** The page's parameters, read reactively: a change loads the first page anew. */
  params?: () => unknown;
  /** The red banner's text of a failure; `errorMessage` by default. */
  errorText?: (error: unknown) => string;
  /** False: start no load by itself; the page calls `reload()` when it is ready. */
  auto?: boolean;
  /**
   * Told of each answer the list shows (never of an overtaken one), with the
   * token it was asked with: a page's own line about it ("No results found."),
   * say. Runs after the rows are in place, so it may set `message`.
   */
  onPage?: (page: ListPage<T, K>, token: K | undefined) => void;
  /** A fresh load empties the table before it asks (a list whose rows stream in, a new query's results). */
  clearOnReload?: boolean;
}

export class ListController<C, T, K extends PageToken = string> {
  rows = $state.raw<T[]>([]);
  nextToken = $state.raw<K | undefined>(undefined);
  loading = $state(false);
  /** Text of the red banner. */
  error = $state('');
  /** Text of the blue message line: the result of the page's last action. */
  message = $state('');
  /** An action of the page is running. */
  acting = $state(false);
  #stack = $state.raw<K[]>([]);
  #latest = new LatestRequest();
  #scope = new ResourceScope();
  #options: ListOptions<C, T, K>;
  #client = $derived.by(() => this.#options.client() ?? undefined);
  #params = $derived.by(() => JSON.stringify(this.#options.params?.() ?? null));

  constructor(options: ListOptions<C, T, K>) {
    this.#options = options;
    // A page that is gone shows nothing more: an action still on its way for
    // its list changes nothing when it answers.
    $effect(() => () => this.#scope.move());
    if (options.auto === false) return;
    $effect(() => {
      const client = this.#client;
      void this.#params;
      if (client === undefined) return;
      untrack(() => {
        // Another client or parameter lists other things: nothing of the old rows stays.
        this.#scope.move();
        this.rows = [];
        this.nextToken = undefined;
        this.error = '';
        this.message = '';
        this.acting = false;
        void this.reload();
      });
    });
  }

  /** The client the list loads with, when it exists. */
  get client(): C | undefined {
    return this.#client;
  }

  /** Taken as an action starts: true while the list still shows what it showed then (same client and parameters). */
  claim(): () => boolean {
    return this.#scope.claim();
  }

  get hasNext(): boolean {
    return this.nextToken !== undefined;
  }

  get hasPrev(): boolean {
    return this.#stack.length > 0;
  }

  /** The page shown: 1 for the first. */
  get pageNumber(): number {
    return this.#stack.length + 1;
  }

  /** A load or an action is under way: row buttons wait. */
  get busy(): boolean {
    return this.loading || this.acting;
  }

  /** The properties of `PaginatedTable` that the list owns. */
  get table() {
    return {
      items: this.rows,
      loading: this.loading,
      error: this.error,
      actionMsg: this.message,
      hasNext: this.hasNext,
      hasPrev: this.hasPrev,
      onNext: () => void this.next(),
      onPrev: () => void this.previous()
    };
  }

  /** The first page afresh: the token stack emptied. */
  reload(): Promise<void> {
    this.#stack = [];
    if (this.#options.clearOnReload && this.#client !== undefined) this.rows = [];
    return this.#load(undefined);
  }

  next(): Promise<void> {
    const token = this.nextToken;
    if (token === undefined || this.loading) return Promise.resolve();
    const stack = [...this.#stack];
    pushToken(stack, token);
    this.#stack = stack;
    return this.#load(token);
  }

  previous(): Promise<void> {
    if (this.#stack.length === 0 || this.loading) return Promise.resolve();
    const stack = [...this.#stack];
    const token = popToken(stack);
    this.#stack = stack;
    return this.#load(token);
  }

  /**
   * Runs an action of the page with the list's client (see `runAction`):
   * asked first when `confirm` is given; when it answers, its message, and the
   * first page afresh (which keeps that message). `reload: false` in the
   * options keeps the list as it is; a function in its place reloads instead
   * of the first page afresh. Answers once the action's own request answered.
   */
  act(work: (client: C) => Promise<string | void> | string | void, options: ControllerActOptions = {}): Promise<boolean> {
    return controllerAct(this, work, options, this.#options.errorText);
  }

  async #load(token: K | undefined): Promise<void> {
    const client = this.#client;
    if (client === undefined) return;
    const current = this.#latest.start();
    this.loading = true;
    this.error = '';
    this.message = '';
    try {
      const answer = await this.#options.fetch(client, token, (rows) => {
        if (current()) this.rows = rows;
      });
      if (!current()) return;
      const page = Array.isArray(answer) ? { rows: answer } : answer;
      this.rows = page.rows;
      this.nextToken = page.next === null || page.next === '' ? undefined : page.next;
      this.#options.onPage?.(page, token);
    } catch (e) {
      if (current()) this.error = (this.#options.errorText ?? errorMessage)(e);
    } finally {
      if (current()) this.loading = false;
    }
  }
}
