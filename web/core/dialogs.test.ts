import { describe, expect, it, vi } from 'vitest';
import { ifConfirmed } from './dialogs';

describe('ifConfirmed', () => {
  it.each([
    ['OK', () => Promise.resolve(true), true],
    ['Cancel', () => Promise.resolve(false), false],
    ['a plain true', () => true, true],
    ['a refused dialog', () => Promise.reject('dialog not allowed'), false],
    ['a dialog that throws', () => { throw new Error('no'); }, false]
  ])('%s', async (_name, answer, runs) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(window, 'confirm').mockImplementation(answer as unknown as (m?: string) => boolean);
    const action = vi.fn();
    expect(await ifConfirmed('Delete it?', action)).toBe(runs);
    expect(action).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(window.confirm).toHaveBeenCalledWith('Delete it?');
  });

  it('starts the action only after the answer', async () => {
    let answer!: (v: boolean) => void;
    vi.spyOn(window, 'confirm').mockImplementation(
      () => new Promise<boolean>((r) => (answer = r)) as unknown as boolean
    );
    const action = vi.fn();
    const done = ifConfirmed('Stop?', action);
    await Promise.resolve();
    expect(action).not.toHaveBeenCalled();
    answer(true);
    await done;
    expect(action).toHaveBeenCalledOnce();
  });
});
