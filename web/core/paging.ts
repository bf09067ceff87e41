// The token stack of list pages that page through a continuation token.
//
// The stack holds the request tokens of the pages after the first, oldest
// first; its top is the token of the page on display and an empty stack means
// the first page. Next: pushToken(stack, nextToken), then load with nextToken.
// Previous: load with popToken(stack). A fresh load empties the stack. A load
// itself never touches the stack.

/** A continuation token: text, or a structured key (DynamoDB) compared by its JSON. */
export type PageToken = string | Record<string, unknown>;

function sameToken(a: PageToken, b: PageToken): boolean {
  if (typeof a === 'string' || typeof b === 'string') return a === b;
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Pushes the token when it is present and differs from the top, so a Next
 * repeated after a failed load does not push the same token twice.
 */
export function pushToken<T extends PageToken>(stack: T[], token: T | null | undefined): void {
  if (token === undefined || token === null || token === '') return;
  const top = stack[stack.length - 1];
  if (top !== undefined && sameToken(top, token)) return;
  stack.push(token);
}

/** Removes the top entry and answers the new top (undefined: the first page). */
export function popToken<T extends PageToken>(stack: T[]): T | undefined {
  stack.pop();
  return stack[stack.length - 1];
}
