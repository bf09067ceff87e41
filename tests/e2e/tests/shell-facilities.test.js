// The shell's facilities as the page uses them in the real program: outgoing
// HTTP through the environment's HTTPS proxy with the allow-list, and the
// native confirmation dialog that replaces window.confirm.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import { promisify } from 'node:util';
import { after, before, describe, it } from 'node:test';
import { launchProgram } from '../harness/program.js';
import { fakeAdmin, requireStack } from '../harness/stack.js';

// X tools never get to hang a test.
const run = (file, args) => promisify(execFile)(file, args, { timeout: 10000 });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One request through plugin:http, its body read block by block as bytes.
async function pageFetch(app, clientConfig) {
  return app.driver.executeAsyncScript(`
    const [clientConfig, done] = arguments;
    const call = (c, a) => window.__SHELL__.invoke('plugin:http|' + c, a);
    (async () => {
      const rid = await call('fetch', { clientConfig });
      const head = await call('fetch_send', { rid });
      const blocks = [];
      const kinds = new Set();
      for (let i = 0; i < 10000; i++) {
        const block = await call('fetch_read_body', { rid: head.rid });
        kinds.add(Object.prototype.toString.call(block));
        const bytes = new Uint8Array(block instanceof ArrayBuffer ? block : block.buffer);
        blocks.push(bytes.subarray(0, bytes.length - 1));
        if (bytes[bytes.length - 1] === 1) break;
      }
      const body = new TextDecoder().decode(new Uint8Array(blocks.flatMap((b) => Array.from(b))));
      return { status: head.status, headers: head.headers, url: head.url, body, kinds: [...kinds] };
    })().then(done, (e) => done({ error: String(e), errorType: typeof e }));`, clientConfig);
}

const logLines = () => fs.readFileSync(requireStack().proxyLog, 'utf8').split('\n').filter(Boolean);

describe('outgoing HTTP from the page', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    app = await launchProgram({ name: 'shell-http' });
  });
  after(async () => { await app?.stop(); });

  it('reaches an AWS endpoint through the HTTPS proxy, trusting the run\'s CA, and reads the body as bytes', async () => {
    const body = Array.from(Buffer.from('Action=GetCallerIdentity&Version=2011-06-15'));
    const answer = await pageFetch(app, {
      method: 'POST',
      url: 'https://sts.amazonaws.com/',
      headers: [['content-type', 'application/x-www-form-urlencoded; charset=utf-8']],
      data: body,
    });
    assert.equal(answer.error, undefined, answer.error);
    assert.equal(answer.status, 200);
    assert.match(answer.body, /<GetCallerIdentityResponse[^>]*><GetCallerIdentityResult><UserId>/);
    assert.ok(answer.headers.every(([name]) => name === name.toLowerCase()), 'header names are lower case');
    assert.deepEqual(answer.kinds, ['[object ArrayBuffer]']);
    assert.ok(logLines().some((l) => / POST sts\.amazonaws\.com \/ 200 moto GetCallerIdentity$/.test(l)));
  });

  const refused = [
    { url: 'http://sts.amazonaws.com/', why: 'plain http' },
    { url: 'https://example.com/', why: 'a host outside the allow-list' },
    { url: 'https://sts.amazonaws.com.evil.example/', why: 'a look-alike host' },
    { url: 'https://evilamazonaws.com/', why: 'a look-alike domain' },
  ];
  for (const c of refused) {
    it(`refuses ${c.why} with the scope text, and nothing reaches the proxy`, async () => {
      const before = logLines().length;
      const answer = await pageFetch(app, { method: 'GET', url: c.url });
      assert.deepEqual(answer, { error: `url not allowed on the configured scope: ${c.url}`, errorType: 'string' });
      await sleep(200);
      const host = new URL(c.url).hostname;
      assert.deepEqual(logLines().slice(before).filter((l) => l.includes(host)), []);
    });
  }

  it('rejects with the connection failure when the proxy serves no such endpoint', async (t) => {
    const answer = await pageFetch(app, { method: 'GET', url: 'https://nosuchservice.us-east-1.amazonaws.com/' });
    assert.equal(answer.errorType, 'string');
    assert.ok(answer.error.length > 0);
    t.diagnostic(`the page saw: ${answer.error}`);
    assert.ok(logLines().some((l) => / CONNECT nosuchservice\.us-east-1\.amazonaws\.com:443 {2}403 refused/.test(l)));
  });
});

describe('window.confirm', () => {
  let app;
  before(async () => { app = await launchProgram({ name: 'shell-confirm' }); });
  after(async () => { await app?.stop(); });

  // Starts window.confirm in the page; answers with the native dialog's keys.
  const visibleWindows = async () => {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(app.pid)]).catch(() => ({ stdout: '' }));
    return stdout.split(/\s+/).filter(Boolean);
  };

  async function confirmWith(key) {
    await app.windowId();
    const before = new Set(await visibleWindows());
    await app.driver.executeScript(`
      window.__confirmAnswer = 'pending';
      const r = window.confirm('Delete the e2e thing?');
      window.__confirmIsPromise = r instanceof Promise;
      Promise.resolve(r).then((v) => { window.__confirmAnswer = v; });`);
    const dialog = await app.waitFor(async () => (await visibleWindows()).find((id) => !before.has(id)), { what: 'the native dialog' });
    // No window manager under Xvfb: focus the dialog, then type into the focused window.
    await run('xdotool', ['windowfocus', '--sync', dialog]);
    await run('xdotool', ['key', key]);
    const answer = await app.waitFor(async () => {
      const v = await app.driver.executeScript('return window.__confirmAnswer');
      return v === 'pending' ? null : { v };
    }, { what: 'the confirm answer' });
    await app.waitFor(async () => !(await visibleWindows()).includes(dialog), { what: 'the dialog to close' });
    return { isPromise: await app.driver.executeScript('return window.__confirmIsPromise'), answer: answer.v };
  }

  it('shows a native dialog and resolves its promise with true on OK (Return)', async () => {
    assert.deepEqual(await confirmWith('Return'), { isPromise: true, answer: true });
  });

  it('resolves with false when the dialog is dismissed (Escape)', async () => {
    assert.deepEqual(await confirmWith('Escape'), { isPromise: true, answer: false });
  });
});
