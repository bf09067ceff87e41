// The Secrets Manager console against moto: the secret list, a JSON secret
// edited and shown as key-value pairs and read back from Secrets Manager, binary secrets (text bytes saved as binary, other bytes never saved
// over), the read-only page, and secret values kept out of logs and storage.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { placesHoldingSecrets } from '../harness/secrets.js';
import { secretHeld, seedSecrets } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  banners, clickWhenThere, DEFAULT_PROFILE, editorText, openService, path, row, signIn, tableRows, typeInEditor, waitForMessage, waitForText,
} from './console-pages.js';

// Made-up values; the checks below compare them without printing them.
const DB_VALUE = '{"username":"e2e-app","password":"e2eSecretPw-9f3a7c","port":5432,"shard":123456789012345678901}';
const EDITED = '{"username":"e2e-admin","password":"e2eSecretPw-rotated-41b2","port":6543,"shard":123456789012345678901}';
const RAW_BYTES = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x80, 0x81]);
const TEXT_BYTES = Buffer.from('{"token":"e2eBinaryToken-77aa"}', 'utf8');
const EDITED_TOKEN = '{"token":"e2eBinaryToken-88bb"}';
const SECRETS = [
  'e2eSecretPw-9f3a7c', 'e2eSecretPw-rotated-41b2', 'e2eBinaryToken-77aa', 'e2eBinaryToken-88bb', 'e2eDetailsValue-5c5c',
  'e2eDotValue-1a1a', 'e2eDotDotValue-2b2b', 'e2eCrlfPw-3c3c',
];

const secret = (name) => secretHeld(name);
const smCalls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'secretsmanager' && c.action === action);
const tab = (text) => By.xpath(`//main//button[@role="tab"][normalize-space()="${text}"]`);
const button = (text) => By.xpath(`//main//button[normalize-space()="${text}"]`);

async function openSecrets(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('Secrets');
  await app.waitFor(async () => {
    if ((await path(app)) === '/secretsmanager') return true;
    await openService(app, 'Secrets Manager');
    return (await path(app)) === '/secretsmanager';
  }, { what: 'the secret list' });
}

async function openSecret(app, name, expectedPath) {
  await (await (await row(app, name)).findElement(By.xpath(`.//button[normalize-space()="${name}"]`))).click();
  await app.waitFor(async () => (await path(app)) === expectedPath, { what: `the page of ${name}` });
}

async function backToList(app) {
  await openService(app, 'Secrets Manager');
  await app.waitFor(async () => (await path(app)) === '/secretsmanager', { what: 'the secret list' });
}

async function keyValuePairs(app) {
  return app.driver.executeScript(`
    return [...document.querySelectorAll('main section[aria-label="Secret value"] tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));`);
}

describe('Secrets Manager secrets', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedSecrets([
      { Name: 'e2e/db', Description: 'Database login', SecretString: DB_VALUE },
      { Name: 'e2e/raw-bytes', Description: 'A key file', SecretBinary: RAW_BYTES },
      { Name: 'e2e/text-bytes', SecretBinary: TEXT_BYTES },
      { Name: 'details', SecretString: 'e2eDetailsValue-5c5c' },
    ]);
    app = await launchProgram({ name: 'secretsmanager-console', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the secrets', async () => {
    await openSecrets(app);
    await row(app, 'e2e/db');
    assert.deepEqual((await tableRows(app)).map((r) => r.slice(0, 2)), [
      ['e2e/db', 'Database login'], ['e2e/raw-bytes', 'A key file'], ['e2e/text-bytes', '-'], ['details', '-'],
    ]);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('secretsmanager-secrets');
  });

  it('edits a JSON secret, shows it as key-value pairs, and Secrets Manager holds the compact text', async () => {
    await openSecret(app, 'e2e/db', '/secretsmanager/e2e%2Fdb');
    await waitForText(app, 'arn:aws:secretsmanager:us-east-1:123456789012:secret:e2e/db-');
    const shown = await app.waitFor(async () => {
      const text = await editorText(app);
      return text && text.includes('"shard"') ? text : null;
    }, { what: 'the value in the editor' });
    assert.ok(shown.includes('\n  "shard": 123456789012345678901\n'), 'indented by 2 spaces, the big number as stored');

    await clickWhenThere(app, tab('Key-value'));
    assert.deepEqual((await keyValuePairs(app)).map(([k]) => k), ['username', 'password', 'port', 'shard']);
    assert.deepEqual((await keyValuePairs(app)).find(([k]) => k === 'shard'), ['shard', '123456789012345678901']);

    await clickWhenThere(app, tab('JSON'));
    await typeInEditor(app, 'main', EDITED);
    await app.waitFor(async () => (await editorText(app)) === EDITED, { what: 'the edit in the editor' });
    await clickWhenThere(app, tab('Key-value'));
    const pairs = await keyValuePairs(app);
    assert.deepEqual(pairs.map(([k, v]) => (k === 'password' ? [k, v === 'e2eSecretPw-rotated-41b2'] : [k, v])), [
      ['username', 'e2e-admin'], ['password', true], ['port', '6543'], ['shard', '123456789012345678901'],
    ]);
    await app.screenshot('secretsmanager-key-value');

    await clickWhenThere(app, tab('JSON'));
    await clickWhenThere(app, button('Save Changes'));
    await waitForMessage(app, 'Secret updated successfully.');
    assert.deepEqual((await banners(app)).error, []);
    const stored = await secret('e2e/db');
    assert.ok(stored.SecretString === EDITED, 'Secrets Manager holds the edited value, compact and with the big number as typed');
    assert.equal(stored.SecretBinary, undefined);
    assert.equal(stored.versions.length, 2);
    await app.waitFor(async () => (await app.driver.findElements(button('Save Changes'))).length === 0, { what: 'the buttons to go' });
    await app.screenshot('secretsmanager-saved');
  });

  it('never writes over a binary secret whose bytes are no text', async () => {
    await backToList(app);
    await openSecret(app, 'e2e/raw-bytes', '/secretsmanager/e2e%2Fraw-bytes');
    await waitForText(app, 'cannot be edited here');
    await app.waitFor(async () => (await editorText(app)) === RAW_BYTES.toString('base64'), { what: 'the bytes as base64' });
    // Typing, and pressing Ctrl+S as a save would be tried, change nothing.
    await typeInEditor(app, 'main', '{"replaced":true}');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform();
    assert.equal(await editorText(app), RAW_BYTES.toString('base64'));
    assert.equal((await app.driver.findElements(button('Save Changes'))).length, 0);
    await app.screenshot('secretsmanager-raw-bytes');
    const stored = await secret('e2e/raw-bytes');
    assert.equal(stored.SecretBinary, RAW_BYTES.toString('base64'), 'the same bytes');
    assert.equal(stored.SecretString, undefined);
    assert.equal(stored.versions.length, 1);
    assert.deepEqual(await smCalls('UpdateSecret'), [{ service: 'secretsmanager', action: 'UpdateSecret', status: 200 }]);
  });

  it('saves an edited binary secret of text as binary', async () => {
    await backToList(app);
    await openSecret(app, 'e2e/text-bytes', '/secretsmanager/e2e%2Ftext-bytes');
    await waitForText(app, 'saved changes stay binary');
    await app.waitFor(async () => (await editorText(app))?.includes('"token"'), { what: 'the decoded bytes' });
    await typeInEditor(app, 'main', EDITED_TOKEN);
    await clickWhenThere(app, button('Save Changes'));
    await waitForMessage(app, 'Secret updated successfully.');
    const stored = await secret('e2e/text-bytes');
    assert.equal(stored.SecretString, undefined, 'no text value took the bytes\' place');
    assert.ok(Buffer.from(stored.SecretBinary, 'base64').equals(Buffer.from(EDITED_TOKEN, 'utf8')), 'the new bytes are the edited text');
  });

  it('opens the secret named "details" by its ARN', async () => {
    await backToList(app);
    const arn = (await secret('details')).ARN;
    await openSecret(app, 'details', `/secretsmanager/${encodeURIComponent(arn)}`);
    await app.waitFor(async () => (await editorText(app)) === 'e2eDetailsValue-5c5c', { what: 'the secret\'s value' });
  });

  it('opens the secrets named "." and ".." by their ARNs, not the list or the start page', async () => {
    const arns = await seedSecrets([{ Name: '.', SecretString: 'e2eDotValue-1a1a' }, { Name: '..', SecretString: 'e2eDotDotValue-2b2b' }]);
    for (const [name, value] of [['.', 'e2eDotValue-1a1a'], ['..', 'e2eDotDotValue-2b2b']]) {
      await backToList(app);
      await clickWhenThere(app, By.css('button[title="Refresh data"]'));
      await openSecret(app, name, `/secretsmanager/${encodeURIComponent(arns[name])}`);
      await app.waitFor(async () => (await editorText(app)) === value, { what: `the value of the secret ${name}` });
      assert.deepEqual((await banners(app)).error, []);
    }
  });

  it('saves a text of CRLF lines with CRLF line ends, the typed line too', async () => {
    await seedSecrets([{ Name: 'e2e/crlf', SecretString: 'user=e2e\r\npass=e2eCrlfPw-3c3c\r\n' }]);
    await backToList(app);
    await clickWhenThere(app, By.css('button[title="Refresh data"]'));
    await openSecret(app, 'e2e/crlf', '/secretsmanager/e2e%2Fcrlf');
    await app.waitFor(async () => (await editorText(app)) === 'user=e2e\npass=e2eCrlfPw-3c3c\n', { what: 'the text in the editor' });
    await app.driver.findElement(By.css('main .cm-content')).click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('port=1', Key.ENTER).perform();
    await clickWhenThere(app, button('Save Changes'));
    await waitForMessage(app, 'Secret updated successfully.');
    assert.ok((await secret('e2e/crlf')).SecretString === 'user=e2e\r\npass=e2eCrlfPw-3c3c\r\nport=1\r\n', 'the stored text keeps its CRLF line ends');
  });

  it('shows a secret read-only on the details page', async () => {
    await app.driver.get(`${await app.origin()}/secretsmanager/details?id=${encodeURIComponent('e2e/db')}`);
    await waitForText(app, 'Last Accessed Date', { timeoutMs: 30000 });
    await app.waitFor(async () => app.driver.executeScript('return document.querySelector(\'main [data-testid="secret-json"]\') !== null'), { what: 'the highlighted value' });
    const text = await app.driver.executeScript('return document.querySelector(\'main [data-testid="secret-json"]\').textContent');
    assert.ok(text === JSON.stringify(JSON.parse(EDITED.replace('123456789012345678901', '"BIG"')), null, 2).replace('"BIG"', '123456789012345678901'), 'the stored value, indented');
    assert.equal((await app.driver.findElements(By.css('main .cm-editor'))).length, 0);
    assert.ok(!(await app.documentText()).includes('Last Accessed Date (UTC)'));
    await app.screenshot('secretsmanager-details');
  });

  it('keeps the secret values out of the program\'s output, the proxy log and local storage', async () => {
    assert.deepEqual(placesHoldingSecrets(app, SECRETS), []);
    const inStorage = await app.driver.executeScript(
      'const all = JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage)); return arguments[0].map((s) => all.includes(s));',
      SECRETS,
    );
    assert.deepEqual(inStorage, SECRETS.map(() => false));
  });
});
