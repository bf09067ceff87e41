import { AssumeRoleCommand, GetSessionTokenCommand, STSClient, STSServiceException } from '@aws-sdk/client-sts';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AwsCredentials } from '../aws/clientManager';
import type { ProfileRecord } from '../shell/invoke';
import { installFakeShell, type FakeShell } from '../testing/fakeShell';
import { signIn, signInErrorText, type SignInHooks, type SignInState } from './signIn';

const sts = mockClient(STSClient);
let shell: FakeShell;

function newState(over: Partial<SignInState> = {}): SignInState {
  return {
    authType: 'profile',
    selectedProfile: 'p',
    region: 'us-east-2',
    accessKeyId: '',
    secretAccessKey: '',
    sessionToken: '',
    mfaSerial: '',
    accountId: '',
    roleName: '',
    sourceProfile: 'default',
    saveProfileName: '',
    profiles: ['default'],
    profileOrder: ['default'],
    profileVisible: ['default'],
    signedIn: false,
    isAddingProfile: false,
    loading: false,
    error: null,
    generation: 0,
    ...over
  };
}

function newHooks(answers: (string | null)[] = []) {
  const credentials: AwsCredentials[] = [];
  const prompts: string[] = [];
  const hooks: SignInHooks & { landed: (string | null)[] } = {
    landed: [],
    prompt: (message) => {
      prompts.push(message);
      return answers.shift() ?? null;
    },
    setCredentials: (c) => credentials.push(c),
    afterSuccess: (initial) => hooks.landed.push(initial)
  };
  return { hooks, credentials, prompts };
}

const stsCreds = { AccessKeyId: 'ASIATEMP', SecretAccessKey: 'tempsecret', SessionToken: 'temptoken', Expiration: new Date() };
const accessDenied = (message = 'User is not authorized to perform: sts:AssumeRole') =>
  new STSServiceException({ name: 'AccessDenied', $fault: 'client', $metadata: {}, message });

const source: ProfileRecord = { profile: 'src', aws_access_key_id: 'AKSRC', aws_secret_access_key: 'SKSRC', mfa_serial: 'arn:aws:iam::111111111111:mfa/src' };

beforeEach(() => {
  sts.reset();
  shell = installFakeShell({ list_profiles: () => ['default'], save_profile: () => null });
});
afterEach(() => shell.uninstall());

function withProfiles(...records: ProfileRecord[]) {
  shell.on('get_all_profiles', () => records);
}

describe('signIn with a profile', () => {
  it.each<[string, ProfileRecord[], Partial<SignInState>, AwsCredentials]>([
    [
      'static keys, sidebar region',
      [{ profile: 'p', aws_access_key_id: 'AK', aws_secret_access_key: 'SK' }],
      {},
      { access_key_id: 'AK', secret_access_key: 'SK', session_token: null, region: 'us-east-2' }
    ],
    [
      'keys, a session token and an MFA serial: the stored token, no prompt',
      [{ profile: 'p', aws_access_key_id: 'AK', aws_secret_access_key: 'SK', aws_session_token: 'TOK', mfa_serial: 'SERIAL1', region: 'eu-north-1' }],
      {},
      { access_key_id: 'AK', secret_access_key: 'SK', session_token: 'TOK', region: 'eu-north-1' }
    ],
    [
      'no region anywhere',
      [{ profile: 'p', aws_access_key_id: 'AK', aws_secret_access_key: 'SK', region: '' }],
      { region: '' },
      { access_key_id: 'AK', secret_access_key: 'SK', session_token: null, region: 'us-east-1' }
    ]
  ])('%s', async (_, records, over, expected) => {
    withProfiles(...records);
    const state = newState(over);
    const { hooks, credentials, prompts } = newHooks();
    await signIn(state, hooks);
    expect(credentials).toEqual([expected]);
    expect(prompts).toEqual([]);
    expect(state).toMatchObject({ signedIn: true, loading: false, error: null });
    expect(hooks.landed).toEqual([null]);
    expect(sts.calls()).toHaveLength(0);
  });

  it('asks for an MFA code and uses GetSessionToken for keys with a device and no token', async () => {
    withProfiles({ profile: 'p', aws_access_key_id: 'AK', aws_secret_access_key: 'SK', mfa_serial: 'arn:aws:iam::123456789012:mfa/me', region: 'ap-south-1' });
    sts.on(GetSessionTokenCommand).resolves({ Credentials: stsCreds });
    const { hooks, credentials, prompts } = newHooks(['123456']);
    await signIn(newState(), hooks, true, 's3');
    expect(prompts).toEqual(['MFA token code required for profile p:']);
    expect(sts.commandCalls(GetSessionTokenCommand)[0].args[0].input).toEqual({
      SerialNumber: 'arn:aws:iam::123456789012:mfa/me',
      TokenCode: '123456'
    });
    const client = sts.call(0).thisValue as STSClient;
    expect(await client.config.credentials()).toMatchObject({ accessKeyId: 'AK', secretAccessKey: 'SK' });
    expect(await client.config.region()).toBe('ap-south-1');
    expect(credentials).toEqual([{ access_key_id: 'ASIATEMP', secret_access_key: 'tempsecret', session_token: 'temptoken', region: 'ap-south-1' }]);
    expect(hooks.landed).toEqual(['s3']);
  });

  it('assumes a role with the source profile keys only, without its MFA', async () => {
    withProfiles({ profile: 'p', role_arn: 'arn:aws:iam::222222222222:role/Admin', source_profile: 'src' }, source);
    sts.on(AssumeRoleCommand).resolves({ Credentials: stsCreds });
    const { hooks, credentials, prompts } = newHooks();
    await signIn(newState(), hooks);
    expect(prompts).toEqual([]);
    expect(sts.commandCalls(AssumeRoleCommand).map((c) => c.args[0].input)).toEqual([
      { RoleArn: 'arn:aws:iam::222222222222:role/Admin', RoleSessionName: 'PellmoranSession' }
    ]);
    const client = sts.call(0).thisValue as STSClient;
    expect(await client.config.credentials()).toMatchObject({ accessKeyId: 'AKSRC', secretAccessKey: 'SKSRC' });
    expect(credentials[0]).toMatchObject({ access_key_id: 'ASIATEMP', region: 'us-east-2' });
  });

  it('retries AssumeRole once with an MFA code when the first attempt is refused for MFA', async () => {
    withProfiles({ profile: 'p', role_arn: 'arn:aws:iam::222222222222:role/Admin', source_profile: 'src', mfa_serial: 'arn:aws:iam::111111111111:mfa/me' }, source);
    sts.on(AssumeRoleCommand).rejectsOnce(accessDenied()).resolves({ Credentials: stsCreds });
    const { hooks, credentials, prompts } = newHooks(['654321']);
    await signIn(newState(), hooks);
    expect(prompts).toEqual(['MFA token code required for profile p:']);
    expect(sts.commandCalls(AssumeRoleCommand)[1].args[0].input).toEqual({
      RoleArn: 'arn:aws:iam::222222222222:role/Admin',
      RoleSessionName: 'PellmoranSession',
      SerialNumber: 'arn:aws:iam::111111111111:mfa/me',
      TokenCode: '654321'
    });
    expect(credentials).toHaveLength(1);
  });

  it.each<[string, ProfileRecord[], (string | null)[], () => void, string]>([
    ['profile missing', [], [], () => {}, 'Error: Profile not found'],
    ['source profile missing', [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'gone' }], [], () => {}, 'Error: Source profile gone not found'],
    ['role without source and without keys', [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R' }], [], () => {}, 'Error: Profile has no access keys'],
    ['no keys', [{ profile: 'p', region: 'eu-west-1' }], [], () => {}, 'Error: Profile has no access keys'],
    [
      'MFA code cancelled for keys',
      [{ profile: 'p', aws_access_key_id: 'AK', aws_secret_access_key: 'SK', mfa_serial: 'S1' }],
      [null],
      () => {},
      'Error: MFA token is required for this profile.'
    ],
    [
      'MFA code empty for a role',
      [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src', mfa_serial: 'S1' }, source],
      [''],
      () => sts.on(AssumeRoleCommand).rejects(accessDenied('MultiFactorAuthentication failed')),
      'Error: MFA token is required to assume this role.'
    ],
    [
      'AccessDenied for a role without an MFA serial: no prompt',
      [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src' }, source],
      ['unused'],
      () => sts.on(AssumeRoleCommand).rejects(accessDenied('not allowed')),
      'AccessDenied: not allowed'
    ],
    [
      'a failure that is not about MFA: no prompt',
      [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src', mfa_serial: 'S1' }, source],
      ['unused'],
      () =>
        sts.on(AssumeRoleCommand).rejects(new STSServiceException({ name: 'ExpiredToken', $fault: 'client', $metadata: {}, message: 'token expired' })),
      'ExpiredToken: token expired'
    ],
    [
      'a proxy answers STS with its HTML page',
      [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src' }, source],
      [],
      () =>
        sts.on(AssumeRoleCommand).rejects(
          Object.assign(new Error('@aws-sdk XML parse error: mismatched tags <hr> and </body>.\n  Deserialization error: to see the raw response, inspect the hidden field {error}.$response on this object.'), {
            $metadata: { httpStatusCode: 502 },
            $response: { statusCode: 502, headers: { 'content-type': 'text/html' }, body: '<html>...</html>' }
          })
        ),
      "HTTP 502 Bad Gateway: the answer was an HTML page, not the service's (a proxy or a wrong endpoint answered)."
    ],
    [
      'STS answers without credentials',
      [{ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src' }, source],
      [],
      () => sts.on(AssumeRoleCommand).resolves({}),
      'Error: STS returned no credentials'
    ]
  ])('fails: %s', async (_, records, answers, arrange, text) => {
    withProfiles(...records);
    arrange();
    const state = newState();
    const { hooks, credentials, prompts } = newHooks(answers);
    await signIn(state, hooks);
    expect(signInErrorText(state.error)).toBe(text);
    expect(credentials).toEqual([]);
    expect(state).toMatchObject({ signedIn: false, loading: false });
    if (answers[0] === 'unused') expect(prompts).toEqual([]);
  });

  it('shows the text of a failed get_all_profiles unchanged, and nothing when silent', async () => {
    shell.on('get_all_profiles', () => {
      throw 'Could not find home directory';
    });
    const state = newState();
    await signIn(state, newHooks().hooks);
    expect(state.error).toBe('Could not find home directory');
    const silent = newState({ error: 'old' });
    await signIn(silent, newHooks().hooks, true);
    expect(silent).toMatchObject({ error: null, loading: false });
  });
});

describe('signIn with typed input', () => {
  it.each<[string, Partial<SignInState>, string]>([
    ['keys without a name', { authType: 'manual', accessKeyId: 'AK', secretAccessKey: 'SK', saveProfileName: '  ' }, 'Profile Name is required.'],
    ['keys without a secret', { authType: 'manual', accessKeyId: 'AK', secretAccessKey: ' ', saveProfileName: 'n' }, 'Access Key ID and Secret Access Key are required.'],
    ['a role without a name', { authType: 'assume', accountId: '1', roleName: 'R', saveProfileName: '' }, 'Profile Name is required.'],
    ['a role without an account', { authType: 'assume', accountId: '', roleName: 'R', saveProfileName: 'n' }, 'Account ID, Role Name, and Source Profile are required.']
  ])('refuses %s with a bare text and saves nothing', async (_, over, text) => {
    const state = newState(over);
    await signIn(state, newHooks().hooks);
    expect(state.error).toBe(text);
    expect(signInErrorText(state.error)).toBe(text);
    expect(shell.callsOf('save_profile')).toEqual([]);
  });

  it('saves typed keys under the trimmed name, selects and shows it, then signs in with it', async () => {
    shell.on('list_profiles', () => ['default', 'work']);
    withProfiles({ profile: 'work', aws_access_key_id: 'AKNEW', aws_secret_access_key: 'SKNEW', region: 'us-east-2' });
    const state = newState({
      authType: 'manual',
      accessKeyId: ' AKNEW ',
      secretAccessKey: ' SKNEW',
      sessionToken: '',
      mfaSerial: ' ',
      saveProfileName: '  work ',
      profileVisible: []
    });
    const { hooks, credentials } = newHooks();
    await signIn(state, hooks);
    expect(shell.callsOf('save_profile')).toEqual([
      { name: 'work', properties: { region: 'us-east-2', aws_access_key_id: 'AKNEW', aws_secret_access_key: 'SKNEW' } }
    ]);
    expect(Object.keys(shell.callsOf('save_profile')[0].properties as object)).toEqual(['region', 'aws_access_key_id', 'aws_secret_access_key']);
    expect(state).toMatchObject({
      selectedProfile: 'work',
      authType: 'profile',
      profiles: ['default', 'work'],
      profileOrder: ['default', 'work'],
      profileVisible: ['work'],
      signedIn: true
    });
    expect(credentials[0].access_key_id).toBe('AKNEW');
  });

  it('saves a session token with its keys once, and not with keys typed after that save', async () => {
    withProfiles(
      { profile: 'scanned', aws_access_key_id: 'ASIASCAN', aws_secret_access_key: 'S1', aws_session_token: 'TOKSCAN' },
      { profile: 'longterm', aws_access_key_id: 'AKIALONG', aws_secret_access_key: 'S2' }
    );
    const state = newState({ authType: 'manual', accessKeyId: 'ASIASCAN', secretAccessKey: 'S1', sessionToken: 'TOKSCAN', saveProfileName: 'scanned' });
    const { hooks } = newHooks();
    await signIn(state, hooks);
    expect(shell.callsOf('save_profile')[0].properties).toMatchObject({ aws_session_token: 'TOKSCAN' });
    expect(state.sessionToken).toBe('');
    Object.assign(state, { authType: 'manual', accessKeyId: 'AKIALONG', secretAccessKey: 'S2', saveProfileName: 'longterm' });
    await signIn(state, hooks);
    expect(shell.callsOf('save_profile')[1]).toEqual({
      name: 'longterm',
      properties: { region: 'us-east-2', aws_access_key_id: 'AKIALONG', aws_secret_access_key: 'S2' }
    });
  });

  it('saves a role with its ARN and MFA serial; a failure afterwards leaves the profile selected', async () => {
    shell.on('list_profiles', () => {
      throw 'Could not find home directory';
    });
    withProfiles();
    const state = newState({ authType: 'assume', accountId: '123456789012', roleName: ' Admin ', sourceProfile: 'src', mfaSerial: 'arn:aws:iam::123456789012:mfa/me', saveProfileName: 'admin' });
    await signIn(state, newHooks().hooks);
    expect(shell.callsOf('save_profile')[0]).toEqual({
      name: 'admin',
      properties: { region: 'us-east-2', role_arn: 'arn:aws:iam::123456789012:role/Admin', source_profile: 'src', mfa_serial: 'arn:aws:iam::123456789012:mfa/me' }
    });
    expect(state).toMatchObject({ selectedProfile: 'admin', authType: 'profile', profiles: ['admin'], signedIn: false });
    expect(signInErrorText(state.error)).toBe('Error: Profile not found');
  });

  it('stops at a failed save with its text', async () => {
    shell.on('save_profile', () => {
      throw 'Permission denied (os error 13)';
    });
    shell.on('get_all_profiles', vi.fn());
    const state = newState({ authType: 'manual', accessKeyId: 'A', secretAccessKey: 'S', saveProfileName: 'n' });
    await signIn(state, newHooks().hooks);
    expect(state.error).toBe('Permission denied (os error 13)');
    expect(state.selectedProfile).toBe('p');
    expect(shell.callsOf('get_all_profiles')).toEqual([]);
  });
});

describe('overlapping sign-ins', () => {
  it('lets only the newest sign-in set credentials, error and loading, whichever answer comes first', async () => {
    withProfiles(
      { profile: 'slow', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src' },
      source,
      { profile: 'fast', aws_access_key_id: 'AKFAST', aws_secret_access_key: 'SKFAST' }
    );
    const release: ((v: unknown) => void)[] = [];
    sts.on(AssumeRoleCommand).callsFake(() => new Promise((r) => release.push(r)));
    const state = newState({ selectedProfile: 'slow' });
    const { hooks, credentials } = newHooks();
    const first = signIn(state, hooks);
    await vi.waitFor(() => expect(sts.calls()).toHaveLength(1));
    state.selectedProfile = 'fast';
    await signIn(state, hooks);
    expect(credentials.map((c) => c.access_key_id)).toEqual(['AKFAST']);
    expect(state.loading).toBe(false);

    // A third one starts; the stale first now ends and must not touch its loading flag.
    state.selectedProfile = 'slow';
    const third = signIn(state, hooks);
    await vi.waitFor(() => expect(sts.calls()).toHaveLength(2));
    release[0]({ Credentials: stsCreds });
    await first;
    expect(credentials).toHaveLength(1);
    expect(state.loading).toBe(true);
    release[1]({ Credentials: { ...stsCreds, AccessKeyId: 'ASIATHIRD' } });
    await third;
    expect(credentials.map((c) => c.access_key_id)).toEqual(['AKFAST', 'ASIATHIRD']);
    expect(state.loading).toBe(false);
  });

  it('resolves the profile chosen when it started: a switch while it waits asks one code, for the new profile only', async () => {
    const records: ProfileRecord[] = [
      { profile: 'plain', aws_access_key_id: 'AKPLAIN', aws_secret_access_key: 'SKPLAIN' },
      { profile: 'mfa', aws_access_key_id: 'AKMFA', aws_secret_access_key: 'SKMFA', mfa_serial: 'arn:aws:iam::111111111111:mfa/me' }
    ];
    const answers: ((r: ProfileRecord[]) => void)[] = [];
    shell.on('get_all_profiles', () => new Promise((r) => answers.push(r)));
    sts.on(GetSessionTokenCommand).resolves({ Credentials: stsCreds });
    const state = newState({ selectedProfile: 'plain', region: 'eu-west-1' });
    const { hooks, credentials, prompts } = newHooks(['123456', '654321']);
    const first = signIn(state, hooks);
    state.selectedProfile = 'mfa';
    state.region = 'eu-west-2';
    const second = signIn(state, hooks);
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    answers.forEach((answer) => answer(records));
    await Promise.all([first, second]);
    expect(prompts).toEqual(['MFA token code required for profile mfa:']);
    expect(sts.commandCalls(GetSessionTokenCommand).map((c) => c.args[0].input.TokenCode)).toEqual(['123456']);
    expect(credentials).toEqual([{ access_key_id: 'ASIATEMP', secret_access_key: 'tempsecret', session_token: 'temptoken', region: 'eu-west-2' }]);
    expect(state).toMatchObject({ selectedProfile: 'mfa', signedIn: true, loading: false });
  });

  it('asks no code for a role whose sign-in was replaced while its first AssumeRole was refused', async () => {
    withProfiles(
      { profile: 'role', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src', mfa_serial: 'arn:aws:iam::2:mfa/me' },
      source,
      { profile: 'other', aws_access_key_id: 'AKOTHER', aws_secret_access_key: 'SKOTHER' }
    );
    let refuse: (e: unknown) => void = () => {};
    sts.on(AssumeRoleCommand).callsFake(() => new Promise((_, reject) => (refuse = reject)));
    const state = newState({ selectedProfile: 'role' });
    const { hooks, credentials, prompts } = newHooks(['123456']);
    const first = signIn(state, hooks);
    await vi.waitFor(() => expect(sts.calls()).toHaveLength(1));
    state.selectedProfile = 'other';
    await signIn(state, hooks);
    refuse(accessDenied());
    await first;
    expect(prompts).toEqual([]);
    expect(sts.calls()).toHaveLength(1);
    expect(credentials.map((c) => c.access_key_id)).toEqual(['AKOTHER']);
    expect(state).toMatchObject({ selectedProfile: 'other', error: null, loading: false });
  });

  it('drops the failure of a sign-in made stale by a tab switch', async () => {
    withProfiles({ profile: 'p', role_arn: 'arn:aws:iam::2:role/R', source_profile: 'src' }, source);
    let fail: (e: unknown) => void = () => {};
    sts.on(AssumeRoleCommand).callsFake(() => new Promise((_, reject) => (fail = reject)));
    const state = newState();
    const pending = signIn(state, newHooks().hooks);
    await vi.waitFor(() => expect(sts.calls()).toHaveLength(1));
    state.generation++;
    state.loading = false;
    fail(accessDenied());
    await pending;
    expect(state).toMatchObject({ error: null, loading: false, signedIn: false });
  });
});
