// Changing what signs the requests while the window is in use: cancelling
// "+ Add Profile..." keeps the account in use on screen (and in Fork), and a
// profile switch made while another sign-in still waits asks one MFA code, for
// the new profile only. The switch with an MFA code runs on the fake's STS, not
// moto's: moto checks no MFA code, so it could not show that the code asked is
// the new profile's (the fake grants only its user's device and the valid code,
// and keeps the keys it issued for the secret checks).
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { endInstance, waitForInstance } from '../harness/instances.js';
import { waitForLanding } from '../harness/landing.js';
import { launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { MAIN_VIEW, waitForMainView } from '../harness/signin.js';
import { fakeAdmin } from '../harness/stack.js';

const ACCOUNT = '123456789012';
const SERIAL = `arn:aws:iam::${ACCOUNT}:mfa/e2e-switcher`;
const CODE = '123456';
const KEYS = {
  first: ['AKIAE2ESWITCHFIRST01', 'e2eSwitchFirstSecretNeverShown0000000000'],
  second: ['AKIAE2ESWITCHSECOND1', 'e2eSwitchSecondSecretNeverShown000000000'],
  plain: ['AKIAE2ESWITCHPLAIN01', 'e2eSwitchPlainSecretNeverShown0000000000'],
  mfa: ['AKIAE2ESWITCHMFA0001', 'e2eSwitchMfaSecretNeverShown000000000000'],
};
const keyPair = ([id, secret]) => ({ aws_access_key_id: id, aws_secret_access_key: secret });

const sidebar = (app) => app.driver.executeScript(`
  const q = (s) => document.querySelector(s);
  if (!q(arguments[0])) return null;
  return { profile: q('#sidebar-profile')?.value, region: q('#sidebar-region')?.value, path: location.pathname };`, MAIN_VIEW);

async function describeAlarmsCalls() {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'cloudwatch' && c.action === 'DescribeAlarms').length;
}

// The landing's alarm list has loaded (none are seeded): later loads are the page built anew.
async function landed(app) {
  assert.match(await waitForLanding(app, 30000), /^\/cloudwatch\/alarms/);
  await app.waitFor(async () => (await describeAlarmsCalls()) >= 1 && (await app.documentText()).includes('No results found.'), { what: 'the alarm list of the landing' });
}

// Whether the page loaded its alarms again after STS issued a session token.
async function loadedAfterSessionToken() {
  const calls = await fakeAdmin.calls();
  const issued = calls.findIndex((c) => c.service === 'sts' && c.action === 'GetSessionToken' && c.status === 200);
  return issued >= 0 && calls.slice(issued + 1).some((c) => c.service === 'cloudwatch' && c.action === 'DescribeAlarms');
}

async function issuedSecrets() {
  return Object.values((await fakeAdmin.state('sts')).issued ?? {}).flatMap((i) => [i.secretAccessKey, i.sessionToken]);
}

// Runs one scenario in a program of its own; afterwards no secret of the run may
// show up in the program's output or the proxy log.
async function scenario(name, aws, body) {
  const app = await launchProgram({ name, aws });
  let leaks;
  try {
    await body(app);
  } finally {
    leaks = placesHoldingSecrets(app, [...Object.values(KEYS).map(([, secret]) => secret), ...(await issuedSecrets())]);
    await app.stop();
  }
  assert.deepEqual(leaks, [], 'no secret key or session token in the program\'s output or the proxy log');
}

describe('switching profiles in the main view', () => {
  it('cancelling "+ Add Profile..." shows again the profile in use, and Fork starts with it', async () => {
    await fakeAdmin.reset();
    // The first profile is not "default": a fresh start signs in with it by itself.
    const aws = {
      credentials: { 'e2e-first': keyPair(KEYS.first), 'e2e-second': keyPair(KEYS.second) },
      config: { 'profile e2e-first': { region: 'us-east-1' }, 'profile e2e-second': { region: 'us-east-1' } },
    };
    await scenario('sign-in-switch-cancel', aws, async (app) => {
      await landed(app);
      assert.equal((await sidebar(app)).profile, 'e2e-first');

      // Switch to the second profile; its sign-in is over once the page has loaded again.
      const loads = await describeAlarmsCalls();
      await (await app.driver.findElement(By.css('#sidebar-profile option[value="e2e-second"]'))).click();
      await app.waitFor(async () => (await describeAlarmsCalls()) > loads, { what: 'the alarms loaded again with the second profile' });
      assert.equal((await sidebar(app)).profile, 'e2e-second');

      await (await app.driver.findElement(By.css('#sidebar-profile option[value="__add_profile__"]'))).click();
      const close = await app.driver.wait(until.elementLocated(By.css('button[aria-label="Close"]')), 10000);
      await app.screenshot('sign-in-switch-adding');
      await close.click();
      await waitForMainView(app);
      const shown = await app.waitFor(() => sidebar(app), { what: 'the main view after the cancel' });
      assert.equal(shown.profile, 'e2e-second', 'the sidebar shows the profile whose credentials are in use');
      await app.screenshot('sign-in-switch-cancelled');

      await app.driver.findElement(By.css('button[title="Fork to new window"]')).click();
      const forked = await waitForInstance((env) => env.HOME === app.home && 'PELLMORAN_INITIAL_PATH' in env, { what: 'the forked instance' });
      try {
        assert.equal(forked.env.PELLMORAN_INITIAL_PROFILE, 'e2e-second');
      } finally {
        await endInstance(forked.pid);
      }
    });
  });

  it('a profile switch while a region change still signs in asks one MFA code, for the new profile only', async () => {
    await fakeAdmin.reset();
    await fakeAdmin.seed({ sts: { users: { [KEYS.mfa[0]]: { arn: `arn:aws:iam::${ACCOUNT}:user/e2e-switcher`, mfaSerial: SERIAL } } } });
    const aws = {
      credentials: { 'e2e-plain': keyPair(KEYS.plain), 'mfa-keys': keyPair(KEYS.mfa) },
      config: { 'profile e2e-plain': { region: 'us-east-1' }, 'profile mfa-keys': { mfa_serial: SERIAL } },
    };
    await scenario('sign-in-switch-mfa', aws, async (app) => {
      await landed(app);

      // Two choices in a row, the second while the first sign-in still waits for the profiles.
      await app.driver.executeScript(`
        const choose = (id, value) => {
          const select = document.getElementById(id);
          select.value = value;
          select.dispatchEvent(new Event('change', { bubbles: true }));
        };
        choose('sidebar-region', 'us-west-2');
        choose('sidebar-profile', 'mfa-keys');`);

      // Answer every prompt that comes until the page has loaded again with the new profile.
      const prompts = [];
      await app.waitFor(async () => {
        try {
          const alert = await app.driver.switchTo().alert();
          prompts.push(await alert.getText());
          await alert.sendKeys(CODE);
          await alert.accept();
          return false;
        } catch { /* no prompt open */ }
        try {
          return (await loadedAfterSessionToken()) && (await sidebar(app))?.profile === 'mfa-keys';
        } catch (e) {
          if (e.name === 'UnexpectedAlertOpenError') return false;
          throw e;
        }
      }, { timeoutMs: 30000, what: 'the page loaded again with the MFA profile' });

      assert.deepEqual(prompts, ['MFA token code required for profile mfa-keys:']);
      const tokens = (await fakeAdmin.calls()).filter((c) => c.service === 'sts' && c.action === 'GetSessionToken').map((c) => c.status);
      assert.deepEqual(tokens, [200], 'one code was sent, once');
      assert.deepEqual(await sidebar(app), { profile: 'mfa-keys', region: 'us-west-2', path: '/cloudwatch/alarms' });
      await app.screenshot('sign-in-switch-mfa');
    });
  });
});
