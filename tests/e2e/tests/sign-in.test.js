// Signing in as a person does on a fresh install: the sign-in screen with the
// "default" profile, Connect, the main view; a restart that signs in by itself;
// keys typed in and saved as a profile of the AWS files; "+ Add Profile..." and
// its cancel; Fork opening a second instance on the same service, region and profile.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { endInstance, waitForInstance } from '../harness/instances.js';
import { waitForLanding } from '../harness/landing.js';
import { launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { connect, selectProfile, waitForMainView, waitForSignInScreen } from '../harness/signin.js';

const DEFAULT_KEY = 'AKIAE2ESIGNIN0000001';
const DEFAULT_SECRET = 'e2eSignInDefaultSecretNeverShown00000000';
const TYPED_NAME = 'e2e-typed';
const TYPED_KEY = 'AKIAE2ETYPED00000001';
const TYPED_SECRET = 'e2eTypedSecretKeyNeverShown0000000000000';

const aws = {
  credentials: { default: { aws_access_key_id: DEFAULT_KEY, aws_secret_access_key: DEFAULT_SECRET } },
  config: { default: { region: 'us-east-1' } },
};

// What the main view shows: sidebar, service list, selectors, buttons and header.
function mainViewState(app) {
  return app.driver.executeScript(`
    const q = (s) => document.querySelector(s);
    const aside = q('aside[aria-label="Sidebar"]');
    if (!aside) return null;
    const rows = [...aside.querySelectorAll('nav[aria-label="Services"] [data-service]')];
    const options = (sel) => [...(q(sel)?.options ?? [])].map((o) => o.value);
    return {
      path: location.pathname,
      search: aside.querySelector('input[type="search"]')?.placeholder ?? null,
      rows: rows.map((r) => r.dataset.service),
      starred: rows.filter((r) => r.querySelector('button[aria-pressed="true"]')).map((r) => r.dataset.service),
      heading: [...aside.querySelectorAll('nav h3')].map((h) => h.textContent.trim()),
      profile: q('#sidebar-profile')?.value, profiles: options('#sidebar-profile'),
      region: q('#sidebar-region')?.value,
      buttons: [...aside.querySelectorAll('button[title]')].map((b) => b.title).filter((t) => t !== 'Star' && t !== 'Unstar'),
      header: [...document.querySelectorAll('header button[title]')].map((b) => b.title),
      breadcrumbs: q('header nav[aria-label="Breadcrumbs"]')?.textContent.trim() ?? null,
    };`);
}

// The tabs of the sign-in screen with the chosen one, and whether it can be closed.
function signInState(app) {
  return app.driver.executeScript(`
    const list = document.querySelector('[role="tablist"][aria-label="Login Method"]');
    if (!list) return null;
    const tabs = [...list.querySelectorAll('[role="tab"]')];
    return {
      heading: document.querySelector('h1')?.textContent.trim(),
      tabs: tabs.map((t) => t.textContent.trim()),
      chosen: tabs.filter((t) => t.getAttribute('aria-selected') === 'true').map((t) => t.textContent.trim()),
      closable: !!document.querySelector('button[aria-label="Close"]'),
      profiles: [...(document.querySelector('#signin-profile')?.options ?? [])].map((o) => o.value),
      profile: document.querySelector('#signin-profile')?.value ?? null,
    };`);
}

async function chooseOption(app, selectId, value) {
  const option = await app.driver.wait(until.elementLocated(By.css(`#${selectId} option[value="${value}"]`)), 10000);
  await option.click();
}

async function type(app, id, text) {
  const field = await app.driver.findElement(By.id(id));
  await field.clear();
  await field.sendKeys(text);
}

describe('sign-in and the main view', () => {
  let app;
  before(async () => { app = await launchProgram({ name: 'sign-in', aws, keepHome: true }); });
  after(async () => {
    const home = app?.home;
    await app?.stop();
    if (home) fs.rmSync(home, { recursive: true, force: true });
  });

  it('first start: the sign-in screen on its Profile tab with "default" chosen; screenshot at 1366 x 768', async () => {
    await waitForSignInScreen(app);
    const screen = await app.waitFor(async () => {
      const s = await signInState(app);
      return s?.profiles.length ? s : null;
    }, { what: 'the profile selector of the sign-in screen' });
    assert.deepEqual(screen, {
      heading: 'Pellmoran for AWS',
      tabs: ['Profile', 'API Keys', 'Assume Role', 'QR Code'],
      chosen: ['Profile'],
      closable: false,
      profiles: ['default'],
      profile: 'default',
    });
    assert.deepEqual(await app.driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1366, 768]);
    await app.screenshot('sign-in-screen');
    assert.equal(await app.driver.findElements(By.css('aside[aria-label="Sidebar"]')).then((e) => e.length), 0, 'nobody is signed in yet');
  });

  it('Connect with the key profile shows the main view: sidebar with the starred services first, selectors, buttons, header', async () => {
    await selectProfile(app, 'default');
    await connect(app);
    // Landing: the first starred service in table order.
    assert.match(await waitForLanding(app), /^\/cloudwatch\//);
    const view = await mainViewState(app);
    assert.equal(view.search, 'Search services...');
    assert.deepEqual(view.starred, ['cloudwatch', 'dynamodb', 's3']);
    assert.deepEqual(view.rows.slice(0, 3), ['cloudwatch', 'dynamodb', 's3'], 'starred services come first, by label');
    assert.deepEqual(view.heading, ['All Services']);
    assert.equal(view.profile, 'default');
    assert.deepEqual(view.profiles, ['default', '__add_profile__']);
    assert.equal(view.region, 'us-east-1');
    assert.deepEqual(view.buttons, ['Refresh data', 'Settings', 'Fork to new window']);
    assert.deepEqual(view.header, ['Toggle Sidebar', 'Bookmarks']);
    assert.match(view.breadcrumbs, /^CloudWatch/);
    await app.screenshot('main-view');
  });

  it('a restart in the same HOME signs in silently and lands in the main view', async () => {
    const home = app.home;
    await app.stop();
    app = await launchProgram({ name: 'sign-in-restart', home, keepHome: true });
    // No click: the saved profile "default" signs in at start-up, and lands on the last page.
    assert.match(await waitForLanding(app), /^\/cloudwatch\//);
    const view = await mainViewState(app);
    assert.equal(view.profile, 'default');
    assert.deepEqual(view.starred, ['cloudwatch', 'dynamodb', 's3']);
  });

  it('"+ Add Profile..." opens the sign-in screen on API Keys with a close button; closing it returns to the main view', async () => {
    await chooseOption(app, 'sidebar-profile', '__add_profile__');
    const screen = await app.waitFor(() => signInState(app), { what: 'the sign-in screen' });
    assert.deepEqual(screen.tabs, ['API Keys', 'Assume Role', 'QR Code'], 'no Profile tab while adding');
    assert.deepEqual(screen.chosen, ['API Keys']);
    assert.equal(screen.closable, true);
    await app.driver.findElement(By.css('button[aria-label="Close"]')).click();
    await waitForMainView(app);
    assert.equal((await mainViewState(app)).profile, 'default');
  });

  it('typed keys are saved as a profile in the AWS files and signed in with; the secret is in no log or page state', async () => {
    const credentialsBefore = fs.readFileSync(path.join(app.home, '.aws', 'credentials'), 'utf8');
    const configBefore = fs.readFileSync(path.join(app.home, '.aws', 'config'), 'utf8');
    await chooseOption(app, 'sidebar-profile', '__add_profile__');
    await app.driver.wait(until.elementLocated(By.id('signin-key')), 10000);
    await type(app, 'signin-key', TYPED_KEY);
    await type(app, 'signin-secret', TYPED_SECRET);
    await type(app, 'signin-saveas', ` ${TYPED_NAME} `);
    await connect(app);
    await waitForMainView(app);
    const view = await app.waitFor(async () => {
      const v = await mainViewState(app);
      return v?.profile === TYPED_NAME ? v : null;
    }, { what: `the sidebar showing ${TYPED_NAME}` });
    assert.deepEqual(view.profiles, ['default', TYPED_NAME, '__add_profile__']);

    // Appended, nothing else changed; the key lines in either order.
    const credentials = fs.readFileSync(path.join(app.home, '.aws', 'credentials'), 'utf8');
    const config = fs.readFileSync(path.join(app.home, '.aws', 'config'), 'utf8');
    assert.ok(credentials.startsWith(credentialsBefore) && config.startsWith(configBefore), 'the files are only appended to');
    const added = credentials.slice(credentialsBefore.length).split('\n');
    assert.deepEqual(added.slice(0, 2), ['', `[${TYPED_NAME}]`]);
    assert.deepEqual(added.slice(2).sort(), ['', `aws_access_key_id = ${TYPED_KEY}`, `aws_secret_access_key = ${TYPED_SECRET}`]);
    assert.equal(config.slice(configBefore.length), `\n[profile ${TYPED_NAME}]\nregion = us-east-1\n`);

    const stored = await app.driver.executeScript('return JSON.stringify(Object.assign({}, localStorage))');
    assert.equal(stored.includes(TYPED_SECRET), false, 'the local storage holds no secret key');
    assert.deepEqual(placesHoldingSecrets(app, [DEFAULT_SECRET, TYPED_SECRET]), []);
  });

  it('Fork starts a second instance with the current service, region and profile in its environment', async () => {
    await app.driver.findElement(By.css('nav[aria-label="Services"] [data-service="s3"] button')).click();
    await app.waitFor(async () => (await mainViewState(app))?.path === '/s3', { what: 'the S3 page' });
    await chooseOption(app, 'sidebar-region', 'eu-west-1');
    await app.waitFor(async () => (await mainViewState(app))?.region === 'eu-west-1', { what: 'the region eu-west-1' });
    await app.driver.findElement(By.css('button[title="Fork to new window"]')).click();
    const forked = await waitForInstance((env) => env.HOME === app.home && 'PELLMORAN_INITIAL_PATH' in env, { what: 'the forked instance' });
    try {
      assert.notEqual(forked.pid, app.pid);
      assert.deepEqual(
        [forked.env.PELLMORAN_INITIAL_PATH, forked.env.PELLMORAN_INITIAL_REGION, forked.env.PELLMORAN_INITIAL_PROFILE],
        ['s3', 'eu-west-1', TYPED_NAME],
      );
      assert.equal(forked.env.PELLMORAN_AUTOMATION, '1', 'the rest of the environment is inherited');
    } finally {
      await endInstance(forked.pid);
    }
    assert.equal((await mainViewState(app))?.path, '/s3', 'the first window stays where it was');
  });
});
