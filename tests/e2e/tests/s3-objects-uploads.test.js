// Large uploads through the object browser against fauxqs (S3Client), the file
// chosen in GTK's own file chooser (the shell reads it): a 256 MiB file goes up
// in parts and reads back byte-identical; a cancel in the transfer panel
// midway leaves neither the object nor an open multipart upload; a single PUT
// whose body has gone out is finishing (no Cancel) and makes its object; the
// web view's file input (the way of a system without the chooser) still goes
// up in parts; an upload and a download at once show each its own bar; the
// panel's Cancel on a download leaves no file. fauxqs has no
// ListMultipartUploads; it refuses to delete a bucket while an upload in it is
// open, so an empty bucket that can be deleted holds no parts.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DeleteBucketCommand, GetObjectCommand, HeadObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { By } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { cancelChooser, chooseFile } from '../harness/chooser.js';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedBucket, seedLargeObject, uniqueName } from '../harness/seed.js';
import { proxyAdmin, requireStack } from '../harness/stack.js';
import { banners } from './console-pages.js';
import { chooseFromRowMenu, follow, toasts, useDownloadFolder } from './s3-pages.js';

const aws = {
  credentials: { e2e: { aws_access_key_id: 'AKIAE2EUPLOADS000001', aws_secret_access_key: 'e2eUploadsSecretNeverShown000000000000' } },
  config: { 'profile e2e': { region: 'us-east-1' } },
};

const MiB = 1024 * 1024;
const s3 = () => awsClient(S3Client);
const exists = (Bucket, Key) => s3().send(new HeadObjectCommand({ Bucket, Key })).then(() => true, (e) => (e.name === 'NotFound' ? false : Promise.reject(e)));

// A file of random bytes written in pieces; answers its SHA-256.
function writeRandomFile(file, size) {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'w');
  try {
    for (let at = 0; at < size; at += 8 * MiB) {
      const piece = crypto.randomBytes(Math.min(8 * MiB, size - at));
      hash.update(piece);
      fs.writeSync(fd, piece);
    }
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
}

async function objectDigest(Bucket, Key) {
  const got = await s3().send(new GetObjectCommand({ Bucket, Key }));
  const hash = crypto.createHash('sha256');
  let bytes = 0;
  for await (const chunk of got.Body) {
    hash.update(chunk);
    bytes += chunk.length;
  }
  return { bytes, digest: hash.digest('hex') };
}

// The part numbers the program sent for a key, from the proxy's log.
function partsSent(bucket, key) {
  return fs.readFileSync(requireStack().proxyLog, 'utf8').split('\n')
    .filter((line) => line.includes(` PUT ${bucket}.s3.`) && line.includes(`/${key}?`))
    .map((line) => /[?&]partNumber=(\d+)/.exec(line)?.[1])
    .filter(Boolean)
    .map(Number);
}

// The proxy's log lines of the program's requests to a bucket.
const requestsTo = (bucket) => fs.readFileSync(requireStack().proxyLog, 'utf8').split('\n').filter((line) => line.includes(` ${bucket}.s3.`));

// What the transfer panel shows: one entry per transfer.
const panel = (app) => app.driver.executeScript(`
  return [...document.querySelectorAll('[data-testid="transfers"] [data-transfer]')].map((el) => {
    const bar = el.querySelector('[role="progressbar"]');
    return { label: bar.getAttribute('aria-label'), percent: Number(bar.getAttribute('aria-valuenow')), text: el.textContent.replace(/\\s+/g, ' ').trim() };
  });`);

// Opens the bucket's object browser as a link of the page does, and waits for `shown` in its list.
async function openBucket(app, bucket, shown) {
  await follow(app, `/s3/bucket/${bucket}/objects`);
  await app.waitFor(async () => (await app.driver.executeScript('return location.pathname')) === `/s3/bucket/${bucket}/objects` &&
    (await app.driver.findElements(By.css('main input[type="file"]'))).length === 1 &&
    (await app.documentText()).includes(shown), { what: `the objects of ${bucket}` });
}

const clickUpload = async (app) => (await app.driver.findElement(By.xpath('//main//button[normalize-space()="Upload"]'))).click();
// The Upload button, then the file in the system's chooser.
const pick = (app, file) => chooseFile(app, () => clickUpload(app), file);
const uploadReady = (app) => app.driver.executeScript(
  'return [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Upload" && !b.disabled)');

describe('S3 uploads in parts', () => {
  let app;
  let downloads;
  before(async () => {
    app = await launchProgram({ name: 's3-uploads', aws });
    await waitForLanding(app);
    // A download folder: a download then goes through the transfer panel too.
    downloads = await useDownloadFolder(app);
  });
  after(async () => {
    await proxyAdmin.clear();
    await app?.stop();
  });

  it('uploads a 256 MiB file in parts through the system\'s file chooser, byte-identical', async () => {
    const bucket = uniqueName('e2e-uploads');
    await seedBucket(bucket, { 'keep.txt': 'kept\n' });
    const local = path.join(app.home, 'big video.bin');
    const digest = writeRandomFile(local, 256 * MiB);
    await openBucket(app, bucket, '📄 keep.txt');

    await pick(app, local);
    await app.waitFor(async () => (await app.documentText()).includes('📄 big video.bin'), { what: 'the uploaded file in the list', timeoutMs: 180000 });
    await app.waitFor(() => uploadReady(app), { what: 'the Upload button ready again' });
    assert.deepEqual(await panel(app), []);
    assert.deepEqual((await banners(app)).error, []);

    assert.deepEqual(await objectDigest(bucket, 'big video.bin'), { bytes: 256 * MiB, digest });
    // Thirty-two parts of 8 MiB, each sent once.
    assert.deepEqual([...new Set(partsSent(bucket, 'big%20video.bin'))].sort((a, b) => a - b), Array.from({ length: 32 }, (_, i) => i + 1));
  });

  it('cancels an upload midway from the transfer panel: no object, no open upload, no failure shown; screenshot', async () => {
    const bucket = uniqueName('e2e-upload-cancel');
    await seedBucket(bucket);
    const local = path.join(app.home, 'cancelled.bin');
    writeRandomFile(local, 512 * MiB);
    await openBucket(app, bucket, 'No results found.');
    // Every part is held a while on its way, so that the upload is surely under
    // way when Cancel is pressed. (A part's body is out once the proxy has it:
    // the next part goes meanwhile, up to 24 of the 64 before the first answer.)
    await proxyAdmin.fault({ kind: 'delay', ms: 3000, method: 'PUT', host: `${bucket}.s3.us-east-1.amazonaws.com` });

    await pick(app, local);
    await app.waitFor(async () => (await panel(app)).some((t) => t.percent > 0), { what: 'the first parts stored', timeoutMs: 60000 });
    const [shown] = await panel(app);
    assert.equal(shown.label, 'Uploading cancelled.bin');
    assert.ok(shown.percent > 0 && shown.percent < 100, `midway: ${shown.percent}%`);
    assert.match(shown.text, /cancelled\.bin Cancel \d+ MB of 512 MB \d+%/);
    await app.screenshot('s3-upload-transfer-panel');

    await app.driver.findElement(By.css('button[aria-label="Cancel upload of cancelled.bin"]')).click();
    await app.waitFor(async () => (await panel(app)).length === 0, { what: 'the upload to end', timeoutMs: 60000 });
    await app.waitFor(() => uploadReady(app), { what: 'the Upload button ready again' });
    await proxyAdmin.clear();
    assert.deepEqual((await banners(app)).error, []);
    assert.ok((await app.documentText()).includes('No results found.'));

    assert.equal(await exists(bucket, 'cancelled.bin'), false);
    // Refused while an upload in the bucket is open (its parts kept).
    await s3().send(new DeleteBucketCommand({ Bucket: bucket }));
    assert.ok(partsSent(bucket, 'cancelled.bin').length < 64, 'the cancel stopped the parts');
  });

  it('uploads nothing when the chooser is closed without a file', async () => {
    const bucket = uniqueName('e2e-upload-none');
    await seedBucket(bucket);
    await openBucket(app, bucket, 'No results found.');
    await cancelChooser(app, () => clickUpload(app));
    await app.waitFor(() => uploadReady(app), { what: 'the Upload button ready' });
    assert.deepEqual(await panel(app), []);
    assert.deepEqual((await banners(app)).error, []);
    assert.ok((await app.documentText()).includes('No results found.'));
    // (The one PUT is the seeding's, of the bucket itself.)
    assert.deepEqual(requestsTo(bucket).filter((line) => / PUT \S+ \/\S/.test(line)), []);
  });

  it('a single PUT whose body has gone out is finishing, with no Cancel, and makes its object', async () => {
    const bucket = uniqueName('e2e-upload-single');
    await seedBucket(bucket);
    const local = path.join(app.home, 'one piece.bin');
    const digest = writeRandomFile(local, 5 * MiB);
    await openBucket(app, bucket, 'No results found.');
    // S3's answer is held a while: the body is out, the object not yet made.
    await proxyAdmin.fault({ kind: 'delay', ms: 4000, method: 'PUT', host: `${bucket}.s3.us-east-1.amazonaws.com`, times: 1 });
    await pick(app, local);
    await app.waitFor(async () => (await panel(app)).some((t) => t.text.includes('Finishing')), { what: 'the upload finishing', timeoutMs: 30000 });
    const [shown] = await panel(app);
    assert.equal(shown.label, 'Uploading one piece.bin');
    assert.match(shown.text, /^↑ one piece\.bin Cancel (\S+ MB) of \1 Finishing…$/);
    const cancel = await app.driver.findElement(By.css('button[aria-label="Cancel upload of one piece.bin"]'));
    assert.equal(await cancel.isEnabled(), false);
    await app.waitFor(async () => (await app.documentText()).includes('📄 one piece.bin'), { what: 'the uploaded file in the list', timeoutMs: 60000 });
    await proxyAdmin.clear();
    assert.deepEqual(await panel(app), []);
    assert.deepEqual((await banners(app)).error, []);
    assert.deepEqual(await objectDigest(bucket, 'one piece.bin'), { bytes: 5 * MiB, digest });
  });

  it('uploads in parts from the web view\'s file input too (a system without the shell\'s chooser), byte-identical', async () => {
    const bucket = uniqueName('e2e-upload-input');
    await seedBucket(bucket);
    const local = path.join(app.home, 'from the input.bin');
    const digest = writeRandomFile(local, 20 * MiB + 5);
    await openBucket(app, bucket, 'No results found.');
    // WebDriver answers the web view's own file input, which the page reads part by part.
    await (await app.driver.findElement(By.css('main input[type="file"]'))).sendKeys(local);
    await app.waitFor(async () => (await app.documentText()).includes('📄 from the input.bin'), { what: 'the uploaded file in the list', timeoutMs: 120000 });
    await app.waitFor(() => uploadReady(app), { what: 'the Upload button ready again' });
    assert.deepEqual((await banners(app)).error, []);
    assert.deepEqual(await objectDigest(bucket, 'from the input.bin'), { bytes: 20 * MiB + 5, digest });
    assert.deepEqual([...new Set(partsSent(bucket, 'from%20the%20input.bin'))].sort((a, b) => a - b), [1, 2, 3]);
  });

  it('shows an upload and a download at once, each with its own bar; screenshot', async () => {
    const bucket = uniqueName('e2e-two-transfers');
    const report = crypto.randomBytes(MiB);
    await seedBucket(bucket, { 'report.bin': report });
    const local = path.join(app.home, 'two.bin');
    const digest = writeRandomFile(local, 64 * MiB);
    await openBucket(app, bucket, '📄 report.bin');
    // Both are held a while on their way, so that both are under way at once.
    await proxyAdmin.fault({ kind: 'delay', ms: 1500, method: 'PUT', host: `${bucket}.s3.us-east-1.amazonaws.com` });
    await proxyAdmin.fault({ kind: 'delay', ms: 4000, method: 'GET', host: `${bucket}.s3.us-east-1.amazonaws.com`, times: 1 });

    await pick(app, local);
    await chooseFromRowMenu(app, '📄 report.bin', 'Download');
    await app.waitFor(async () => (await panel(app)).length === 2, { what: 'both transfers in the panel', timeoutMs: 30000 });
    assert.deepEqual((await panel(app)).map((t) => t.label), ['Uploading two.bin', 'Downloading report.bin']);
    await app.screenshot('s3-transfer-panel-upload-and-download');

    await app.waitFor(async () => (await panel(app)).length === 0, { what: 'both transfers to end', timeoutMs: 120000 });
    await proxyAdmin.clear();
    await app.waitFor(async () => (await app.documentText()).includes('📄 two.bin'), { what: 'the uploaded file in the list', timeoutMs: 60000 });
    assert.deepEqual((await banners(app)).error, []);
    assert.equal(crypto.createHash('sha256').update(fs.readFileSync(path.join(downloads, 'report.bin'))).digest('hex'),
      crypto.createHash('sha256').update(report).digest('hex'));
    assert.deepEqual(await objectDigest(bucket, 'two.bin'), { bytes: 64 * MiB, digest });
  });
});

describe('the transfer panel\'s Cancel on a download', () => {
  let app;
  let downloads;
  before(async () => {
    app = await launchProgram({ name: 's3-download-cancel', aws });
    await waitForLanding(app);
    downloads = await useDownloadFolder(app);
  });
  after(async () => {
    await proxyAdmin.clear();
    await app?.stop();
  });

  it('stops a download into the download folder: a toast says so, no failure shows, and no file is left under any name', async () => {
    const bucket = uniqueName('e2e-download-cancel');
    await seedBucket(bucket);
    await seedLargeObject(bucket, 'held.bin', 24 * MiB, (at, n) => crypto.randomBytes(n));
    await openBucket(app, bucket, '📄 held.bin');
    // The object's GET is held on its way: the download is surely under way when Cancel is pressed.
    await proxyAdmin.fault({ kind: 'delay', ms: 60000, method: 'GET', host: `${bucket}.s3.us-east-1.amazonaws.com`, times: 1 });
    await chooseFromRowMenu(app, '📄 held.bin', 'Download');
    await app.waitFor(async () => (await panel(app)).length === 1, { what: 'the download in the panel', timeoutMs: 30000 });
    assert.equal((await panel(app))[0].label, 'Downloading held.bin');
    await app.driver.findElement(By.css('button[aria-label="Cancel download of held.bin"]')).click();
    await app.waitFor(async () => (await toasts(app)).includes('Download of held.bin cancelled'), { what: 'the toast of the cancel', timeoutMs: 30000 });
    await app.waitFor(async () => (await panel(app)).length === 0, { what: 'the download to leave the panel' });
    await proxyAdmin.clear();
    assert.deepEqual((await toasts(app)).filter((t) => t.startsWith('Download failed')), []);
    assert.deepEqual((await banners(app)).error, []);
    // Nothing in the folder, not even a hidden file of the transfer.
    assert.deepEqual(fs.readdirSync(downloads), []);
  });
});
