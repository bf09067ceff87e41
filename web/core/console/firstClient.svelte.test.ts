import { flushSync } from 'svelte';
import { describe, expect, it, vi } from 'vitest';
import { onFirstClient } from './firstClient.svelte';

describe('onFirstClient', () => {
  it('loads once, the first time the getter answers a client', () => {
    let client = $state<string | null>(null);
    const load = vi.fn();
    const stop = $effect.root(() => onFirstClient(() => client, load));
    flushSync();
    expect(load).not.toHaveBeenCalled();

    client = 'first';
    flushSync();
    expect(load).toHaveBeenCalledExactlyOnceWith('first');

    client = 'after a new sign-in';
    flushSync();
    client = null;
    flushSync();
    expect(load).toHaveBeenCalledOnce();
    stop();
  });

  it('does not make the load depend on what it reads', () => {
    let client = $state('c');
    let other = $state(0);
    const load = vi.fn(() => other);
    const stop = $effect.root(() => onFirstClient(() => client, load));
    flushSync();
    other = 1;
    flushSync();
    expect(load).toHaveBeenCalledOnce();
    stop();
  });
});
