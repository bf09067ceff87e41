// What the S3 scenarios do in the object browser and on the object page: set a
// download folder, follow an address as the page's links do, click a name,
// choose from a row's menu, wait for the listing, read the preview and the toasts.
import fs from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { path as pathOf, tableRows } from './console-pages.js';

export const names = async (app) => (await tableRows(app)).map((r) => r[0]);

// A new download folder in the program's HOME and the conflict mode, as Settings
// stores them; the page reads them when it starts, so it is loaded again. Answers the folder.
export async function useDownloadFolder(app, mode = 'rename') {
  const folder = path.join(app.home, 'object downloads');
  fs.mkdirSync(folder);
  await app.driver.executeScript('localStorage.setItem("aws_console_settings", arguments[0])',
    JSON.stringify({ downloadFolder: folder, downloadFolderId: '', downloadFolderName: '', downloadConflictMode: mode }));
  await app.driver.navigate().refresh();
  await waitForLanding(app);
  return folder;
}

// The messages of the toasts on screen.
export const toasts = (app) => app.driver.executeScript('return [...document.querySelectorAll(\'[data-testid="toasts"] [role="status"] .break-words\')].map((e) => e.textContent.trim())');

export const previewText = (app) => app.driver.executeScript('return document.querySelector(\'[data-testid="object-preview"]\')?.textContent ?? null');

// Follows an address inside the page, as a link of the page does (a full load of
// an address ending in a file name is not a page of the program).
export async function follow(app, href) {
  await app.driver.executeScript(`
    const a = document.createElement('a');
    a.href = arguments[0];
    document.querySelector('main').append(a);
    a.click();
    a.remove();`, href);
}

// A click on a name in the table. (The click is the page's own event: a WebDriver
// click that leads to another page of the program leaves the driver's session
// unable to read the page afterwards.)
export async function clickName(app, label) {
  const button = await app.driver.wait(until.elementLocated(By.xpath(`//main//tbody//button[normalize-space()="${label}"]`)), 15000);
  await app.driver.executeScript('arguments[0].click()', button);
}

export async function chooseFromRowMenu(app, label, entry) {
  const row = await app.driver.findElement(By.xpath(`//main//tbody/tr[td[normalize-space()="${label}"]]`));
  await row.findElement(By.css('button[aria-label="Object actions"]')).click();
  await app.driver.findElement(By.xpath(`//div[@role="menu"]/button[normalize-space()="${entry}"]`)).click();
}

export async function waitForRows(app, expected, what) {
  await app.waitFor(async () => JSON.stringify(await names(app)) === JSON.stringify(expected), { what });
}

// The object page's address, as the page's own links make it: a key with an
// empty, "." or ".." piece goes into the query.
export function objectPageHref(bucket, key) {
  const base = `/s3/bucket/${bucket}/objects/detail`;
  if (key.split('/').some((p) => p === '' || p === '.' || p === '..')) return `${base}?key=${encodeURIComponent(key)}`;
  return `${base}/${key.split('/').map(encodeURIComponent).join('/')}`;
}

// Waits for the object page shown to have loaded its preview.
export async function waitForObjectPage(app, what) {
  await app.waitFor(async () => (await pathOf(app)).startsWith('/s3/') && (await pathOf(app)).includes('/objects/detail'), { what: `the page of ${what}` });
  await app.waitFor(async () => !(await app.documentText()).includes('Loading Object...'), { what: `the preview of ${what}`, timeoutMs: 60000 });
}

export async function openObjectPage(app, bucket, key) {
  const href = objectPageHref(bucket, key);
  await follow(app, href);
  await app.waitFor(async () => (await app.driver.executeScript('return location.pathname + location.search')) === href, { what: `the page of ${key}` });
  await waitForObjectPage(app, key);
}
