// The SQS console against local-aws-sqs (and the fake CloudWatch for the queue
// charts): the seeded queues listed with their counts, a queue created and
// deleted in the page, messages sent, polled, inspected and purged, a
// dead-letter queue's redrive started, and the charts behind the Metrics tab.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { GetQueueAttributesCommand, ListQueuesCommand, SQSClient } from '@aws-sdk/client-sqs';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedMetrics, seedQueue, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

const DLQ = uniqueName('e2e-dlq');
const SOURCE = uniqueName('e2e-source');
const CREATED = uniqueName('e2e-made');
const JSON_BODY = '{"order":42,"items":["tea","cake"]}';
const LONG_BODY = 'a plain text body that is longer than fifty characters, so it is cut';

const HOUR = 3600 * 1000;
// Samples of the last six hours for one queue metric, the newest last.
const queueMetric = (MetricName, values) => ({
  Namespace: 'AWS/SQS', MetricName, Unit: 'Count',
  Dimensions: [{ Name: 'QueueName', Value: DLQ }],
  samples: values.map((Value, i) => ({ Timestamp: new Date(Date.now() - (values.length - i) * HOUR).toISOString(), Value })),
});

const sqs = () => awsClient(SQSClient);
const queueNames = async () => ((await sqs().send(new ListQueuesCommand({}))).QueueUrls ?? []).map((u) => u.slice(u.lastIndexOf('/') + 1));

async function listed(app, name) {
  return (await tableRows(app)).some((r) => r[0] === name);
}

async function press(app, label) {
  await clickWhenThere(app, By.xpath(`//main//button[normalize-space()="${label}"]`));
}

// The service may sit below the fold of the service list: narrow the list
// first. The landing page may still be on its way after the sign-in, so the
// choice is repeated until the page is the service's own.
async function openFromSidebar(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('SQS');
  await app.waitFor(async () => {
    if ((await path(app)) === '/sqs') return true;
    await openService(app, 'SQS');
    return (await path(app)) === '/sqs';
  }, { what: 'the SQS page' });
}

describe('SQS queues', () => {
  let app;
  let dlqUrl;
  before(async () => {
    await fakeAdmin.reset();
    await seedMetrics([
      queueMetric('ApproximateNumberOfMessagesVisible', [0, 1, 2, 2, 3, 2]),
      queueMetric('NumberOfMessagesSent', [1, 0, 4, 2, 0, 3]),
      queueMetric('NumberOfMessagesReceived', [0, 1, 2, 3, 1, 1]),
      queueMetric('NumberOfMessagesDeleted', [0, 0, 1, 2, 1, 0]),
    ]);
    ({ queueUrl: dlqUrl } = await seedQueue(DLQ, [JSON_BODY, LONG_BODY]));
    const dlqArn = (await sqs().send(new GetQueueAttributesCommand({ QueueUrl: dlqUrl, AttributeNames: ['QueueArn'] }))).Attributes.QueueArn;
    await seedQueue(SOURCE, [], { attributes: { RedrivePolicy: JSON.stringify({ deadLetterTargetArn: dlqArn, maxReceiveCount: '3' }) } });
    app = await launchProgram({ name: 'sqs-queues', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the seeded queues with their message counts', async () => {
    await openFromSidebar(app);
    await app.waitFor(() => listed(app, DLQ), { what: 'the seeded queue in the list' });
    const rows = await tableRows(app);
    assert.deepEqual(rows.find((r) => r[0] === DLQ).slice(0, 3), [DLQ, '2', '0']);
    assert.deepEqual(rows.find((r) => r[0] === SOURCE).slice(0, 3), [SOURCE, '0', '0']);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('sqs-queues');
  });

  it('creates a queue in the page and lists it', async () => {
    await press(app, '+ Create Queue');
    const dialog = await app.driver.findElement(By.css('[role="dialog"]'));
    await dialog.findElement(By.css('input[placeholder="MyQueue"]')).sendKeys(CREATED);
    await app.screenshot('sqs-create-queue-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Queue ${CREATED} created successfully.`);
    await app.waitFor(() => listed(app, CREATED), { what: 'the new queue in the list' });
    assert.ok((await queueNames()).includes(CREATED), 'the emulator has the queue');
  });

  it('opens a queue\'s messages, sends one and polls them all', async () => {
    await (await (await row(app, DLQ)).findElement(By.xpath(`.//button[normalize-space()="${DLQ}"]`))).click();
    await app.waitFor(async () => (await path(app)) === `/sqs/queue/${DLQ}/messages`, { what: 'the message page' });
    const query = await app.driver.executeScript('return new URLSearchParams(location.search).get("url")');
    assert.equal(query, dlqUrl);
    assert.deepEqual(await tableRows(app), [['No results found.']], 'nothing is received by itself');

    await app.driver.findElement(By.css('textarea[placeholder="Message body..."]')).sendKeys('sent from the page');
    await press(app, 'Send');
    await waitForMessage(app, 'Message sent!');
    assert.equal(await app.driver.findElement(By.css('textarea')).getAttribute('value'), '');

    await press(app, 'Poll Messages');
    await app.waitFor(async () => (await tableRows(app)).length === 3, { timeoutMs: 20000, what: 'three received messages' });
    const bodies = (await tableRows(app)).map((r) => r[1]).sort();
    assert.deepEqual(bodies, [JSON_BODY, `${LONG_BODY.slice(0, 50)}...`, 'sent from the page'].sort());
    await app.screenshot('sqs-messages');
  });

  it('shows a JSON body indented in the message dialog, and the whole message with the full payload', async () => {
    const jsonRow = (await tableRows(app)).find((r) => r[1] === JSON_BODY);
    await (await (await row(app, jsonRow[0])).findElement(By.xpath(`.//button[normalize-space()="${jsonRow[0]}"]`))).click();
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Message Details"]'));
    const shown = () => dialog.findElement(By.css('pre')).getAttribute('textContent');
    assert.equal(await shown(), JSON.stringify(JSON.parse(JSON_BODY), null, 2));
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Show full payload")]//input')).click();
    const whole = JSON.parse(await shown());
    assert.equal(whole.id, jsonRow[0]);
    assert.deepEqual(whole.body, JSON.parse(JSON_BODY));
    assert.ok(whole.receipt, 'the receipt handle is shown');
    await app.screenshot('sqs-message-dialog');
    await dialog.findElement(By.css('button[title="Close"]')).click();
    await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog to close' });
  });

  it('deletes one message without asking', async () => {
    const [first] = await tableRows(app);
    await (await (await row(app, first[0])).findElement(By.xpath('.//button[normalize-space()="Delete"]'))).click();
    await waitForMessage(app, 'Message deleted.');
    await app.waitFor(async () => (await tableRows(app)).length === 2, { what: 'the row to leave the table' });
  });

  it('starts a redrive of the dead-letter queue after OK', async () => {
    await app.waitFor(async () => (await app.driver.findElement(By.xpath('//main//button[normalize-space()="Start Redrive"]')).isEnabled()), { what: 'the queue ARN' });
    await answerConfirmation(app, () => press(app, 'Start Redrive'), 'Return');
    await waitForMessage(app, 'DLQ redrive task started successfully.');
    assert.deepEqual((await banners(app)).error, []);
  });

  it('keeps the rows when the purge is cancelled, and purges after OK', async () => {
    const before = await tableRows(app);
    await answerConfirmation(app, () => press(app, 'Purge Queue'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await tableRows(app), before);
    await answerConfirmation(app, () => press(app, 'Purge Queue'), 'Return');
    await waitForMessage(app, 'Queue purged. (Takes up to 60s)');
    assert.deepEqual(await tableRows(app), [['No results found.']]);
  });

  it('shows the queue\'s four charts behind the Metrics tab, the queue URL kept', async () => {
    await openTab(app, 'Metrics');
    await app.waitFor(async () => (await path(app)) === `/sqs/queue/${DLQ}/metrics`, { what: 'the metrics page' });
    assert.equal(await app.driver.executeScript('return new URLSearchParams(location.search).get("url")'), dlqUrl);
    for (const title of ['Messages Visible (Avg)', 'Messages Sent (Sum)', 'Messages Received (Sum)', 'Messages Deleted (Sum)']) await waitForText(app, title);
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 4, { what: 'four charts' });
    await app.screenshot('sqs-queue-metrics');
    const asked = (await fakeAdmin.calls()).filter((c) => c.action === 'GetMetricStatistics');
    assert.equal(asked.length, 4);
  });

  it('deletes the created queue through its dialog', async () => {
    await openService(app, 'SQS');
    await app.waitFor(async () => (await path(app)) === '/sqs' && listed(app, CREATED), { what: 'the queue list' });
    await (await (await row(app, CREATED)).findElement(By.xpath('.//button[normalize-space()="Delete"]'))).click();
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Delete Queue"]'));
    assert.match(await dialog.getText(), new RegExp(`Are you sure you want to delete queue ${CREATED}\\? This action cannot be undone\\.`));
    await dialog.findElement(By.xpath('.//button[normalize-space()="Delete"]')).click();
    await waitForMessage(app, `Queue ${CREATED} deleted.`);
    await app.waitFor(async () => !(await listed(app, CREATED)), { what: 'the queue to leave the list' });
    assert.ok(!(await queueNames()).includes(CREATED));
  });
});
