// The page shell's state: what the sidebar, the header and the sign-in screen
// show and edit. Only `toConsoleState` decides what of it is persisted.
import type { AuthType, SignInState } from '../auth/signIn';
import type { SignInError } from '../auth/signInError';
import { SERVICE_IDS } from '../services/serviceTable';
import { REGIONS, type ConsoleState, type StartupResult } from './consoleState';

export class ShellState implements SignInState {
  profiles = $state<string[]>([]);
  selectedProfile = $state('default');
  region = $state('us-east-1');
  authType = $state<AuthType>('profile');
  os = $state('');
  accountId = $state('');
  roleName = $state('');
  sourceProfile = $state('default');
  // Typed keys and the MFA serial stay in memory only.
  accessKeyId = $state('');
  secretAccessKey = $state('');
  sessionToken = $state('');
  mfaSerial = $state('');
  saveProfileName = $state('');
  signedIn = $state(false);
  isAddingProfile = $state(false);
  loading = $state(false);
  error = $state.raw<SignInError>(null);
  profileOrder = $state<string[]>([]);
  profileVisible = $state<string[]>([]);
  regionOrder = $state<string[]>([...REGIONS]);
  regionVisible = $state<string[]>([...REGIONS]);
  serviceOrder = $state<string[]>([...SERVICE_IDS]);
  starred = $state<string[]>([]);
  refreshCounter = $state(0);
  generation = 0;
  settingsOpen = $state(false);
  bookmarksOpen = $state(false);
  sideMenuOpen = $state(true);
  search = $state('');

  constructor(wide = true) {
    this.sideMenuOpen = wide;
  }

  get mobile(): boolean {
    return this.os === 'android' || this.os === 'ios';
  }

  /** The profile order, keeping only visible profiles. */
  get visibleProfileList(): string[] {
    return this.profileOrder.filter((p) => this.profileVisible.includes(p));
  }

  /** The region order, keeping only visible regions. */
  get visibleRegionList(): string[] {
    return this.regionOrder.filter((r) => this.regionVisible.includes(r));
  }

  /** The starred services, in service order. */
  get starredInOrder(): string[] {
    return this.serviceOrder.filter((s) => this.starred.includes(s));
  }

  applyStartup(r: StartupResult): void {
    this.profiles = r.profiles;
    this.profileOrder = r.profileOrder;
    this.profileVisible = r.profileVisible;
    this.regionOrder = r.regionOrder;
    this.regionVisible = r.regionVisible;
    this.serviceOrder = r.serviceOrder;
    this.starred = r.starred;
    this.authType = r.authType;
    this.accountId = r.accountId;
    this.roleName = r.roleName;
    this.sourceProfile = r.sourceProfile;
    this.saveProfileName = r.saveProfileName;
    this.sideMenuOpen = r.sideMenuOpen;
    this.selectedProfile = r.selectedProfile;
    this.region = r.region;
  }

  toConsoleState(): ConsoleState {
    return {
      profile: this.selectedProfile,
      region: this.region,
      profileOrder: this.profileOrder,
      profileVisible: this.profileVisible,
      regionOrder: this.regionOrder,
      regionVisible: this.regionVisible,
      serviceOrder: this.serviceOrder,
      serviceVisible: this.starred,
      authType: this.authType,
      accountId: this.accountId,
      roleName: this.roleName,
      sourceProfile: this.sourceProfile,
      saveProfileName: this.saveProfileName,
      sideMenuOpen: this.sideMenuOpen
    };
  }
}
