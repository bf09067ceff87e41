// S3 downloads against fauxqs as a person meets them: a HOME without a
// Downloads folder and a key whose name would hide or break; keys with "." and
// ".." pieces (and the plain key one of them could be taken for) downloaded and
// deleted from their rows, and opened, previewed, downloaded and deleted from
// their pages, as exactly themselves; a 256 MiB object written byte-identical
// by the shell straight into its file, numbered the second time, and a cancel
// midway that leaves nothing; two downloads of one name at once that end in two
// files.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { DeleteObjectCommand, GetObjectCommand, HeadObjectCommand, PutObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { By } from 'selenium-webdriver';
import { waitForLanding } from '../harness/landing.js';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedBucket, seedLargeObject, uniqueName } from '../harness/seed.js';
import { answerConfirmation, banners, clickWhenThere, path as pathOf } from './console-pages.js';
import { chooseFromRowMenu, clickName, follow, names, objectPageHref, openObjectPage, previewText, waitForObjectPage, waitForRows } from './s3-pages.js';

const aws = {
  credentials: { e2e: { aws_access_key_id: 'AKIAE2EDOWNLOADS0001', aws_secret_access_key: 'e2eDownloadsSecretNeverShown0000000000' } },
  config: { 'profile e2e': { region: 'us-east-1' } },
};

const BIG = 256 * 1024 * 1024;
// The big object's bytes: i*7 + (i >> 13), low byte.
function patternAt(at, n) {
  const b = Buffer.allocUnsafe(n);
  for (let i = 0; i < n; i++) b[i] = ((at + i) * 7 + ((at + i) >>> 13)) & 0xff;
  return b;
}
const digestOfFile = (file) => {
  const hash = crypto.createHash('sha256');
  const fd = fs.openSync(file, 'r');
  try {
    const piece = Buffer.allocUnsafe(8 << 20);
    for (let n; (n = fs.readSync(fd, piece, 0, piece.length, null)) > 0;) hash.update(piece.subarray(0, n));
  } finally {
    fs.closeSync(fd);
  }
  return hash.digest('hex');
};

// The keys of one bucket that a URL parser or a path would take for others: each
// with the rows of the folder it shows in and the name its download gets.
const DOTS = [
  { key: 'a/../b.txt', body: 'the one under a/..\n', prefix: 'a/../', rows: ['📄 b.txt'], row: '📄 b.txt', file: 'b.txt' },
  { key: 'x/./y.txt', body: 'the one in x/.\n', prefix: 'x/./', rows: ['📄 y.txt'], row: '📄 y.txt', file: 'y.txt' },
  { key: 'b.txt', body: 'the top-level one\n', prefix: '', rows: ['📁 a/', '📁 dir/', '📁 x/', '📄 b.txt'], row: '📄 b.txt', file: 'b.txt' },
  { key: 'dir/.', body: 'the one named dir/.\n', prefix: 'dir/', rows: ['📄 .', '📄 ..'], row: '📄 .', file: 'download' },
  { key: 'dir/..', body: 'the one named dir/..\n', prefix: 'dir/', rows: ['📄 .', '📄 ..'], row: '📄 ..', file: 'download' },
];
// Beside them, and never acted on.
const PLAIN = { 'x/y.txt': 'the plain x/y.txt\n' };
const TOP = DOTS.find((t) => t.prefix === '').rows;

// The n-th name the shell tries when a name is taken: "b (1).txt", "download (1)".
const numbered = (name, n) => {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? `${name.slice(0, dot)} (${n})${name.slice(dot)}` : `${name} (${n})`;
};

const s3 = () => awsClient(S3Client);
const exists = (Bucket, Key) => s3().send(new HeadObjectCommand({ Bucket, Key })).then(() => true, (e) => (e.name === 'NotFound' ? false : Promise.reject(e)));
const text = async (Bucket, Key) => (await (await s3().send(new GetObjectCommand({ Bucket, Key }))).Body.transformToString());
// Toasts are told apart by their element, not their text: two downloads may say the same.
const TOASTS = '[data-testid="toasts"] [role="status"]';
const markToasts = (app) => app.driver.executeScript(`for (const t of document.querySelectorAll('${TOASTS}')) t.dataset.seen = '1';`);
const newToasts = (app) => app.driver.executeScript(
  `return [...document.querySelectorAll('${TOASTS}')].filter((t) => !t.dataset.seen).map((t) => t.querySelector('.break-words').textContent.trim())`);
// The new toasts' texts, marked as seen in the same step.
const takeNewToasts = (app) => app.driver.executeScript(
  `return [...document.querySelectorAll('${TOASTS}')].filter((t) => !t.dataset.seen).map((t) => ((t.dataset.seen = '1'), t.querySelector('.break-words').textContent.trim()))`);
const shown = (toast) => /^Downloaded (.*)\. Click to open folder\.$/s.exec(toast)?.[1] ?? null;

// Clicks the page's Download and answers the name its new success toast gives.
async function downloadHere(app, { timeoutMs = 30000 } = {}) {
  await markToasts(app);
  await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download" and not(@disabled)]'));
  return waitForDownloadToast(app, timeoutMs);
}

// The name the first toast after markToasts gives; a failure's toast fails the test.
async function waitForDownloadToast(app, timeoutMs = 30000) {
  const toast = await app.waitFor(async () => (await newToasts(app)).find((t) => t.startsWith('Downloaded ') || t.startsWith('Download failed')),
    { what: 'the download\'s toast', timeoutMs });
  assert.ok(toast.startsWith('Downloaded '), toast);
  return shown(toast);
}

describe('S3 downloads', () => {
  let app;
  let dots;
  let files;
  let downloads;
  let expected;
  // The files the downloads of the dot keys left in the folder, and their texts.
  const saved = new Map();

  before(async () => {
    dots = uniqueName('e2e-dots');
    await seedBucket(dots, { ...Object.fromEntries(DOTS.map((t) => [t.key, t.body])), ...PLAIN });
    files = uniqueName('e2e-downloads');
    await seedBucket(files, { 'cfg/.evil\nname.txt': 'hidden and broken\n', 'small/data.bin': 'the small one\n' });
    const hash = crypto.createHash('sha256');
    await seedLargeObject(files, 'big/data.bin', BIG, (at, n) => {
      const part = patternAt(at, n);
      hash.update(part);
      return part;
    });
    expected = hash.digest('hex');
    // The settings as a new user has them: the folder is HOME/Downloads, which does not exist yet.
    app = await launchProgram({ name: 's3-downloads', aws });
    await waitForLanding(app);
    downloads = path.join(app.home, 'Downloads');
    await app.driver.manage().setTimeouts({ script: 120000 });
  });
  after(async () => {
    await app?.stop();
    // The emulator serves the whole suite: it need not keep 256 MiB.
    if (files) await s3().send(new DeleteObjectCommand({ Bucket: files, Key: 'big/data.bin' })).catch(() => undefined);
  });

  const emptyDownloads = () => { for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f), { recursive: true }); };

  // A folder loaded anew, also when it is the one shown (whose list would not
  // see the key put back): the bucket list in between.
  async function afresh(href) {
    await follow(app, '/s3');
    await app.waitFor(async () => (await pathOf(app)) === '/s3', { what: 'the bucket list' });
    await follow(app, href);
  }

  // A dot key's download, named by its toast: the key's own name, or the next
  // free one when an earlier download took it; the text is the key's, and every
  // file an earlier download wrote is still there with its own text.
  function downloaded(name, target) {
    let free = target.file;
    for (let n = 1; saved.has(free); n++) free = numbered(target.file, n);
    assert.equal(name, free, target.key);
    saved.set(name, target.body);
    assert.deepEqual(fs.readdirSync(downloads).sort(), [...saved.keys()].sort());
    for (const [file, body] of saved) assert.equal(fs.readFileSync(path.join(downloads, file), 'utf8'), body, file);
  }

  it('into a HOME without a Downloads folder: the folder is made, and a key with a leading dot and a line break lands under a safe name', async () => {
    assert.equal(fs.existsSync(downloads), false);
    await openObjectPage(app, files, 'cfg/.evil\nname.txt');
    assert.equal(await downloadHere(app), '_evil_name.txt');
    assert.deepEqual(fs.readdirSync(downloads), ['_evil_name.txt']);
    assert.equal(fs.readFileSync(path.join(downloads, '_evil_name.txt'), 'utf8'), 'hidden and broken\n');
    emptyDownloads();
  });

  // Each key of the table, once from its row in its folder (Download, Delete)
  // and once from its page (opened from that row through the folders, previewed,
  // downloaded, deleted): exactly that key is read and deleted, every other key
  // keeps its text, and then the key is put back for the next way.
  for (const target of DOTS) {
    const others = () => [...DOTS.filter((t) => t !== target).map((t) => [t.key, t.body]), ...Object.entries(PLAIN)];
    const folderHref = () => `/s3/bucket/${dots}/objects${target.prefix === '' ? '' : `?prefix=${encodeURIComponent(target.prefix)}`}`;
    const rowsLeft = () => target.rows.filter((r) => r !== target.row);

    // The folder without the key: its other rows, or the empty table's line.
    async function waitForFolderWithout(what) {
      if (rowsLeft().length > 0) await waitForRows(app, rowsLeft(), what);
      else await app.waitFor(async () => (await app.documentText()).includes('No results found.'), { what });
    }

    // The key is gone and no other one; then it is put back.
    async function onlyItDeleted() {
      assert.equal(await exists(dots, target.key), false, target.key);
      for (const [key, body] of others()) assert.equal(await text(dots, key), body, key);
      assert.deepEqual((await banners(app)).error, []);
      await s3().send(new PutObjectCommand({ Bucket: dots, Key: target.key, Body: target.body }));
    }

    const where = target.prefix === '' ? 'at the top level' : `in the folder "${target.prefix}"`;

    it(`${target.key}: downloaded and deleted from its row ${where} as itself`, async () => {
      await afresh(folderHref());
      await waitForRows(app, target.rows, `the rows ${where}`);

      await markToasts(app);
      await chooseFromRowMenu(app, target.row, 'Download');
      downloaded(await waitForDownloadToast(app), target);

      await answerConfirmation(app, () => chooseFromRowMenu(app, target.row, 'Delete'), 'Return');
      await waitForFolderWithout(`the rows ${where} without ${target.key}`);
      await onlyItDeleted();
    });

    it(`${target.key}: opened through its folders, previewed, downloaded and deleted from its page as itself`, async () => {
      await afresh(`/s3/bucket/${dots}/objects`);
      await waitForRows(app, TOP, 'the top level');
      for (const folder of target.prefix.match(/[^/]*\//g) ?? []) {
        await app.waitFor(async () => (await names(app)).includes(`📁 ${folder}`), { what: `the folder ${folder}` });
        await clickName(app, `📁 ${folder}`);
      }
      await waitForRows(app, target.rows, `the rows ${where}`);
      await clickName(app, target.row);
      await waitForObjectPage(app, target.key);
      assert.equal(await app.driver.executeScript('return location.pathname + location.search'), objectPageHref(dots, target.key));
      assert.equal(await previewText(app), target.body);
      assert.ok((await app.documentText()).includes(`s3://${dots}/${target.key}`));
      await app.screenshot(`s3-dots-page-${target.key.split('/').map((p) => ({ '.': 'dot', '..': 'dotdot' })[p] ?? p).join('-')}`);

      downloaded(await downloadHere(app), target);

      await answerConfirmation(app, () => clickWhenThere(app, By.xpath('//main//button[normalize-space()="Delete"]')), 'Return');
      await app.waitFor(async () => JSON.stringify(await app.driver.executeScript('return [location.pathname, new URLSearchParams(location.search).get("prefix") ?? ""]'))
        === JSON.stringify([`/s3/bucket/${dots}/objects`, target.prefix]), { what: `the folder of ${target.key}` });
      await waitForFolderWithout(`the rows ${where} without ${target.key}`);
      await onlyItDeleted();
    });
  }

  it('the keys with dot pieces leave their downloads side by side, each under its own name', () => {
    assert.deepEqual(fs.readdirSync(downloads).sort(), [...saved.keys()].sort());
    emptyDownloads();
    saved.clear();
  });

  it('a 256 MiB object is written byte-identical, then as "data (1).bin" the second time', async () => {
    await openObjectPage(app, files, 'big/data.bin');
    assert.equal(await downloadHere(app, { timeoutMs: 120000 }), 'data.bin');
    assert.equal(await downloadHere(app, { timeoutMs: 120000 }), 'data (1).bin');
    assert.deepEqual(fs.readdirSync(downloads).sort(), ['data (1).bin', 'data.bin']);
    for (const name of ['data.bin', 'data (1).bin']) {
      assert.equal(fs.statSync(path.join(downloads, name)).size, BIG, name);
      assert.equal(digestOfFile(path.join(downloads, name)), expected, name);
    }
    emptyDownloads();
  });

  it('a download cancelled midway leaves no file under any name', async () => {
    // The object's signed address, as the page makes it; the shell's download of
    // it is cancelled once some of its bytes are on disk.
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Generate Presigned URL"]'));
    const outcome = await app.driver.executeAsyncScript(`
      const [folder, done] = arguments;
      const shell = window.__SHELL__;
      const wait = async () => {
        for (;;) {
          const link = [...document.querySelectorAll('main button[title="Copy to clipboard"]')]
            .map((b) => b.textContent.replace(/📋$/, '').trim()).find((t) => t.startsWith('https://'));
          if (link) return link;
          await new Promise((r) => setTimeout(r, 50));
        }
      };
      (async () => {
        const url = await wait();
        const rid = await shell.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url, headers: [], data: null,
          saveTo: { folder, name: 'cancelled.bin', conflict: 'rename' } } });
        let atCancel = null;
        const stop = shell.listen('download_progress', (p) => {
          if (p.rid !== rid || atCancel !== null || p.bytes === 0) return;
          atCancel = p;
          shell.invoke('plugin:http|fetch_cancel', { rid });
        });
        try {
          const head = await shell.invoke('plugin:http|fetch_send', { rid });
          return { finished: head.file?.bytes ?? null };
        } catch (e) {
          return { error: String(e), atCancel };
        } finally {
          stop();
        }
      })().then(done, (e) => done({ failed: String(e) }));`, downloads);
    assert.equal(outcome.error, 'request cancelled', JSON.stringify(outcome));
    assert.ok(outcome.atCancel.bytes > 0 && outcome.atCancel.bytes < BIG, JSON.stringify(outcome.atCancel));
    assert.equal(outcome.atCancel.total, BIG);
    assert.deepEqual(fs.readdirSync(downloads), []);
  });

  it('two downloads of one name started together end in two files, each named by its own toast', async () => {
    await openObjectPage(app, files, 'big/data.bin');
    await markToasts(app);
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download" and not(@disabled)]'));
    // The small one of the same name, while the big one is being written (which
    // of the two ends first, and so takes the plain name, is the machine's).
    await openObjectPage(app, files, 'small/data.bin');
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Download" and not(@disabled)]'));
    // Each toast is taken as it comes: the first may be gone before the second comes.
    const news = [];
    await app.waitFor(async () => {
      news.push(...(await takeNewToasts(app)));
      return news.length >= 2;
    }, { what: 'both toasts', timeoutMs: 120000 });
    const named = news.map(shown);
    assert.deepEqual([...named].sort(), ['data (1).bin', 'data.bin'], JSON.stringify(news));
    assert.deepEqual(fs.readdirSync(downloads).sort(), ['data (1).bin', 'data.bin']);
    const small = named.find((n) => fs.statSync(path.join(downloads, n)).size < BIG);
    const big = named.find((n) => n !== small);
    assert.equal(fs.readFileSync(path.join(downloads, small), 'utf8'), 'the small one\n');
    assert.equal(digestOfFile(path.join(downloads, big)), expected);
    emptyDownloads();
  });
});
