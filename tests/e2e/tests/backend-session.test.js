// The backend's own AWS session, checked against the AWS CLI (Debian's awscli,
// /usr/bin/aws): for a table of profile files, one of each credential kind, the
// program's get_credentials answers the same key id, secret and token as
// `aws configure export-credentials`. Both run in the same HOME, through the
// same proxy to the fake STS, single sign-on token service and portal, trusting
// the same CA; the container endpoint is a server of this test on loopback.
// Values are compared, never printed. These stay on the fake, not moto: moto
// serves no single sign-on portal or token service, checks no web identity
// token, and hands out new keys at each AssumeRole, where the fake's stable
// role answers the same keys to both sides (the two are compared).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { BINARY, launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { fakeAdmin, requireStack } from '../harness/stack.js';

const AWS_CLI = '/usr/bin/aws';
const ACCOUNT = '123456789012';
const STABLE_ROLE = `arn:aws:iam::${ACCOUNT}:role/E2EStable`;
const WEB_ROLE = `arn:aws:iam::${ACCOUNT}:role/E2EWeb`;
const WEB_TOKEN = 'eyJhbGciOiJSUzI1NiJ9.e2e-profile-web-identity.c2lnbmF0dXJl';
const ENV_WEB_TOKEN = 'eyJhbGciOiJSUzI1NiJ9.e2e-env-web-identity.c2lnbmF0dXJl';
const SSO_TOKEN = 'e2e-sso-access-token-valid';
const LEGACY_TOKEN = 'e2e-sso-legacy-access-token';
const EXPIRED_TOKEN = 'e2e-sso-access-token-expired';
const REFRESH_TOKEN = 'e2e-sso-refresh-token';
const CLIENT_SECRET = 'e2e-sso-client-secret';
const CONTAINER_TOKEN = 'e2e-container-authorization';
const CONTAINER = { AccessKeyId: 'ASIAE2ECONTAINER0001', SecretAccessKey: 'e2eContainerSecret/Key+0001', Token: 'e2eContainerSessionToken0001' };
const PROCESS = { AccessKeyId: 'AKIAE2EPROCESS000001', SecretAccessKey: 'e2eProcessSecretKey0001' };
const STATIC_SECRET = 'e2eStaticSecret/Key+0001';
const NESTED_TOP_SECRET = 'e2eNestedTopSecret0001';
const NESTED_SUB_SECRET = 'e2eNestedSubSecret0001';

const sha1 = (text) => crypto.createHash('sha1').update(text).digest('hex');
const isoIn = (ms) => new Date(Date.now() + ms).toISOString().replace(/\.\d{3}Z$/, 'Z');
const HOUR = 3600 * 1000;

const CREDENTIALS = `[static]
aws_access_key_id = AKIAE2ESTATIC0000001
aws_secret_access_key = ${STATIC_SECRET}

[nested]
aws_access_key_id = AKIAE2ENESTEDTOP0001
aws_secret_access_key = ${NESTED_TOP_SECRET}
s3 =
  aws_access_key_id = AKIAE2ENESTEDSUB0001
  aws_secret_access_key = ${NESTED_SUB_SECRET}
`;

const config = (home) => `# one profile of each credential kind
[profile static]
region = us-east-1

[profile role-static]
role_arn = ${STABLE_ROLE}
source_profile = static
region = us-east-1

[profile web]
web_identity_token_file = ${home}/web-token
role_arn = ${WEB_ROLE}
role_session_name = e2e-web
region = us-east-1

[profile role-web]
role_arn = ${STABLE_ROLE}
source_profile = web
region = us-east-1

[profile sso]
sso_session = e2e-sso
sso_account_id = ${ACCOUNT}
sso_role_name = E2EReadOnly
region = us-east-1

[sso-session e2e-sso]
sso_start_url = https://e2e.awsapps.com/start
sso_region = us-east-1
sso_registration_scopes = sso:account:access

[profile sso-refresh]
sso_session = e2e-refresh
sso_account_id = ${ACCOUNT}
sso_role_name = E2ERefreshed
region = us-east-1

[sso-session e2e-refresh]
sso_start_url = https://e2e-refresh.awsapps.com/start
sso_region = us-east-1

[profile sso-legacy]
sso_start_url = https://e2e-legacy.awsapps.com/start
sso_region = us-east-1
sso_account_id = ${ACCOUNT}
sso_role_name = E2ELegacy
region = us-east-1

[profile role-sso]
role_arn = ${STABLE_ROLE}
source_profile = sso-legacy
region = us-east-1

[profile container]
region = us-east-1

[profile role-container]
role_arn = ${STABLE_ROLE}
credential_source = EcsContainer
region = us-east-1

[profile process]
credential_process = ${home}/credentials-process
region = us-east-1

[services e2e]
sts =
  endpoint_url = https://sts.example.invalid
`;

// The token cache's file of a session name or start URL, relative to HOME.
const ssoCacheFile = (name) => `.aws/sso/cache/${sha1(name)}.json`;

// The profile table: the name given to authenticate and to the CLI (null: none).
const PROFILES = [
  ['static keys', 'static'],
  ['an assumed role from static keys', 'role-static'],
  ['web identity from the profile', 'web'],
  ['web identity from the environment', null],
  ['an assumed role from web identity', 'role-web'],
  ['single sign-on with an sso-session', 'sso'],
  ['single sign-on whose expired token is refreshed', 'sso-refresh'],
  ['legacy single sign-on', 'sso-legacy'],
  ['an assumed role from single sign-on', 'role-sso'],
  ['the container endpoint', 'container'],
  ['an assumed role from the container endpoint', 'role-container'],
  ['credential_process', 'process'],
  ['keys beside sub-settings of the same names', 'nested'],
];

describe('the backend session against the AWS CLI', () => {
  let app;
  let envDir;
  let container;
  let cliEnv;
  const containerRequests = [];
  const secrets = [STATIC_SECRET, NESTED_TOP_SECRET, NESTED_SUB_SECRET, WEB_TOKEN, ENV_WEB_TOKEN, SSO_TOKEN, LEGACY_TOKEN,
    EXPIRED_TOKEN, REFRESH_TOKEN, CLIENT_SECRET, CONTAINER_TOKEN, CONTAINER.SecretAccessKey, CONTAINER.Token, PROCESS.SecretAccessKey];

  before(async () => {
    assert.ok(fs.existsSync(AWS_CLI), 'the AWS CLI of Debian\'s awscli package is installed (scripts/install-deps.sh)');
    const s = requireStack();
    await fakeAdmin.reset();
    await fakeAdmin.seed({
      sts: { roles: { [STABLE_ROLE]: { stable: true }, [WEB_ROLE]: {} }, webIdentityTokens: { [WEB_TOKEN]: 'system:serviceaccount:e2e:web', [ENV_WEB_TOKEN]: 'system:serviceaccount:e2e:env' } },
      oidc: { clients: { 'e2e-client': CLIENT_SECRET }, refreshTokens: { [REFRESH_TOKEN]: 'e2e-client' } },
      sso: { tokens: { [SSO_TOKEN]: { expiresAt: Date.now() + 2 * HOUR }, [LEGACY_TOKEN]: { expiresAt: Date.now() + 2 * HOUR } } },
    });

    container = http.createServer((req, res) => {
      containerRequests.push({ path: req.url, authorized: req.headers.authorization === CONTAINER_TOKEN });
      if (req.headers.authorization !== CONTAINER_TOKEN) { res.writeHead(401).end('{}'); return; }
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ ...CONTAINER, Expiration: isoIn(HOUR) }));
    });
    await new Promise((resolve) => container.listen(0, '127.0.0.1', resolve));
    envDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-session-'));
    fs.writeFileSync(path.join(envDir, 'env-web-token'), ENV_WEB_TOKEN);

    // What both programs see besides their own settings.
    const env = {
      AWS_WEB_IDENTITY_TOKEN_FILE: path.join(envDir, 'env-web-token'),
      AWS_ROLE_ARN: WEB_ROLE,
      AWS_ROLE_SESSION_NAME: 'e2e-env',
      AWS_CONTAINER_CREDENTIALS_FULL_URI: `http://127.0.0.1:${container.address().port}/v2/credentials/e2e`,
      AWS_CONTAINER_AUTHORIZATION_TOKEN: CONTAINER_TOKEN,
    };
    app = await launchProgram({
      name: 'backend-session',
      env,
      files: {
        '.aws/config': (home) => config(home),
        '.aws/credentials': CREDENTIALS,
        'web-token': WEB_TOKEN,
        'credentials-process': `#!/bin/sh\necho '${JSON.stringify({ Version: 1, ...PROCESS })}'\n`,
        [ssoCacheFile('e2e-sso')]: JSON.stringify({ startUrl: 'https://e2e.awsapps.com/start', region: 'us-east-1', accessToken: SSO_TOKEN, expiresAt: isoIn(HOUR) }),
        [ssoCacheFile('https://e2e-legacy.awsapps.com/start')]: JSON.stringify({ startUrl: 'https://e2e-legacy.awsapps.com/start', region: 'us-east-1', accessToken: LEGACY_TOKEN, expiresAt: isoIn(HOUR) }),
        [ssoCacheFile('e2e-refresh')]: JSON.stringify({
          startUrl: 'https://e2e-refresh.awsapps.com/start', region: 'us-east-1', accessToken: EXPIRED_TOKEN, expiresAt: isoIn(-HOUR),
          refreshToken: REFRESH_TOKEN, clientId: 'e2e-client', clientSecret: CLIENT_SECRET, registrationExpiresAt: isoIn(30 * 24 * HOUR),
        }),
      },
    });
    await app.waitFor(() => app.driver.executeScript('return !!window.__SHELL__'), { what: 'the page bridge' });
    cliEnv = {
      PATH: process.env.PATH, HOME: app.home, LANG: 'C.UTF-8', AWS_PAGER: '',
      HTTPS_PROXY: s.proxyUrl, https_proxy: s.proxyUrl, AWS_CA_BUNDLE: s.caBundle, AWS_DEFAULT_REGION: 'us-east-1',
      ...env,
    };
  });

  after(async () => {
    let leaks = [];
    if (app) {
      const sts = await fakeAdmin.state('sts').catch(() => ({ issued: {} }));
      const sso = await fakeAdmin.state('sso').catch(() => ({ issued: {} }));
      const oidc = await fakeAdmin.state('oidc').catch(() => ({ issued: [] }));
      const issued = [
        ...Object.values(sts.issued ?? {}).flatMap((c) => [c.secretAccessKey, c.sessionToken]),
        ...Object.values(sso.issued ?? {}).flatMap((c) => [c.secretAccessKey, c.sessionToken]),
        ...(oidc.issued ?? []).flatMap((t) => [t.accessToken, t.refreshToken]),
      ];
      leaks = placesHoldingSecrets(app, [...secrets, ...issued]);
    }
    await app?.stop();
    container?.close();
    if (envDir) fs.rmSync(envDir, { recursive: true, force: true });
    assert.deepEqual(leaks, [], 'no secret reaches the program\'s output or the proxy log');
  });

  // The program's answer for a profile (null: authenticate names none).
  async function programCredentials(profile) {
    const payload = { region: 'us-east-1', ...(profile === null ? {} : { profile }) };
    assert.deepEqual(await app.invoke('authenticate', { payload }), { value: 'Authenticated successfully' });
    const answer = await app.invoke('get_credentials', {});
    assert.equal(answer.error, undefined, `get_credentials failed: ${answer.error}`);
    return answer.value;
  }

  // The CLI's answer; a failure names the exit status and the CLI's message with every known secret masked.
  async function cliCredentials(profile) {
    const args = ['configure', 'export-credentials', '--format', 'process', ...(profile === null ? [] : ['--profile', profile])];
    // The CLI keeps assumed roles in a cache of its own keyed by the role alone,
    // so that a second profile assuming the same role would get the first
    // one's credentials: each call resolves afresh, as get_credentials does.
    fs.rmSync(path.join(app.home, '.aws', 'cli', 'cache'), { recursive: true, force: true });
    try {
      const { stdout } = await promisify(execFile)(AWS_CLI, args, { env: cliEnv, timeout: 60000 });
      const out = JSON.parse(stdout);
      return { access_key_id: out.AccessKeyId, secret_access_key: out.SecretAccessKey, session_token: out.SessionToken ?? null };
    } catch (e) {
      let text = String(e.stderr ?? e.message);
      for (const secret of secrets) text = text.split(secret).join('[secret]');
      throw new Error(`the AWS CLI failed (${e.code}): ${text.slice(0, 500)}`);
    }
  }

  for (const [kind, profile] of PROFILES) {
    it(`${kind}: get_credentials answers what the AWS CLI exports`, async () => {
      const ours = await programCredentials(profile);
      const theirs = await cliCredentials(profile);
      // Key ids are no secrets: a difference names them and whom STS issued them to.
      const issuedTo = (key) => stsState.issued?.[key]?.arn ?? 'not issued by STS';
      const stsState = ours.access_key_id === theirs.access_key_id ? {} : await fakeAdmin.state('sts');
      assert.ok(ours.access_key_id === theirs.access_key_id,
        `the key ids differ: get_credentials ${ours.access_key_id} (${issuedTo(ours.access_key_id)}), the AWS CLI ${theirs.access_key_id} (${issuedTo(theirs.access_key_id)})`);
      for (const field of ['secret_access_key', 'session_token']) {
        assert.ok(ours[field] === theirs[field], `${field} differs between get_credentials and the AWS CLI`);
      }
      assert.ok(typeof ours.access_key_id === 'string' && ours.access_key_id.length > 0, 'an access key id');
      assert.ok(typeof ours.secret_access_key === 'string' && ours.secret_access_key.length > 0, 'a secret');
      assert.equal(ours.region, 'us-east-1');
    });
  }

  it('the kinds are what they claim: issued by the fakes, refreshed, containers asked with the token, sub-settings ignored', async () => {
    const keyOf = async (profile) => (await programCredentials(profile)).access_key_id;
    const sts = await fakeAdmin.state('sts');
    for (const profile of ['role-static', 'web', 'role-web', 'role-sso', 'role-container', null]) {
      assert.ok(sts.issued[await keyOf(profile)], `STS issued the credentials of ${profile ?? 'the environment'}`);
    }
    const sso = await fakeAdmin.state('sso');
    for (const profile of ['sso', 'sso-refresh', 'sso-legacy']) assert.ok(sso.issued[await keyOf(profile)], `the portal issued ${profile}'s`);
    assert.equal(await keyOf('container'), CONTAINER.AccessKeyId);
    assert.ok(containerRequests.length > 0 && containerRequests.every((r) => r.authorized && r.path === '/v2/credentials/e2e'));
    assert.equal(await keyOf('static'), 'AKIAE2ESTATIC0000001');
    assert.equal(await keyOf('nested'), 'AKIAE2ENESTEDTOP0001', 'an indented key under "s3 =" is a sub-setting');
    const records = (await app.invoke('get_all_profiles', {})).value;
    assert.equal(records.find((r) => r.profile === 'nested').aws_access_key_id, 'AKIAE2ENESTEDSUB0001',
      'the simple reader of get_all_profiles keeps its own rules');

    // The expired token was refreshed once, by the program, and written back whole.
    const oidc = await fakeAdmin.state('oidc');
    assert.equal(oidc.issued.length, 1, 'one CreateToken');
    const cacheFile = path.join(app.home, ssoCacheFile('e2e-refresh'));
    const cached = JSON.parse(fs.readFileSync(cacheFile, 'utf8'));
    assert.ok(cached.accessToken === oidc.issued[0].accessToken, 'the cache holds the new access token');
    assert.ok(cached.refreshToken === oidc.issued[0].refreshToken, 'and the new refresh token');
    assert.ok(cached.clientSecret === CLIENT_SECRET && cached.clientId === 'e2e-client');
    assert.ok(Date.parse(cached.expiresAt) > Date.now() + HOUR / 2, 'an hour ahead');
    assert.equal(fs.statSync(cacheFile).mode & 0o777, 0o600);
    assert.deepEqual(fs.readdirSync(path.dirname(cacheFile)).sort(),
      [sha1('e2e-sso'), sha1('e2e-refresh'), sha1('https://e2e-legacy.awsapps.com/start')].map((h) => `${h}.json`).sort());
  });

  it('an expired single sign-on token that cannot be refreshed is "not properly configured"', async () => {
    fs.writeFileSync(path.join(app.home, ssoCacheFile('e2e-refresh')), JSON.stringify({
      startUrl: 'https://e2e-refresh.awsapps.com/start', region: 'us-east-1', accessToken: EXPIRED_TOKEN, expiresAt: isoIn(-HOUR),
      refreshToken: 'e2e-unknown-refresh-token', clientId: 'e2e-client', clientSecret: CLIENT_SECRET, registrationExpiresAt: isoIn(HOUR),
    }));
    assert.deepEqual(await app.invoke('authenticate', { payload: { profile: 'sso-refresh', region: 'us-east-1' } }), { value: 'Authenticated successfully' });
    assert.deepEqual(await app.invoke('get_credentials', {}), { error: 'the credentials provider was not properly configured', errorType: 'string' });
  });
});

describe('a new instance after the executable was replaced on disk', () => {
  let app;
  let dir;
  before(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellmoran-e2e-replaced-'));
    const copy = path.join(dir, 'pellmoran-aws');
    fs.copyFileSync(BINARY, copy);
    fs.chmodSync(copy, 0o755);
    app = await launchProgram({ name: 'backend-session-replaced', binary: copy });
    await app.waitFor(() => app.driver.executeScript('return !!window.__SHELL__'), { what: 'the page bridge' });
  });
  after(async () => {
    await app?.stop();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it('fork_process starts the program that is running, with AWS_EC2_METADATA_DISABLED once authenticate ran', async () => {
    const copy = path.join(dir, 'pellmoran-aws');
    const marker = path.join(dir, 'the-replacement-ran');
    // An upgrade while the program runs: another file takes the executable's name.
    fs.writeFileSync(`${copy}.new`, `#!/bin/sh\ntouch '${marker}'\n`, { mode: 0o755 });
    fs.renameSync(`${copy}.new`, copy);
    assert.deepEqual(await app.invoke('authenticate', { payload: { auth_type: 'manual', access_key_id: 'AKIAE2EREPLACED00001', secret_access_key: 'e2eReplacedSecret', region: 'us-east-1' } }),
      { value: 'Authenticated successfully' });

    const tag = `replaced-${process.pid}-${Date.now()}`;
    assert.deepEqual(await app.invoke('fork_process', { path: tag }), { value: null });
    let forked;
    for (let i = 0; i < 100 && !forked; i++) {
      for (const entry of fs.readdirSync('/proc').filter((e) => /^\d+$/.test(e))) {
        try {
          const env = fs.readFileSync(`/proc/${entry}/environ`, 'latin1').split('\0');
          if (env.includes(`PELLMORAN_INITIAL_PATH=${tag}`)) forked = { pid: Number(entry), env, exe: fs.readlinkSync(`/proc/${entry}/exe`) };
        } catch { /* ended meanwhile, or not ours */ }
      }
      if (!forked) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(forked, 'a second instance is running');
    try {
      assert.equal(forked.exe, `${copy} (deleted)`, 'it runs the executable the first instance runs');
      assert.ok(forked.env.includes('AWS_EC2_METADATA_DISABLED=true'));
      assert.equal(fs.existsSync(marker), false, 'the file now at that path did not run');
      assert.equal(fs.readFileSync(`/proc/${forked.pid}/cmdline`, 'latin1').split('\0').filter(Boolean).length, 1, 'no arguments');
    } finally {
      process.kill(forked.pid, 'SIGTERM');
    }
  });
});
