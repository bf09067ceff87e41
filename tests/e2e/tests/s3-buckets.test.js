// The S3 console against fauxqs (and the fake CloudWatch for the bucket's
// storage metrics): create a bucket in the page, see it listed, fill it through
// the SDK, look at its details, empty it and delete it in the page, with the
// native confirmations and the messages on screen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { ListBucketsCommand, ListObjectsV2Command, PutObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedMetrics } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

// Emulators live for the whole run: a name of this run's own.
const BUCKET = `e2e-consoles-${Date.now().toString(36)}`;
const KEYS = ['a.txt', 'b.txt', 'docs/c.json', 'docs/d.json', 'e.bin'];
const DAY = 86400 * 1000;

// Daily storage figures of the last six days, the newest last.
const daily = (values) => values.map((Value, i) => ({ Timestamp: new Date(Date.now() - (values.length - i) * DAY + 3600 * 1000).toISOString(), Value }));
const storageMetric = (MetricName, StorageType, values) => ({
  Namespace: 'AWS/S3', MetricName, Unit: MetricName === 'BucketSizeBytes' ? 'Bytes' : 'Count',
  Dimensions: [{ Name: 'BucketName', Value: BUCKET }, { Name: 'StorageType', Value: StorageType }],
  samples: daily(values),
});

const bucketCell = `🪣 ${BUCKET}`;
const s3 = () => awsClient(S3Client);

async function listed(app) {
  return (await tableRows(app)).some((r) => r[0] === bucketCell);
}

async function chooseFromRowMenu(app, entry) {
  const menuButton = await (await row(app, bucketCell)).findElement(By.css('button[aria-label="Bucket actions"]'));
  await menuButton.click();
  const item = await app.driver.findElement(By.xpath(`//div[@role="menu"]/button[normalize-space()="${entry}"]`));
  await item.click();
}

describe('S3 buckets', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedMetrics([
      storageMetric('BucketSizeBytes', 'StandardStorage', [1024, 2048, 4096, 8192, 16384, 1572864]),
      storageMetric('NumberOfObjects', 'AllStorageTypes', [1, 2, 3, 4, 5, 12345]),
    ]);
    app = await launchProgram({ name: 's3-buckets', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('creates a bucket in the page and lists it', async () => {
    await openService(app, 'S3');
    await app.waitFor(async () => (await path(app)) === '/s3', { what: 'the bucket list' });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Bucket"]'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"]'));
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Bucket Name")]//input')).sendKeys(BUCKET);
    await app.screenshot('s3-create-bucket-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create"]')).click();
    await waitForMessage(app, `Bucket ${BUCKET} created.`);
    await app.waitFor(() => listed(app), { what: 'the new bucket in the list' });
    assert.equal((await app.driver.findElements(By.css('[role="dialog"]'))).length, 0);
    const answer = await s3().send(new ListBucketsCommand({}));
    assert.ok(answer.Buckets.some((b) => b.Name === BUCKET), 'the emulator has the bucket');
    await app.screenshot('s3-buckets');
  });

  it('shows the bucket\'s details with its storage charts', async () => {
    for (const Key of KEYS) await s3().send(new PutObjectCommand({ Bucket: BUCKET, Key, Body: `content of ${Key}` }));
    // The bucket opens in its object browser; its Details tab is listed in the sidebar.
    await (await (await row(app, bucketCell)).findElement(By.xpath(`.//button[normalize-space()="${bucketCell}"]`))).click();
    await app.waitFor(async () => (await path(app)) === `/s3/bucket/${BUCKET}/objects`, { what: 'the object browser path' });
    await openTab(app, 'Details');
    await app.waitFor(async () => (await path(app)) === `/s3/bucket/${BUCKET}/details`, { what: 'the details page' });
    await waitForText(app, `Bucket Details: ${BUCKET}`);
    await waitForText(app, `arn:aws:s3:::${BUCKET}`);
    await app.waitFor(async () => !(await app.documentText()).includes('Loading...'), { what: 'the details to load' });
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 2, { what: 'two drawn charts' });
    const text = await app.documentText();
    assert.ok(text.includes('us-east-1'), 'the region card shows the bucket\'s region');
    assert.ok(text.includes('Current Average 1.5 MB'), 'the size chart\'s current average');
    const count = await app.driver.executeScript('return (12345).toLocaleString()');
    assert.ok(text.includes(`Current Average ${count}`), `the object chart's current average ${count}`);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('s3-bucket-details');
  });

  it('empties the bucket after OK and says so', async () => {
    await openService(app, 'S3');
    await app.waitFor(async () => (await path(app)) === '/s3' && listed(app), { what: 'the bucket list' });
    await answerConfirmation(app, () => chooseFromRowMenu(app, 'Empty'), 'Return');
    await waitForMessage(app, `Bucket ${BUCKET} emptied.`);
    const left = await s3().send(new ListObjectsV2Command({ Bucket: BUCKET }));
    assert.equal(left.KeyCount ?? (left.Contents ?? []).length, 0);
    await app.screenshot('s3-bucket-emptied');
  });

  it('keeps the bucket when the deletion is cancelled', async () => {
    const before = await banners(app);
    await answerConfirmation(app, () => chooseFromRowMenu(app, 'Delete'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await banners(app), before);
    assert.ok(await listed(app));
    const answer = await s3().send(new ListBucketsCommand({}));
    assert.ok(answer.Buckets.some((b) => b.Name === BUCKET));
  });

  it('deletes the bucket after OK, says so and lists it no more', async () => {
    await answerConfirmation(app, () => chooseFromRowMenu(app, 'Delete'), 'Return');
    await waitForMessage(app, `Bucket ${BUCKET} deleted.`);
    await app.waitFor(async () => !(await listed(app)), { what: 'the bucket to leave the list' });
    const answer = await s3().send(new ListBucketsCommand({}));
    assert.ok(!(answer.Buckets ?? []).some((b) => b.Name === BUCKET), 'the emulator no longer has the bucket');
    await app.screenshot('s3-bucket-deleted');
  });
});
