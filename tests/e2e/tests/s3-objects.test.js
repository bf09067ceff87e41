// The S3 object browser and object page against fauxqs, as a person uses them:
// into folders and back by the breadcrumbs, a file uploaded through the system's
// file chooser, a new folder, previews of a text, a binary and a large object,
// the same object downloaded twice with "rename", the pre-signed link fetched
// from outside the program, and deletions with the native confirmation.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { GetObjectCommand, HeadObjectCommand, ListObjectsV2Command, S3Client } from '@aws-sdk/client-s3';
import { HttpsProxyAgent } from 'https-proxy-agent';
import { By } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { chooseFile } from '../harness/chooser.js';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedBucket, uniqueName } from '../harness/seed.js';
import { requireStack } from '../harness/stack.js';
import { answerConfirmation, banners, clickWhenThere, openService, path as pathOf, tableRows, waitForText } from './console-pages.js';
import { chooseFromRowMenu, clickName, openObjectPage, previewText, toasts, useDownloadFolder, waitForRows } from './s3-pages.js';

// No "default" profile: the page signs in with this one by itself.
const aws = {
  credentials: { e2e: { aws_access_key_id: 'AKIAE2EOBJECTS000001', aws_secret_access_key: 'e2eObjectsSecretNeverShown000000000000' } },
  config: { 'profile e2e': { region: 'us-east-1' } },
};

const README = '# Release notes\n\n- **Fast** uploads\n- `code` & <tags> stay text\n';
const BINARY = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 1, 2, 255]);
const BIG = Buffer.from(Array.from({ length: 3000 }, (_, i) => `${String(i).padStart(5, '0')} the quick brown fox jumps over the lazy dog\n`).join(''));
const REPORT = 'region,total\neu-west-1,12\nus-east-1,30\n';

const s3 = () => awsClient(S3Client);
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');
const objectBytes = async (Bucket, Key) => Buffer.from(await (await s3().send(new GetObjectCommand({ Bucket, Key }))).Body.transformToByteArray());
const exists = (Bucket, Key) => s3().send(new HeadObjectCommand({ Bucket, Key })).then(() => true, (e) => (e.name === 'NotFound' ? false : Promise.reject(e)));
const crumbs = (app) => app.driver.executeScript('return [...document.querySelectorAll(\'nav[aria-label="Breadcrumbs"] a\')].map((a) => a.textContent.trim())');
const search = (app) => app.driver.executeScript('return location.search');

// A GET through the run's proxy, trusting its CA, as any other program would fetch the link.
function fetchOutside(url) {
  const s = requireStack();
  const agent = new HttpsProxyAgent(s.proxyUrl, { ca: fs.readFileSync(s.caCert) });
  return new Promise((resolve, reject) => {
    https.get(url, { agent, ca: fs.readFileSync(s.caCert) }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

describe('S3 objects', () => {
  let app;
  let bucket;
  let downloads;

  before(async () => {
    bucket = uniqueName('e2e-objects');
    await seedBucket(bucket, {
      'docs/readme.md': README,
      'docs/guide/intro.txt': 'Start here.\n',
      'data/2024/report.csv': REPORT,
      'photo.bin': BINARY,
      'logs/big.txt': BIG,
      'empty-folder/': new Uint8Array(0),
      'old.txt': 'to be deleted\n',
    });
    app = await launchProgram({ name: 's3-objects', aws });
    await waitForLanding(app);
    downloads = await useDownloadFolder(app, 'rename');
  });
  after(async () => { await app?.stop(); });

  it('opens a bucket from the bucket list on its top level: folders first, then files; screenshot', async () => {
    await openService(app, 'S3');
    await clickWhenThere(app, By.xpath(`//main//tbody//button[normalize-space()="🪣 ${bucket}"]`));
    await app.waitFor(async () => (await pathOf(app)) === `/s3/bucket/${bucket}/objects`, { what: 'the object browser' });
    await waitForRows(app, ['📁 data/', '📁 docs/', '📁 empty-folder/', '📁 logs/', '📄 old.txt', '📄 photo.bin'], 'the top level');
    const rows = await tableRows(app);
    assert.deepEqual(rows.find((r) => r[0] === '📄 photo.bin').slice(1, 2), ['20 B']);
    assert.deepEqual(rows.find((r) => r[0] === '📁 docs/').slice(1, 3), ['-', '-']);
    assert.deepEqual(await crumbs(app), ['S3', bucket]);
    await app.screenshot('s3-object-browser');
  });

  it('goes into a folder and a folder in it, and back by the breadcrumbs', async () => {
    await clickName(app, '📁 docs/');
    await waitForRows(app, ['📁 guide/', '📄 readme.md'], 'the docs folder');
    assert.equal(await search(app), '?prefix=docs%2F');
    await clickName(app, '📁 guide/');
    await waitForRows(app, ['📄 intro.txt'], 'the guide folder');
    assert.deepEqual(await crumbs(app), ['S3', bucket, 'docs', 'guide']);
    await app.screenshot('s3-object-browser-folder');

    await clickWhenThere(app, By.xpath('//nav[@aria-label="Breadcrumbs"]/a[normalize-space()="docs"]'));
    await waitForRows(app, ['📁 guide/', '📄 readme.md'], 'the docs folder again');
    assert.deepEqual(await crumbs(app), ['S3', bucket, 'docs']);
    await clickWhenThere(app, By.xpath(`//nav[@aria-label="Breadcrumbs"]/a[normalize-space()="${bucket}"]`));
    await waitForRows(app, ['📁 data/', '📁 docs/', '📁 empty-folder/', '📁 logs/', '📄 old.txt', '📄 photo.bin'], 'the top level again');
    assert.equal(await search(app), '');
  });

  it('uploads a file chosen in the system\'s file chooser into the folder shown, byte for byte, typed by its name', async () => {
    await clickName(app, '📁 docs/');
    await waitForRows(app, ['📁 guide/', '📄 readme.md'], 'the docs folder');
    const upload = crypto.randomBytes(300 * 1024);
    upload[0] = 0;
    upload[1] = 255;
    const local = path.join(app.home, 'chart.png');
    fs.writeFileSync(local, upload);
    // The Upload button opens GTK's file chooser; the shell reads the chosen file itself.
    await chooseFile(app, () => app.driver.findElement(By.xpath('//main//button[normalize-space()="Upload"]')).click(), local);
    await waitForRows(app, ['📁 guide/', '📄 chart.png', '📄 readme.md'], 'the uploaded file in the list');
    const got = await s3().send(new GetObjectCommand({ Bucket: bucket, Key: 'docs/chart.png' }));
    assert.equal(got.ContentType, 'image/png');
    assert.equal(sha(Buffer.from(await got.Body.transformToByteArray())), sha(upload));
    assert.deepEqual((await banners(app)).error, []);
  });

  it('creates a new folder in the folder shown', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="New Folder"]'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"]'));
    await dialog.findElement(By.xpath('.//label[contains(normalize-space(), "Folder Name")]//input')).sendKeys('made here');
    await app.screenshot('s3-new-folder-dialog');
    await dialog.findElement(By.xpath('.//button[normalize-space()="Create Folder"]')).click();
    await waitForRows(app, ['📁 guide/', '📁 made here/', '📄 chart.png', '📄 readme.md'], 'the new folder in the list');
    assert.equal(await exists(bucket, 'docs/made here/'), true);
  });

  it('previews a text object highlighted, with its markup shown as text; screenshot', async () => {
    await clickName(app, '📄 readme.md');
    await app.waitFor(async () => (await pathOf(app)) === `/s3/bucket/${bucket}/objects/detail/docs/readme.md`, { what: 'the object page' });
    await app.waitFor(async () => (await previewText(app)) === README, { what: 'the preview of readme.md', timeoutMs: 60000 });
    const html = await app.driver.executeScript('return document.querySelector(\'[data-testid="object-preview"]\').innerHTML');
    assert.match(html, /class="hljs-section"/, 'markdown is highlighted');
    assert.ok(!html.includes('<tags>'), 'the object\'s markup is escaped');
    assert.equal(await app.driver.executeScript('return document.querySelector(\'[data-testid="object-preview"] tags\')'), null);
    const text = await app.documentText();
    assert.ok(text.includes(`s3://${bucket}/docs/readme.md`));
    assert.ok(text.includes(`arn:aws:s3:::${bucket}/docs/readme.md`));
    assert.ok(!text.includes('Showing first 100KB'));
    assert.deepEqual(await crumbs(app), ['S3', bucket, 'docs', 'readme.md']);
    await app.screenshot('s3-object-page');
    // A reload of the page (its address ends in the object's name) shows it again.
    await app.driver.navigate().refresh();
    await app.waitFor(async () => (await previewText(app)) === README, { what: 'the preview after a reload', timeoutMs: 60000 });
    assert.equal(await pathOf(app), `/s3/bucket/${bucket}/objects/detail/docs/readme.md`);
  });

  it('downloads the same object twice with "rename": "readme.md", then "readme (1).md", byte-identical', async () => {
    const shown = [];
    for (let i = 0; i < 2; i++) {
      await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download"]'));
      const toast = await app.waitFor(async () => (await toasts(app)).find((t) => t.startsWith('Downloaded ') && !shown.some((n) => t === `Downloaded ${n}. Click to open folder.`)),
        { what: `the toast of download ${i + 1}` });
      shown.push(/^Downloaded (.*?)\. Click to open folder\.$/.exec(toast)?.[1] ?? toast);
    }
    assert.deepEqual(shown, ['readme.md', 'readme (1).md']);
    assert.deepEqual(fs.readdirSync(downloads).sort(), ['readme (1).md', 'readme.md']);
    for (const name of shown) assert.equal(fs.readFileSync(path.join(downloads, name), 'utf8'), README, name);
  });

  it('makes a pre-signed link that gives the object\'s bytes to anyone', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Generate Presigned URL"]'));
    const url = await app.waitFor(() => app.driver.executeScript(
      'return [...document.querySelectorAll("main button[title=\\"Copy to clipboard\\"]")].map((b) => b.textContent.trim().replace(/📋$/, "").trim()).find((t) => t.startsWith("https://")) ?? null'),
    { what: 'the pre-signed link' });
    const link = new URL(url);
    assert.equal(link.searchParams.get('X-Amz-Expires'), '3600');
    assert.equal(link.host, `${bucket}.s3.us-east-1.amazonaws.com`);
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Regenerate URL"]'));
    const answer = await fetchOutside(url);
    assert.equal(answer.status, 200);
    assert.equal(answer.body.toString('utf8'), README);
  });

  it('shows a binary object as such, and one over 100 KB as its first 100 KB', async () => {
    await openObjectPage(app, bucket, 'photo.bin');
    await waitForText(app, 'Binary content cannot be previewed.');
    assert.equal(await previewText(app), null);
    await app.screenshot('s3-object-page-binary');

    await openObjectPage(app, bucket, 'logs/big.txt');
    await waitForText(app, 'Showing first 100KB');
    const text = await previewText(app);
    assert.equal(text.length, 102401);
    assert.equal(text, BIG.subarray(0, 102401).toString('utf8'));
    assert.ok(!(await app.documentText()).includes('Binary content cannot be previewed.'));
    await app.screenshot('s3-object-page-large');

    // A file whose extension names no language: the highlighter finds one itself.
    await openObjectPage(app, bucket, 'data/2024/report.csv');
    assert.equal(await previewText(app), REPORT);
  });

  it('deletes an object from its page after OK and returns to its folder', async () => {
    await answerConfirmation(app, () => clickWhenThere(app, By.xpath('//main//button[normalize-space()="Delete"]')), 'Return');
    await app.waitFor(async () => (await pathOf(app)) === `/s3/bucket/${bucket}/objects` && (await search(app)) === '?prefix=data%2F2024%2F',
      { what: 'the folder of the deleted object' });
    await app.waitFor(async () => (await tableRows(app)).length === 1 && (await app.documentText()).includes('No results found.'), { what: 'the emptied folder' });
    assert.equal(await exists(bucket, 'data/2024/report.csv'), false);
  });

  it('deletes a file and a folder marker from the browser after OK; Cancel keeps them', async () => {
    await clickWhenThere(app, By.xpath(`//nav[@aria-label="Breadcrumbs"]/a[normalize-space()="${bucket}"]`));
    await waitForRows(app, ['📁 docs/', '📁 empty-folder/', '📁 logs/', '📄 old.txt', '📄 photo.bin'], 'the top level');

    await answerConfirmation(app, () => chooseFromRowMenu(app, '📄 old.txt', 'Delete'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await exists(bucket, 'old.txt'), true);

    await answerConfirmation(app, () => chooseFromRowMenu(app, '📄 old.txt', 'Delete'), 'Return');
    await waitForRows(app, ['📁 docs/', '📁 empty-folder/', '📁 logs/', '📄 photo.bin'], 'the list without old.txt');
    assert.equal(await exists(bucket, 'old.txt'), false);

    await answerConfirmation(app, () => chooseFromRowMenu(app, '📁 empty-folder/', 'Delete'), 'Return');
    await waitForRows(app, ['📁 docs/', '📁 logs/', '📄 photo.bin'], 'the list without the empty folder');
    const left = await s3().send(new ListObjectsV2Command({ Bucket: bucket, Prefix: 'empty-folder/' }));
    assert.equal((left.Contents ?? []).length, 0);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('s3-object-browser-after-deletes');
  });
});
