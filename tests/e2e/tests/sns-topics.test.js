// The SNS console against fauxqs: topics created (standard and FIFO), published
// to and deleted in the page; a subscription created on the Subscriptions tab
// and removed again, with the native confirmations and the messages on screen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { ListSubscriptionsByTopicCommand, ListTopicsCommand, SNSClient } from '@aws-sdk/client-sns';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedTopic, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, choose, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path, row, signIn, tableRows, waitForMessage,
} from './console-pages.js';

const SEEDED = uniqueName('e2e-alerts');
const CREATED = uniqueName('e2e-news');
const ENDPOINT = `arn:aws:sqs:us-east-1:000000000000:${uniqueName('e2e-inbox')}`;

const sns = () => awsClient(SNSClient);
const topicArns = async () => ((await sns().send(new ListTopicsCommand({}))).Topics ?? []).map((t) => t.TopicArn);
const arnEnding = async (name) => (await topicArns()).find((a) => a.endsWith(`:${name}`));

async function listed(app, text) {
  return (await tableRows(app)).some((r) => r[0] === text);
}

async function inRow(app, cell, button) {
  await (await (await row(app, cell)).findElement(By.xpath(`.//button[normalize-space()="${button}"]`))).click();
}

async function dialogNamed(app, title) {
  return app.driver.findElement(By.css(`[role="dialog"][aria-label="${title}"]`));
}

async function noDialog(app) {
  await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog to close' });
}

// The service may sit below the fold of the service list: narrow the list
// first. The landing page may still be on its way after the sign-in, so the
// choice is repeated until the page is the service's own.
async function openFromSidebar(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('SNS');
  await app.waitFor(async () => {
    if ((await path(app)) === '/sns') return true;
    await openService(app, 'SNS');
    return (await path(app)) === '/sns';
  }, { what: 'the SNS page' });
}

describe('SNS topics and subscriptions', () => {
  let app;
  let seededArn;
  before(async () => {
    await fakeAdmin.reset();
    ({ topicArn: seededArn } = await seedTopic(SEEDED));
    app = await launchProgram({ name: 'sns-topics', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the seeded topic', async () => {
    await openFromSidebar(app);
    await app.waitFor(() => listed(app, seededArn), { what: 'the seeded topic' });
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('sns-topics');
  });

  it('creates a FIFO topic in the page, with ".fifo" added to its name', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Topic"]'));
    const dialog = await dialogNamed(app, 'Create Topic');
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Topic Name")]//input')).sendKeys(CREATED);
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "FIFO Topic")]//input')).click();
    await app.screenshot('sns-create-topic-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Topic ${CREATED}.fifo created.`);
    await noDialog(app);
    const arn = await arnEnding(`${CREATED}.fifo`);
    assert.ok(arn, 'the emulator has the FIFO topic');
    await app.waitFor(() => listed(app, arn), { what: 'the new topic in the list' });
  });

  it('publishes a message to a topic', async () => {
    await inRow(app, seededArn, 'Publish');
    const dialog = await dialogNamed(app, 'Publish Message');
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Subject (Optional)")]//input')).sendKeys('Deploy');
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Message Body")]//textarea')).sendKeys('{"release":"1.2.3"}');
    await app.screenshot('sns-publish-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Publish"]')).click();
    await waitForMessage(app, 'Message published.');
    await noDialog(app);
    assert.deepEqual((await banners(app)).error, []);
  });

  it('creates a subscription on the Subscriptions tab', async () => {
    await openTab(app, 'Subscriptions');
    await app.waitFor(async () => (await path(app)) === '/sns/subscriptions', { what: 'the subscription list' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Subscription"]'));
    const dialog = await dialogNamed(app, 'Create Subscription');
    const topics = dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Topic ARN")]//select'));
    await app.waitFor(async () => (await topics.findElements(By.css(`option[value="${seededArn}"]`))).length === 1, { what: 'the topic in the form' });
    await choose(topics, seededArn);
    await choose(dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Protocol")]//select')), 'sqs');
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Endpoint")]//input')).sendKeys(ENDPOINT);
    await app.screenshot('sns-create-subscription-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Subscription created for ${ENDPOINT}.`);
    await noDialog(app);
    await app.waitFor(async () => (await tableRows(app)).some((r) => r[2] === ENDPOINT), { what: 'the new subscription in the list' });
    const found = (await tableRows(app)).find((r) => r[2] === ENDPOINT);
    assert.deepEqual(found.slice(1, 4), ['sqs', ENDPOINT, seededArn]);
    await app.screenshot('sns-subscriptions');
  });

  it('keeps the subscription when the deletion is cancelled, and removes it after OK', async () => {
    const subscriptionArn = (await tableRows(app)).find((r) => r[2] === ENDPOINT)[0];
    await answerConfirmation(app, () => inRow(app, subscriptionArn, 'Delete'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(await listed(app, subscriptionArn));
    await answerConfirmation(app, () => inRow(app, subscriptionArn, 'Delete'), 'Return');
    await waitForMessage(app, 'Subscription deleted.');
    await app.waitFor(async () => !(await listed(app, subscriptionArn)), { what: 'the subscription to leave the list' });
    const left = await sns().send(new ListSubscriptionsByTopicCommand({ TopicArn: seededArn }));
    assert.ok(!(left.Subscriptions ?? []).some((s) => s.Endpoint === ENDPOINT));
  });

  it('deletes the created topic after OK', async () => {
    await openTab(app, 'Topics');
    await app.waitFor(async () => (await path(app)) === '/sns', { what: 'the topic list' });
    const arn = await arnEnding(`${CREATED}.fifo`);
    await app.waitFor(() => listed(app, arn), { what: 'the created topic' });
    await answerConfirmation(app, () => inRow(app, arn, 'Delete'), 'Return');
    await waitForMessage(app, 'Topic deleted.');
    await app.waitFor(async () => !(await listed(app, arn)), { what: 'the topic to leave the list' });
    assert.ok(!(await topicArns()).includes(arn));
  });
});
