import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { reloadImportedProfiles, type ProfileLists } from './profilesSaved';

let shell: FakeShell | undefined;
afterEach(() => shell?.uninstall());

describe('reloadImportedProfiles', () => {
  it('appends new names to the order and shows every profile, also hidden ones', async () => {
    shell = installFakeShell({ list_profiles: () => ['default', 'dev', 'new1', 'new2'] });
    const state: ProfileLists = { profiles: ['default', 'dev'], profileOrder: ['dev', 'default'], profileVisible: ['dev'] };
    await reloadImportedProfiles(state);
    expect(state).toEqual({
      profiles: ['default', 'dev', 'new1', 'new2'],
      profileOrder: ['dev', 'default', 'new1', 'new2'],
      profileVisible: ['dev', 'default', 'new1', 'new2']
    });
  });

  it.each([
    ['keeps names that include "default"', ['default', 'dev'], ['default', 'dev']],
    ['falls back to "default" otherwise', ['dev'], ['default']]
  ])('when the names cannot be read, %s', async (_, before, after) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    shell = installFakeShell({
      list_profiles: () => {
        throw 'Could not find home directory';
      }
    });
    const state: ProfileLists = { profiles: before, profileOrder: [...before], profileVisible: [] };
    await reloadImportedProfiles(state);
    expect(state.profiles).toEqual(after);
    expect(state.profileVisible).toEqual(after);
  });
});
