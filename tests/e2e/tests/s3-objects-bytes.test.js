// Bytes from the page to the program in the real executable: the contents of
// save_file and the body of an outgoing HTTP request travel as bytes (the page's
// typed arrays), over the web-process module's direct line and, in a copy of
// the program without the module, over the URI scheme; the array-of-numbers
// form still works. What reaches the disk and the S3 emulator is byte-identical.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { GetObjectCommand, S3Client } from '@aws-sdk/client-s3';
import { BINARY, launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedBucket, uniqueName } from '../harness/seed.js';

// The bytes the page makes: i*7 + (i >> 13), low byte.
const pattern = (size) => {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = (i * 7 + (i >>> 13)) & 0xff;
  return b;
};
const PATTERN_IN_PAGE = 'const pattern = (n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = (i * 7 + (i >>> 13)) & 255; return b; };';
const sha = (b) => crypto.createHash('sha256').update(b).digest('hex');

async function saveInPage(app, filePath, size) {
  return app.driver.executeAsyncScript(`
    const [path, size, done] = arguments;
    ${PATTERN_IN_PAGE}
    window.__SHELL__.invoke('save_file', { path, data: pattern(size) }).then((v) => done({ value: v }), (e) => done({ error: String(e) }));`,
  filePath, size);
}

// One PUT through plugin:http with a typed-array body, then the answer's status.
async function putInPage(app, url, size) {
  return app.driver.executeAsyncScript(`
    const [url, size, done] = arguments;
    ${PATTERN_IN_PAGE}
    const call = (c, a) => window.__SHELL__.invoke('plugin:http|' + c, a);
    (async () => {
      const clientConfig = { method: 'PUT', url, headers: [['content-type', 'application/octet-stream']], data: pattern(size) };
      const rid = await call('fetch', { clientConfig });
      const head = await call('fetch_send', { rid });
      for (;;) {
        const block = new Uint8Array(await call('fetch_read_body', { rid: head.rid }));
        if (block[block.length - 1] === 1) break;
      }
      return { status: head.status };
    })().then(done, (e) => done({ error: String(e) }));`, url, size);
}

const programs = [
  ['with the web-process module', () => BINARY],
  ['without it (the URI scheme)', (dir) => {
    const copy = path.join(dir, 'pellmoran-aws');
    fs.copyFileSync(BINARY, copy);
    fs.chmodSync(copy, 0o755);
    return copy;
  }],
];

for (const [way, binaryIn] of programs) {
  describe(`bytes from the page, ${way}`, () => {
    let app;
    let dir;
    let bucket;
    before(async () => {
      dir = fs.mkdtempSync(path.join(os.tmpdir(), 'bytes-'));
      bucket = uniqueName('e2e-bytes');
      await seedBucket(bucket);
      app = await launchProgram({ name: `bytes-${way.split(' ')[0]}`, binary: binaryIn(dir) });
      await app.waitFor(() => app.driver.executeScript('return !!window.__SHELL__'), { what: 'the page bridge' });
    });
    after(async () => {
      await app?.stop();
      if (dir) fs.rmSync(dir, { recursive: true, force: true });
    });

    it('save_file writes a typed array of 5 MiB and one of 3 bytes byte for byte', async () => {
      for (const size of [5 * 1024 * 1024 + 3, 3]) {
        const target = path.join(dir, `saved-${size}.bin`);
        assert.deepEqual(await saveInPage(app, target, size), { value: null });
        const written = fs.readFileSync(target);
        assert.equal(written.length, size);
        assert.equal(sha(written), sha(pattern(size)), `the ${size} bytes on disk`);
      }
    });

    it('save_file still takes the bytes as an array of numbers', async () => {
      const target = path.join(dir, 'numbers.bin');
      assert.deepEqual(await app.invoke('save_file', { path: target, data: [0, 1, 254, 255] }), { value: null });
      assert.deepEqual([...fs.readFileSync(target)], [0, 1, 254, 255]);
    });

    it('an HTTP request body of 3 MiB reaches the S3 emulator whole', async () => {
      const size = 3 * 1024 * 1024 + 1;
      const answer = await putInPage(app, `https://${bucket}.s3.us-east-1.amazonaws.com/put.bin`, size);
      assert.deepEqual(answer, { status: 200 });
      const got = await awsClient(S3Client).send(new GetObjectCommand({ Bucket: bucket, Key: 'put.bin' }));
      const bytes = Buffer.from(await got.Body.transformToByteArray());
      assert.equal(bytes.length, size);
      assert.equal(sha(bytes), sha(pattern(size)));
    });
  });
}
