// The SES console: identities verified and deleted, configuration sets and
// templates created and deleted against moto's classic SES, and the test
// e-mail sent through aws-ses-v2-local and read back from its mail store.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import {
  CreateConfigurationSetCommand, GetTemplateCommand, ListConfigurationSetsCommand, ListIdentitiesCommand, ListTemplatesCommand, SESClient,
} from '@aws-sdk/client-ses';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedSes, uniqueName } from '../harness/seed.js';
import { fakeAdmin, requireStack } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage,
} from './console-pages.js';

const SENDER = 'e2e-sender@example.com';
const VERIFIED = `${uniqueName('e2e-new')}@example.com`;
const RECIPIENT = `${uniqueName('e2e-to')}@example.com`;
const CONFIG_SET = uniqueName('e2e-tracking');
const TEMPLATE = uniqueName('e2e-welcome');

const ses = () => awsClient(SESClient);
const identities = async () => (await ses().send(new ListIdentitiesCommand({}))).Identities;
const listed = async (app, text) => (await tableRows(app)).some((r) => r[0] === text);

async function inRow(app, cell, button) {
  await (await (await row(app, cell)).findElement(By.xpath(`.//button[normalize-space()="${button}"]`))).click();
}

async function dialogNamed(app, title) {
  return app.driver.findElement(By.css(`[role="dialog"][aria-label="${title}"]`));
}

async function noDialog(app) {
  await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog to close' });
}

const field = (dialog, label, tag = 'input') => dialog.findElement(By.xpath(`.//label[contains(normalize-space(), "${label}")]//${tag}`));

async function mails() {
  const res = await fetch(`http://127.0.0.1:${requireStack().emulators['aws-ses-v2-local']}/store`);
  return (await res.json()).emails;
}

async function openPage(app, label, route) {
  await clickWhenThere(app, By.xpath(`//nav[@aria-label="SES pages"]//a[normalize-space()="${label}"]`));
  await app.waitFor(async () => (await path(app)) === route, { what: `the ${label} page` });
}

describe('SES identities, configuration sets, templates and the test e-mail', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedSes({ identities: [SENDER, 'example.com'], configurationSets: ['e2e-existing'], templates: [{ TemplateName: 'e2e-seeded' }] });
    app = await launchProgram({ name: 'ses-console', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('moto serves classic SES through the proxy, with its errors', async () => {
    const ses = awsClient(SESClient);
    assert.deepEqual((await ses.send(new ListIdentitiesCommand({}))).Identities, [SENDER, 'example.com']);
    await assert.rejects(ses.send(new CreateConfigurationSetCommand({ ConfigurationSet: { Name: 'e2e-existing' } })),
      // moto's words (AWS ends them with a full stop).
      (e) => e.name === 'ConfigurationSetAlreadyExistsException' && e.message === 'Configuration set <e2e-existing> already exists');
  });

  it('lists the seeded identities after choosing SES in the sidebar', async () => {
    await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('SES');
    await app.waitFor(async () => {
      if ((await path(app)) === '/ses') return true;
      await openService(app, 'SES');
      return (await path(app)) === '/ses';
    }, { what: 'the SES page' });
    await app.waitFor(() => listed(app, SENDER), { what: 'the seeded identity' });
    assert.deepEqual((await tableRows(app)).map((r) => r[0]), [SENDER, 'example.com']);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('ses-identities');
  });

  it('verifies a new address in the dialog', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Verify Identity"]'));
    const dialog = await dialogNamed(app, 'Verify New Email Identity');
    await field(dialog, 'Email Address').sendKeys(VERIFIED);
    await app.screenshot('ses-verify-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Send Verification Email"]')).click();
    await waitForMessage(app, `Verification email sent to ${VERIFIED}.`);
    await noDialog(app);
    await app.waitFor(() => listed(app, VERIFIED), { what: 'the new identity in the list' });
    assert.ok((await identities()).includes(VERIFIED));
  });

  it('sends the test e-mail from an identity, and the emulator holds it as typed', async () => {
    await inRow(app, SENDER, 'Test');
    const dialog = await dialogNamed(app, 'Send Test Email');
    assert.equal(await field(dialog, 'From').getAttribute('value'), SENDER);
    assert.equal(await field(dialog, 'Subject').getAttribute('value'), 'SES Test Email');
    assert.equal(await field(dialog, 'Body', 'textarea').getAttribute('value'), 'This is a test email sent from the Pellmoran for AWS application.');
    await field(dialog, 'To').sendKeys(RECIPIENT);
    await app.screenshot('ses-test-email-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Send Email"]')).click();
    await waitForMessage(app, `Test email sent from ${SENDER} to ${RECIPIENT}.`);
    await noDialog(app);
    const sent = (await mails()).filter((m) => m.destination.to.includes(RECIPIENT));
    assert.equal(sent.length, 1);
    assert.equal(sent[0].from, SENDER);
    assert.deepEqual(sent[0].destination, { to: [RECIPIENT], cc: [], bcc: [] });
    assert.equal(sent[0].subject, 'SES Test Email');
    assert.deepEqual(sent[0].body, { text: 'This is a test email sent from the Pellmoran for AWS application.' });
    const sends = (await fakeAdmin.calls()).filter((c) => c.service === 'ses' && c.action === 'SendEmail');
    assert.deepEqual(sends, [], 'sending goes to the emulator, not the fake');
  });

  it('keeps the identity when the deletion is cancelled, and deletes it after OK', async () => {
    await answerConfirmation(app, () => inRow(app, VERIFIED, 'Delete'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(await listed(app, VERIFIED));
    assert.ok((await identities()).includes(VERIFIED));
    await answerConfirmation(app, () => inRow(app, VERIFIED, 'Delete'), 'Return');
    await waitForMessage(app, `Identity ${VERIFIED} deleted.`);
    await app.waitFor(async () => !(await listed(app, VERIFIED)), { what: 'the identity to leave the list' });
    assert.ok(!(await identities()).includes(VERIFIED));
  });

  it('creates and deletes a configuration set', async () => {
    await openPage(app, 'Configuration Sets', '/ses/configuration-sets');
    await app.waitFor(() => listed(app, 'e2e-existing'), { what: 'the seeded configuration set' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Config Set"]'));
    const dialog = await dialogNamed(app, 'Create Configuration Set');
    await field(dialog, 'Set Name').sendKeys(CONFIG_SET);
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Configuration set ${CONFIG_SET} created.`);
    await noDialog(app);
    await app.waitFor(() => listed(app, CONFIG_SET), { what: 'the new configuration set' });
    await app.screenshot('ses-configuration-sets');

    await answerConfirmation(app, () => inRow(app, CONFIG_SET, 'Delete'), 'Return');
    await waitForMessage(app, `Configuration set ${CONFIG_SET} deleted.`);
    await app.waitFor(async () => !(await listed(app, CONFIG_SET)), { what: 'the configuration set to leave the list' });
    assert.deepEqual((await ses().send(new ListConfigurationSetsCommand({}))).ConfigurationSets.map((c) => c.Name), ['e2e-existing']);
  });

  it('creates a template from its four parts and deletes it', async () => {
    await openPage(app, 'Templates', '/ses/templates');
    await app.waitFor(() => listed(app, 'e2e-seeded'), { what: 'the seeded template' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Template"]'));
    const dialog = await dialogNamed(app, 'Create Email Template');
    await field(dialog, 'Template Name').sendKeys(TEMPLATE);
    await field(dialog, 'Subject Part').sendKeys('Welcome, {{name}}');
    await field(dialog, 'Text Part', 'textarea').sendKeys('Hello {{name}}');
    await field(dialog, 'HTML Part', 'textarea').sendKeys('<h1>Hello {{name}}</h1>');
    await app.screenshot('ses-create-template-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Template ${TEMPLATE} created.`);
    await noDialog(app);
    await app.waitFor(() => listed(app, TEMPLATE), { what: 'the new template' });
    const created = (await ses().send(new GetTemplateCommand({ TemplateName: TEMPLATE }))).Template;
    assert.deepEqual([created.SubjectPart, created.TextPart, created.HtmlPart], ['Welcome, {{name}}', 'Hello {{name}}', '<h1>Hello {{name}}</h1>']);
    const cells = (await tableRows(app)).find((r) => r[0] === TEMPLATE);
    assert.notEqual(cells[1], '-', 'the new template shows when it was created');
    await app.screenshot('ses-templates');

    await answerConfirmation(app, () => inRow(app, TEMPLATE, 'Delete'), 'Return');
    await waitForMessage(app, `Template ${TEMPLATE} deleted.`);
    await app.waitFor(async () => !(await listed(app, TEMPLATE)), { what: 'the template to leave the list' });
    assert.deepEqual((await ses().send(new ListTemplatesCommand({}))).TemplatesMetadata.map((t) => t.Name), ['e2e-seeded']);
  });
});
