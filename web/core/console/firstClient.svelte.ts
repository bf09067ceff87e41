// "Load once, the first time the client exists": how a list page starts.
// Client getters of the client manager are reactive, so the effect runs again
// when a sign-in (or the client's code arriving) turns the getter from none
// into a client; after the first load it stays quiet for the page's lifetime.
import { untrack } from 'svelte';

/**
 * Calls `load` with the client the first time `client()` answers one. Call it
 * while a component is being created (it registers an effect of that component).
 */
export function onFirstClient<C>(client: () => C | null | undefined, load: (client: C) => unknown): void {
  let started = false;
  $effect(() => {
    if (started) return;
    const c = client();
    if (c === null || c === undefined) return;
    started = true;
    untrack(() => void load(c));
  });
}
