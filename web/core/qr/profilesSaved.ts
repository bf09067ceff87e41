// What the page shell does once imported profiles are in the AWS files: reload
// the names, put new ones at the end of the order and show every profile.
import { errorText, listProfiles } from '../shell/invoke';

export interface ProfileLists {
  profiles: string[];
  profileOrder: string[];
  profileVisible: string[];
}

/** Reloads the profile names and updates the order and visibility in place; the caller writes the page state. */
export async function reloadImportedProfiles(state: ProfileLists): Promise<void> {
  let names: string[];
  try {
    names = await listProfiles();
  } catch (e) {
    console.error('Failed to reload profiles', errorText(e));
    names = state.profiles.includes('default') ? state.profiles : ['default'];
  }
  state.profiles = names;
  state.profileOrder = [...state.profileOrder, ...names.filter((n) => !state.profileOrder.includes(n))];
  state.profileVisible = [...state.profileVisible, ...names.filter((n) => !state.profileVisible.includes(n))];
}
