// Signing in through the sign-in screen with profiles that need an MFA code:
// the fake STS refuses or grants, the web view's prompt asks for the code, and
// WebDriver answers it as a person would. These stay on the fake's STS, not
// moto's: moto checks no MFA code (a wrong or missing one is granted as well)
// and grants every role, so no refusal could be shown against it.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { answerPrompt, connect, nextSignInStep, selectProfile, waitForSignInScreen } from '../harness/signin.js';
import { fakeAdmin } from '../harness/stack.js';

const ACCOUNT = '123456789012';
const ROLE = `arn:aws:iam::${ACCOUNT}:role/e2e-mfa-admin`;
const SERIAL = `arn:aws:iam::${ACCOUNT}:mfa/e2e-user`;
const SOURCE_KEY = 'AKIAE2ESOURCE0000001';
const SOURCE_SECRET = 'e2eSourceSecretKeyNeverShown000000000000';
const MFA_KEY = 'AKIAE2EMFAKEYS000001';
const MFA_SECRET = 'e2eMfaKeysSecretNeverShown00000000000000';
const CODE = '123456';

// "default" comes first, so the page does not sign in silently at start-up.
const aws = {
  credentials: {
    default: { aws_access_key_id: SOURCE_KEY, aws_secret_access_key: SOURCE_SECRET },
    'mfa-keys': { aws_access_key_id: MFA_KEY, aws_secret_access_key: MFA_SECRET },
  },
  config: {
    default: { region: 'us-east-1' },
    'profile mfa-role': { role_arn: ROLE, source_profile: 'default', mfa_serial: SERIAL, region: 'us-east-1' },
    'profile mfa-keys': { mfa_serial: SERIAL, region: 'us-east-1' },
  },
};

async function seed() {
  await fakeAdmin.reset();
  await fakeAdmin.seed({
    sts: {
      roles: { [ROLE]: { mfa: true } },
      users: {
        [SOURCE_KEY]: { arn: `arn:aws:iam::${ACCOUNT}:user/e2e-user`, mfaSerial: SERIAL },
        [MFA_KEY]: { arn: `arn:aws:iam::${ACCOUNT}:user/e2e-user`, mfaSerial: SERIAL },
      },
    },
  });
}

// The next step must be `kind`.
async function expectStep(app, kind) {
  const step = await nextSignInStep(app);
  assert.equal(step.kind, kind, `expected a ${kind}, the screen shows ${JSON.stringify(step)}`);
  return step;
}

async function stsCalls(action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'sts' && c.action === action).map((c) => c.status);
}

async function allSecrets() {
  const issued = Object.values((await fakeAdmin.state('sts')).issued ?? {});
  return [SOURCE_SECRET, MFA_SECRET, ...issued.flatMap((i) => [i.secretAccessKey, i.sessionToken])];
}

// Runs one scenario in a program of its own; afterwards no secret of the run may
// show up in the program's output or the proxy log.
async function scenario(name, body) {
  await seed();
  const app = await launchProgram({ name, aws });
  let leaks;
  try {
    await waitForSignInScreen(app);
    await body(app);
  } finally {
    leaks = placesHoldingSecrets(app, await allSecrets());
    await app.stop();
  }
  assert.deepEqual(leaks, [], 'no secret key or session token in the program\'s output or the proxy log');
}

describe('sign-in with MFA', () => {
  it('assume-role profile: refused without a code, prompted, granted with the code, then the main view', () => scenario('sign-in-mfa-role', async (app) => {
    await selectProfile(app, 'mfa-role');
    await connect(app);
    const prompt = await expectStep(app, 'prompt');
    assert.equal(prompt.text, 'MFA token code required for profile mfa-role:');
    assert.deepEqual(await stsCalls('AssumeRole'), [403], 'the first AssumeRole was refused');
    await answerPrompt(app, CODE);
    await expectStep(app, 'main');
    await app.screenshot('sign-in-mfa-role-main-view');
    // (Landing on a console route that is not built yet reloads the page, which
    // signs in again and asks again: only the first two calls belong to this sign-in.)
    assert.deepEqual((await stsCalls('AssumeRole')).slice(0, 2), [403, 200]);
  }));

  it('key profile with an MFA serial: prompted first, then GetSessionToken, then the main view', () => scenario('sign-in-mfa-keys', async (app) => {
    await selectProfile(app, 'mfa-keys');
    await connect(app);
    const prompt = await expectStep(app, 'prompt');
    assert.equal(prompt.text, 'MFA token code required for profile mfa-keys:');
    assert.deepEqual(await stsCalls('GetSessionToken'), [], 'nothing is sent before the code');
    await answerPrompt(app, CODE);
    await expectStep(app, 'main');
    assert.deepEqual((await stsCalls('GetSessionToken')).slice(0, 1), [200]);
    assert.deepEqual(await stsCalls('AssumeRole'), []);
  }));

  it('a wrong code shows the service\'s error on the sign-in screen', () => scenario('sign-in-mfa-wrong-code', async (app) => {
    await selectProfile(app, 'mfa-role');
    await connect(app);
    await expectStep(app, 'prompt');
    await answerPrompt(app, '654321');
    const error = await expectStep(app, 'error');
    await app.screenshot('sign-in-mfa-wrong-code');
    assert.equal(error.text, 'AccessDenied: MultiFactorAuthentication failed with invalid MFA one time pass code.');
    assert.deepEqual(await stsCalls('AssumeRole'), [403, 403]);
  }));

  it('a cancelled prompt signs nobody in and says that the code is required', () => scenario('sign-in-mfa-cancelled', async (app) => {
    await selectProfile(app, 'mfa-keys');
    await connect(app);
    assert.equal((await nextSignInStep(app)).kind, 'prompt');
    await answerPrompt(app, null);
    assert.deepEqual(await nextSignInStep(app), { kind: 'error', text: 'Error: MFA token is required for this profile.' });
    assert.deepEqual(await stsCalls('GetSessionToken'), []);
  }));
});
