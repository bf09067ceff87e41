// The one rule for answers that arrive late: each request takes a ticket when
// it starts, and only the newest ticket's answer is used. An answer of a
// request that another one has overtaken (a reload after an action, another
// page, another parameter) is dropped whole: its data, its error and its end
// of loading.
//
//   const latest = new LatestRequest();
//   const current = latest.start();
//   const answer = await request();
//   if (current()) shown = answer;

export class LatestRequest {
  #count = 0;

  /** Starts a request; answers the check that it is still the newest. */
  start(): () => boolean {
    const ticket = ++this.#count;
    return () => ticket === this.#count;
  }

  /** Overtakes every request under way without starting one (the page moved on). */
  drop(): void {
    this.#count++;
  }
}

// What a page starts for the resource it shows (an action, its busy flag, its
// message) belongs to that resource: when the page moves on to another one, a
// late answer for the first must change nothing on the second.
//
//   const scope = new ResourceScope();
//   const current = scope.claim();       // as the action starts
//   const answer = await request();
//   if (current()) message = answer;     // still the same resource
//   scope.move();                        // the page shows another resource

export class ResourceScope {
  #count = 0;

  /** Taken when something starts for the resource shown: answers whether that resource is still the one shown. */
  claim(): () => boolean {
    const ticket = this.#count;
    return () => ticket === this.#count;
  }

  /** The page shows another resource: everything claimed before is void. */
  move(): void {
    this.#count++;
  }
}
