// What the console scenarios do as a person would: sign in with the default
// profile, open a service from the sidebar, read the page's banners, pick from
// a row's drop-down, and answer the shell's native confirmation dialog.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { By, Key, until } from 'selenium-webdriver';
import { connect, MAIN_VIEW, waitForMainView, waitForSignInScreen } from '../harness/signin.js';

const run = promisify(execFile);

// One static-key profile; the emulators and the fake do not check signatures.
export const DEFAULT_PROFILE = {
  config: { default: { region: 'us-east-1' } },
  credentials: { default: { aws_access_key_id: 'AKIAE2ECONSOLES00001', aws_secret_access_key: 'e2eConsolesSecretNeverShown0000000000000' } },
};

const xpathText = (text) => (text.includes('"') ? `'${text}'` : `"${text}"`);

// Signs in with the selected (default) profile and waits for the landing page,
// which the page shell opens after a sign-in on "/".
export async function signIn(app) {
  await waitForSignInScreen(app);
  await connect(app);
  await waitForMainView(app);
  await app.waitFor(async () => (await path(app)) !== '/', { what: 'the landing page' });
}

// Clicks the element once it is there; the sidebar's rows are redrawn (and
// move) while the page settles, so an element found a moment ago may be gone.
// True once the element has kept its place and size over two frames: a panel
// that slides open or a table that is still filling moves what lies below it,
// and a click at a moving element's old place lands beside it.
async function atRest(app, element) {
  return app.driver.executeAsyncScript(`
    const [el, done] = arguments;
    const box = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join(); };
    const first = box();
    requestAnimationFrame(() => requestAnimationFrame(() => done(el.isConnected && box() === first)));`, element);
}

// Clicks the element the locator finds once it is there and at rest.
export async function clickWhenThere(app, locator, { timeoutMs = 10000 } = {}) {
  await app.waitFor(async () => {
    try {
      const element = await app.driver.findElement(locator);
      if (!(await atRest(app, element))) return false;
      await element.click();
      return true;
    } catch (e) {
      if (e.name === 'StaleElementReferenceError' || e.name === 'NoSuchElementError' || e.name === 'ElementNotInteractableError') return false;
      throw e;
    }
  }, { timeoutMs, what: `a click on ${locator}` });
}

// Chooses a service in the sidebar, as its row's button.
export async function openService(app, label) {
  await clickWhenThere(app, By.xpath(`//nav[@aria-label="Services"]//button[normalize-space()=${xpathText(label)}]`));
}

// Chooses a tab listed under the current service in the sidebar.
export async function openTab(app, label) {
  await clickWhenThere(app, By.xpath(`//nav[@aria-label="Services"]//li/div/button[normalize-space()=${xpathText(label)}]`));
}

export async function path(app) {
  return app.driver.executeScript('return location.pathname');
}

export async function waitForText(app, text, { timeoutMs = 15000 } = {}) {
  await app.waitFor(async () => (await app.documentText()).includes(text), { timeoutMs, what: `the text "${text}"` });
}

// The texts of the page's banners: red (role alert) and blue (role status).
export async function banners(app) {
  return app.driver.executeScript(`
    const main = document.querySelector('main') ?? document.body;
    const text = (role) => [...main.querySelectorAll('[role="' + role + '"]')].map((e) => e.textContent.trim());
    return { error: text('alert'), message: text('status') };`);
}

export async function waitForMessage(app, text, { timeoutMs = 15000 } = {}) {
  await app.waitFor(async () => (await banners(app)).message.includes(text), { timeoutMs, what: `the blue message "${text}"` });
}

// The table row (tr) whose cells hold this exact text.
export async function row(app, cellText) {
  return app.driver.wait(
    until.elementLocated(By.xpath(`//main//tbody/tr[td[normalize-space()=${xpathText(cellText)}]]`)),
    15000,
  );
}

// The cell texts of every body row of the page's table.
export async function tableRows(app) {
  return app.driver.executeScript(`
    return [...document.querySelectorAll('main tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()));`);
}

// Picks an entry of a <select> drop-down as a person does.
export async function choose(select, value) {
  const option = await select.findElement(By.css(`option[value="${value}"]`));
  await option.click();
}

async function visibleWindows(app) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)]).catch(() => ({ stdout: '' }));
  return stdout.split(/\s+/).filter(Boolean);
}

// Runs `start` (which makes the page ask for confirmation), then answers the
// native dialog with a key: "Return" is OK, "Escape" is Cancel.
export async function answerConfirmation(app, start, key) {
  await app.windowId();
  const before = new Set(await visibleWindows(app));
  await start();
  const dialog = await app.waitFor(async () => (await visibleWindows(app)).find((id) => !before.has(id)), { what: 'the native confirmation dialog' });
  // No window manager under Xvfb: focus the dialog, then type into the focused window.
  await run('xdotool', ['windowfocus', '--sync', dialog]);
  await run('xdotool', ['key', key]);
  await app.waitFor(async () => !(await visibleWindows(app)).includes(dialog), { what: 'the dialog to close' });
}

// The text of the JSON editor (CodeMirror) inside the element `scope` selects.
export async function editorText(app, scope = 'main') {
  return app.driver.executeScript(`
    const content = document.querySelector(arguments[0] + ' .cm-content');
    return content ? [...content.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\\n') : null;`, scope);
}

// Types into the JSON editor as a person does: a click into it, Ctrl+A, then
// the keys. The editor closes brackets and quotes by itself and steps over them
// when they are typed, so text typed left to right arrives as typed.
export async function typeInEditor(app, scope, text) {
  await app.driver.findElement(By.css(`${scope} .cm-content`)).click();
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).sendKeys(text).perform();
}

export { MAIN_VIEW };
