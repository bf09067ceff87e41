// Turns what the user chose on the sign-in screen into AWS credentials:
// saves typed input as a profile, reads the profiles back, resolves role and
// MFA profiles through STS and hands the result to the client manager.
import type { STSClient } from '@aws-sdk/client-sts';
import { aws, type AwsCredentials } from '../aws/clientManager';
import { customRequestHandler } from '../aws/requestHandler';
import { getAllProfiles, listProfiles, saveProfile, type ProfileRecord } from '../shell/invoke';
import type { SignInError } from './signInError';

export { signInErrorText, type SignInError } from './signInError';

export type AuthType = 'profile' | 'manual' | 'assume' | 'qr';

/** The part of the page state that a sign-in reads and writes. */
export interface SignInState {
  authType: AuthType;
  selectedProfile: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  mfaSerial: string;
  accountId: string;
  roleName: string;
  sourceProfile: string;
  saveProfileName: string;
  profiles: string[];
  profileOrder: string[];
  profileVisible: string[];
  signedIn: boolean;
  isAddingProfile: boolean;
  loading: boolean;
  error: SignInError;
  generation: number;
}

export interface SignInHooks {
  /** Asks for one line of text; null when cancelled. */
  prompt(message: string): string | null;
  /** Receives the credentials of a successful sign-in. */
  setCredentials(credentials: AwsCredentials): void;
  /** Runs after a successful sign-in: rebuild the page, persist the state, land. */
  afterSuccess(initialService: string | null): void;
  /** Runs once typed input is saved as a profile and the profile lists name it. */
  profileSaved?(): void;
}

export const defaultSignInHooks: Pick<SignInHooks, 'prompt' | 'setCredentials'> = {
  prompt: (message) => window.prompt(message),
  setCredentials: (credentials) => aws.setCredentials(credentials)
};

const ROLE_SESSION_NAME = 'PellmoranSession';

function has(record: ProfileRecord, key: string): boolean {
  const v = record[key];
  return typeof v === 'string' && v !== '';
}

function isMfaFailure(error: unknown): boolean {
  if (typeof error !== 'object' || error === null) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  if (name === 'AccessDenied' || name === 'AccessDeniedException') return true;
  const text = typeof message === 'string' ? message.toLowerCase() : '';
  return text.includes('mfa') || text.includes('multifactorauthentication');
}

async function stsClient(region: string, key: string, secret: string, token?: string): Promise<{
  client: STSClient;
  sts: typeof import('@aws-sdk/client-sts');
}> {
  const sts = await import('@aws-sdk/client-sts');
  const client = new sts.STSClient({
    region,
    credentials: { accessKeyId: key, secretAccessKey: secret, ...(token ? { sessionToken: token } : {}) },
    requestHandler: customRequestHandler
  });
  return { client, sts };
}

function fromSts(
  answer: { Credentials?: { AccessKeyId?: string; SecretAccessKey?: string; SessionToken?: string } },
  region: string
): AwsCredentials {
  const c = answer.Credentials;
  if (!c) throw new Error('STS returned no credentials');
  return {
    access_key_id: c.AccessKeyId ?? '',
    secret_access_key: c.SecretAccessKey ?? '',
    session_token: c.SessionToken ?? null,
    region
  };
}

/**
 * Saves the typed keys or role as a named profile and selects it; answers its
 * name. Throws bare texts for missing input. The typed fields are read before
 * the first wait.
 */
async function saveTypedInput(state: SignInState): Promise<string> {
  const name = state.saveProfileName.trim();
  const properties: Record<string, string> = {};
  if (state.authType === 'manual') {
    if (!name) throw 'Profile Name is required.';
    const key = state.accessKeyId.trim();
    const secret = state.secretAccessKey.trim();
    if (!key || !secret) throw 'Access Key ID and Secret Access Key are required.';
    properties.region = state.region ?? '';
    properties.aws_access_key_id = key;
    properties.aws_secret_access_key = secret;
    const token = state.sessionToken.trim();
    if (token) properties.aws_session_token = token;
  } else {
    if (!name) throw 'Profile Name is required.';
    const account = state.accountId.trim();
    const role = state.roleName.trim();
    const source = state.sourceProfile.trim();
    if (!account || !role || !source) throw 'Account ID, Role Name, and Source Profile are required.';
    properties.region = state.region ?? '';
    properties.role_arn = `arn:aws:iam::${account}:role/${role}`;
    properties.source_profile = source;
  }
  const mfa = state.mfaSerial.trim();
  if (mfa) properties.mfa_serial = mfa;

  await saveProfile(name, properties);
  // The token went with the keys it came with; it must not follow other keys typed later.
  state.sessionToken = '';
  state.selectedProfile = name;
  state.authType = 'profile';
  try {
    state.profiles = await listProfiles();
  } catch {
    state.profiles = [name];
  }
  if (!state.profileOrder.includes(name)) state.profileOrder = [...state.profileOrder, name];
  if (!state.profileVisible.includes(name)) state.profileVisible = [...state.profileVisible, name];
  return name;
}

/** Thrown where a sign-in that another one has replaced stops before asking anything. */
const STALE = Symbol('stale sign-in');

/** What one sign-in resolves: fixed when it starts, whatever is chosen while it waits. */
interface Target {
  profile: string;
  region: string;
  prompt: SignInHooks['prompt'];
  /** Whether this sign-in is still the newest one. */
  current: () => boolean;
}

/** Asks for an MFA code, unless a newer sign-in has taken over: it would be spent for nothing. */
function askCode(target: Target, message: string): string | null {
  if (!target.current()) throw STALE;
  return target.prompt(message);
}

/** Resolves the sign-in's profile into credentials. */
async function resolveProfile(target: Target): Promise<AwsCredentials> {
  let region = target.region || 'us-east-1';
  const records = await getAllProfiles();
  const record = records.find((r) => r.profile === target.profile);
  if (!record) throw new Error('Profile not found');
  if (has(record, 'region')) region = record.region as string;

  if (has(record, 'role_arn') && has(record, 'source_profile')) {
    const sourceName = record.source_profile as string;
    const source = records.find((r) => r.profile === sourceName);
    if (!source) throw new Error(`Source profile ${sourceName} not found`);
    const { client, sts } = await stsClient(
      region,
      source.aws_access_key_id ?? '',
      source.aws_secret_access_key ?? '',
      source.aws_session_token
    );
    const roleArn = record.role_arn as string;
    let answer;
    try {
      answer = await client.send(new sts.AssumeRoleCommand({ RoleArn: roleArn, RoleSessionName: ROLE_SESSION_NAME }));
    } catch (error) {
      if (!has(record, 'mfa_serial') || !isMfaFailure(error)) throw error;
      const code = askCode(target, `MFA token code required for profile ${target.profile}:`);
      if (!code) throw new Error('MFA token is required to assume this role.');
      answer = await client.send(
        new sts.AssumeRoleCommand({
          RoleArn: roleArn,
          RoleSessionName: ROLE_SESSION_NAME,
          SerialNumber: record.mfa_serial,
          TokenCode: code
        })
      );
    }
    return fromSts(answer, region);
  }

  if (!has(record, 'aws_access_key_id')) throw new Error('Profile has no access keys');
  if (has(record, 'mfa_serial') && !has(record, 'aws_session_token')) {
    const code = askCode(target, `MFA token code required for profile ${record.profile}:`);
    if (!code) throw new Error('MFA token is required for this profile.');
    const { client, sts } = await stsClient(region, record.aws_access_key_id ?? '', record.aws_secret_access_key ?? '');
    const answer = await client.send(new sts.GetSessionTokenCommand({ SerialNumber: record.mfa_serial, TokenCode: code }));
    return fromSts(answer, region);
  }
  return {
    access_key_id: record.aws_access_key_id ?? '',
    secret_access_key: record.aws_secret_access_key ?? '',
    session_token: has(record, 'aws_session_token') ? (record.aws_session_token as string) : null,
    region
  };
}

/**
 * Signs in with the current state. The profile and region are those chosen
 * when it starts. Only the most recent sign-in (by the generation) may set
 * credentials, the error or the loading flag; an older one still finishes its
 * save step, but asks for no MFA code and changes nothing.
 */
export async function signIn(
  state: SignInState,
  hooks: SignInHooks,
  silent = false,
  initialService: string | null = null
): Promise<void> {
  const generation = ++state.generation;
  state.loading = true;
  state.error = null;
  const current = () => state.generation === generation;
  const region = state.region;
  let profile = state.selectedProfile;
  try {
    if (state.authType === 'manual' || state.authType === 'assume') {
      profile = await saveTypedInput(state);
      hooks.profileSaved?.();
    }
    const credentials = await resolveProfile({ profile, region, prompt: hooks.prompt, current });
    if (!current()) return;
    // The profile shown is the one whose credentials are used.
    state.selectedProfile = profile;
    state.signedIn = true;
    state.isAddingProfile = false;
    state.error = null;
    hooks.setCredentials(credentials);
    hooks.afterSuccess(initialService);
  } catch (error) {
    if (error === STALE) return;
    if (current() && !silent) state.error = error instanceof Error || typeof error === 'string' ? error : String(error);
  } finally {
    if (current()) state.loading = false;
  }
}
