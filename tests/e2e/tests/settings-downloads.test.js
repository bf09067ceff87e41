// The Settings dialog as a person uses it: opened from the sidebar, profiles
// dragged and hidden with the sidebar's selector following, the download folder
// and the conflict mode chosen; then downloads into that folder with "rename".
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { dragWithPointer, pointOf } from '../harness/pointer.js';
import { launchProgram } from '../harness/program.js';
import { seedBucket, uniqueName } from '../harness/seed.js';

const keys = (n) => ({ aws_access_key_id: `AKIAE2ESETTINGS0000${n}`, aws_secret_access_key: `e2eSettingsSecret${n}` });
// No "default": the first profile signs in silently at start-up.
const aws = {
  credentials: { 'e2e-a': keys(1), 'e2e-b': keys(2), 'e2e-c': keys(3) },
  config: { 'profile e2e-a': { region: 'us-east-1' } },
};

const ADD = '__add_profile__';
const sidebarProfiles = (app) =>
  app.driver.executeScript('return [...document.querySelectorAll("#sidebar-profile option")].map((o) => o.value)');
const consoleState = (app) => app.driver.executeScript('return JSON.parse(localStorage.getItem("aws_console_state"))');
const storedSettings = (app) => app.driver.executeScript('return localStorage.getItem("aws_console_settings")');
const dialogRows = (app) =>
  app.driver.executeScript('return [...document.querySelectorAll(\'[role="dialog"] [data-key]\')].map((e) => e.dataset.key)');

async function settingsDialog(app) {
  return app.driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Settings"]')), 10000);
}

async function openSettings(app) {
  await app.driver.findElement(By.css('aside button[title="Settings"]')).click();
  return settingsDialog(app);
}

async function chooseTab(app, label) {
  const dialog = await settingsDialog(app);
  for (const tab of await dialog.findElements(By.css('[role="tab"]'))) {
    if ((await tab.getText()) === label) {
      await tab.click();
      await app.waitFor(async () => (await tab.getAttribute('aria-selected')) === 'true', { what: `the ${label} tab` });
      return;
    }
  }
  throw new Error(`no tab ${label}`);
}

async function buttonByText(scope, text) {
  for (const b of await scope.findElements(By.css('button'))) if ((await b.getText()) === text) return b;
  throw new Error(`no button "${text}"`);
}

// The download of one object, twice, through the S3 object page's Download button.
// The page is reached as a link in the page reaches it (a full load of an address
// ending in ".pdf" is not the page's). Answers the names the two toasts give.
async function downloadThroughObjectPage(app, bucket, key) {
  await app.driver.executeScript(`
    const a = document.createElement('a');
    a.href = arguments[0];
    document.querySelector('main').append(a);
    a.click();
    a.remove();`, `/s3/bucket/${bucket}/objects/detail/${key}`);
  await app.waitFor(() => app.driver.executeScript(`
    const main = document.querySelector('main');
    return !!main && [...main.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Download');`),
  { what: 'the object page' });
  const toasts = () => app.driver.executeScript(
    'return [...document.querySelectorAll(\'[data-testid="toasts"] [role="status"] .break-words\')].map((e) => e.textContent.trim())');
  const names = [];
  for (let i = 0; i < 2; i++) {
    await buttonByText(await app.driver.findElement(By.css('main')), 'Download').then((b) => b.click());
    const toast = await app.waitFor(async () => (await toasts()).find((t) => t.startsWith('Downloaded ') && !names.some((n) => t === `Downloaded ${n}. Click to open folder.`)),
      { what: `the toast of download ${i + 1}` });
    names.push(/^Downloaded (.*?)\. Click to open folder\.$/.exec(toast)?.[1] ?? toast);
  }
  return names;
}

describe('Settings and downloads', () => {
  let app;
  let bucket;
  const BYTES = [...Buffer.from('%PDF-1.4 e2e download\n'), 0, 1, 2, 254, 255];

  before(async () => {
    bucket = uniqueName('e2e-downloads');
    await seedBucket(bucket, { 'reports/2024/report.pdf': Uint8Array.from(BYTES) });
    app = await launchProgram({ name: 'settings-downloads', aws });
    await waitForLanding(app);
  });
  after(async () => { await app?.stop(); });

  it('the sidebar\'s Settings button opens the dialog on General with the Downloads folder and "Rename"; screenshot', async () => {
    const dialog = await openSettings(app);
    const tabs = await dialog.findElements(By.css('[role="tab"]'));
    assert.deepEqual(await Promise.all(tabs.map((t) => t.getText())), ['General', 'Profiles', 'Regions', 'Export Keys']);
    assert.equal(await tabs[0].getAttribute('aria-selected'), 'true');
    const folder = await dialog.findElement(By.id('download-folder'));
    await app.waitFor(async () => (await folder.getAttribute('value')) === `${app.home}/Downloads`, { what: 'the default download folder' });
    assert.equal(await (await buttonByText(dialog, 'Rename')).getAttribute('aria-pressed'), 'true');
    assert.equal(await storedSettings(app), null, 'the default folder is not stored by itself');
    await app.screenshot('settings-dialog');
  });

  it('dragging a profile to the top reorders the sidebar\'s selector at once and is stored', async () => {
    await chooseTab(app, 'Profiles');
    await app.waitFor(async () => (await dialogRows(app)).length === 3, { what: 'the profile rows' });
    assert.deepEqual(await dialogRows(app), ['e2e-a', 'e2e-b', 'e2e-c']);
    const rows = await app.driver.findElements(By.css('[role="dialog"] [data-key]'));
    // From the grip of the last row to the upper edge of the first.
    await dragWithPointer(app, await pointOf(app, rows[2], { dx: 20 }), await pointOf(app, rows[0], { dx: 20, dy: 4 }));
    await app.waitFor(async () => (await dialogRows(app))[0] === 'e2e-c', { what: 'the dropped order' });
    assert.deepEqual(await dialogRows(app), ['e2e-c', 'e2e-a', 'e2e-b']);
    assert.deepEqual(await sidebarProfiles(app), ['e2e-c', 'e2e-a', 'e2e-b', ADD]);
    assert.deepEqual((await consoleState(app)).profileOrder, ['e2e-c', 'e2e-a', 'e2e-b']);
  });

  it('switching a profile off drops it from the sidebar\'s selector and is stored; switching it on brings it back', async () => {
    const toggle = await app.driver.findElement(By.css('[role="dialog"] button[aria-label="Toggle e2e-b"]'));
    await toggle.click();
    await app.waitFor(async () => (await toggle.getAttribute('aria-checked')) === 'false', { what: 'the switch off' });
    assert.deepEqual(await sidebarProfiles(app), ['e2e-c', 'e2e-a', ADD]);
    assert.deepEqual([...(await consoleState(app)).profileVisible].sort(), ['e2e-a', 'e2e-c']);
    await app.screenshot('settings-profiles');
    await toggle.click();
    await app.waitFor(async () => (await sidebarProfiles(app)).includes('e2e-b'), { what: 'e2e-b back in the selector' });
    assert.deepEqual(await sidebarProfiles(app), ['e2e-c', 'e2e-a', 'e2e-b', ADD]);
  });

  it('a typed download folder is stored when the field is left; the conflict switch stores its mode', async () => {
    const folder = path.join(app.home, 'e2e downloads');
    fs.mkdirSync(folder);
    await chooseTab(app, 'General');
    const dialog = await settingsDialog(app);
    const field = await dialog.findElement(By.id('download-folder'));
    await field.clear();
    await field.sendKeys(folder);
    assert.equal(await storedSettings(app), null, 'nothing is stored while typing');
    await field.sendKeys(Key.TAB);
    const stored = (mode) => JSON.stringify({ downloadFolder: folder, downloadFolderId: '', downloadFolderName: '', downloadConflictMode: mode });
    await app.waitFor(async () => (await storedSettings(app)) === stored('rename'), { what: 'the stored folder' });
    const overwrite = await buttonByText(dialog, 'Overwrite');
    await overwrite.click();
    await app.waitFor(async () => (await storedSettings(app)) === stored('overwrite'), { what: 'the stored mode "overwrite"' });
    assert.equal(await overwrite.getAttribute('aria-pressed'), 'true');
    await (await buttonByText(dialog, 'Rename')).click();
    await app.waitFor(async () => (await storedSettings(app)) === stored('rename'), { what: 'the stored mode "rename"' });
    await dialog.findElement(By.css('button[title="Close"]')).click();
    await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog closed' });
  });

  it('two downloads of report.pdf with "rename" into a folder holding report.pdf give "report (1).pdf", then "report (2).pdf"', async () => {
    const folder = path.join(app.home, 'e2e downloads');
    fs.writeFileSync(path.join(folder, 'report.pdf'), 'already here');
    const names = await downloadThroughObjectPage(app, bucket, 'reports/2024/report.pdf');
    assert.deepEqual(names, ['report (1).pdf', 'report (2).pdf']);
    assert.deepEqual(fs.readdirSync(folder).sort(), ['report (1).pdf', 'report (2).pdf', 'report.pdf']);
    assert.equal(fs.readFileSync(path.join(folder, 'report.pdf'), 'utf8'), 'already here', 'the existing file stays');
    for (const name of names) assert.deepEqual([...fs.readFileSync(path.join(folder, name))], BYTES, name);
  });
});
