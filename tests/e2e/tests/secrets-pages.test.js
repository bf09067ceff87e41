// The secrets the pages handle: the secret key typed into the sign-in form, a
// new key pair's private key and a Secrets Manager secret's value. Each shows
// where its page shows it (the form's masked field, the key pair dialog, the
// secret's editor) and nowhere else: not in the page's console lines, the
// address, local or session storage, the program's output, the proxy log, nor
// the state the program keeps on disk.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { homeFilesToScan, placesHoldingSecrets, placesIn, registerSecrets } from '../harness/secrets.js';
import { connect, waitForMainView } from '../harness/signin.js';
import { seedSecrets } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import { clickWhenThere, DEFAULT_PROFILE, editorText, openService, openTab, path, row, signIn, waitForMessage } from './console-pages.js';

// Made-up values; the checks compare them without ever printing them.
const TYPED_KEY = 'AKIAE2ESECRETSPAGES1';
const TYPED_SECRET = 'e2eTypedOnTheFormNeverShown/+0000000000';
const SECRET_VALUE = '{"password":"e2eSecretPageValue-7d1e0b"}';
registerSecrets([TYPED_SECRET], 'secret access key');
registerSecrets([SECRET_VALUE, 'e2eSecretPageValue-7d1e0b'], 'secret value');

// Every place of the page besides what it shows: the address, both storages
// and the history entries' state; true for each secret found there.
async function inPageState(app, secrets) {
  return app.driver.executeScript(`
    const all = location.href + decodeURIComponent(location.href) + JSON.stringify(history.state)
      + JSON.stringify(Object.entries(localStorage)) + JSON.stringify(Object.entries(sessionStorage));
    return arguments[0].map((s) => all.includes(s));`, secrets);
}

async function nowhereElse(app, secrets, what) {
  await app.takeConsole();
  assert.deepEqual(await inPageState(app, secrets), secrets.map(() => false), `${what}: the address, storage or history state`);
  assert.deepEqual(placesHoldingSecrets(app, secrets), [], `${what}: the console, the program's output or the proxy log`);
}

describe('secrets on the pages that show them', () => {
  let app;
  let material;
  before(async () => {
    await fakeAdmin.reset();
    await seedSecrets([{ Name: 'e2e/page-secret', SecretString: SECRET_VALUE }]);
    app = await launchProgram({ name: 'secrets-pages', aws: DEFAULT_PROFILE, keepHome: true });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('the page\'s console lines are recorded for the scan', async () => {
    await app.driver.executeScript('console.info("e2e console probe", { n: 1 })');
    await app.takeConsole();
    assert.ok(fs.readFileSync(app.consoleLogPath, 'utf8').includes('info: e2e console probe {"n":1}'));
  });

  it('the sign-in form\'s secret key stays in its masked field', async () => {
    const add = await app.driver.wait(until.elementLocated(By.css('#sidebar-profile option[value="__add_profile__"]')), 10000);
    await add.click();
    const field = await app.driver.wait(until.elementLocated(By.id('signin-secret')), 10000);
    await app.driver.findElement(By.id('signin-key')).sendKeys(TYPED_KEY);
    await field.sendKeys(TYPED_SECRET);
    await app.driver.findElement(By.id('signin-saveas')).sendKeys('e2e-typed');
    assert.equal(await field.getAttribute('type'), 'password', 'the field masks what is typed');
    assert.equal(await app.driver.executeScript('return arguments[0].value', field), TYPED_SECRET, 'the field holds the key');
    await app.screenshot('secrets-sign-in-form');
    await connect(app);
    await waitForMainView(app);
    await nowhereElse(app, [TYPED_SECRET], 'the typed secret key');
  });

  it('a new key pair\'s private key shows in its dialog only', async () => {
    await openService(app, 'EC2');
    await app.waitFor(async () => (await path(app)).startsWith('/ec2'), { what: 'the EC2 console' });
    await openTab(app, 'Key Pairs');
    await app.waitFor(async () => (await path(app)) === '/ec2/key-pairs', { what: 'the key pair list' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Key Pair"]'));
    const dialog = await app.driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Create Key Pair"]')), 10000);
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Key Name")]//input')).sendKeys('e2e-secret-key');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, 'Key pair e2e-secret-key created. COPY THE PRIVATE KEY NOW!');
    const area = await app.driver.findElement(By.xpath('//div[@role="dialog"]//textarea'));
    material = await app.driver.executeScript('return arguments[0].value', area);
    assert.ok(/^-----BEGIN RSA PRIVATE KEY-----\n[\s\S]+\n-----END RSA PRIVATE KEY-----\n?$/.test(material), 'the dialog shows the private key');
    const lines = material.split('\n').filter((l) => l && !l.startsWith('-----'));
    await nowhereElse(app, [material, ...lines], 'the private key');
    await (await app.driver.findElement(By.css('[role="dialog"][aria-label="Create Key Pair"]'))).findElement(By.xpath('.//button[normalize-space()="Close"]')).click();
    await nowhereElse(app, [material, ...lines], 'the private key after its dialog closed');
  });

  it('a secret\'s value shows in its editor only', async () => {
    await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('Secrets');
    await app.waitFor(async () => {
      if ((await path(app)) === '/secretsmanager') return true;
      await openService(app, 'Secrets Manager');
      return (await path(app)) === '/secretsmanager';
    }, { what: 'the secret list' });
    await (await (await row(app, 'e2e/page-secret')).findElement(By.xpath('.//button[normalize-space()="e2e/page-secret"]'))).click();
    await app.waitFor(async () => (await path(app)) === '/secretsmanager/e2e%2Fpage-secret', { what: 'the secret\'s page' });
    await app.waitFor(async () => (await editorText(app))?.includes('e2eSecretPageValue-7d1e0b'), { what: 'the value in the editor' });
    await nowhereElse(app, [SECRET_VALUE, 'e2eSecretPageValue-7d1e0b'], 'the secret value');
  });

  it('the state the program keeps on disk holds none of them', async () => {
    const secrets = [TYPED_SECRET, material, SECRET_VALUE, 'e2eSecretPageValue-7d1e0b'];
    const home = app.home;
    await app.stop();
    app = null;
    try {
      const files = homeFilesToScan(home, ['.e2e-own-files.json']);
      assert.ok(files.length > 0, 'the program kept its state in the HOME');
      assert.deepEqual(placesIn(files, secrets), []);
      const saved = fs.readFileSync(`${home}/.aws/credentials`, 'utf8');
      assert.ok(saved.includes(TYPED_SECRET), 'the typed key was saved where keys belong: the AWS files');
    } finally {
      fs.rmSync(home, { recursive: true, force: true });
    }
  });
});
