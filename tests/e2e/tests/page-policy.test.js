// The page's Content-Security-Policy as the web view applies it: the
// program's own scripts, the bridge and the consoles work under it, whatever
// else a page would run or reach is refused, and the harness fails the test
// that saw a refusal.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { waitForMainView, waitForSignInScreen } from '../harness/signin.js';
import { clickWhenThere } from './console-pages.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('the page policy', () => {
  let app;
  before(async () => {
    app = await launchProgram({
      name: 'page-policy',
      aws: {
        config: { 'profile e2e': { region: 'us-east-1' } },
        credentials: { e2e: { aws_access_key_id: 'AKIAE2EPOLICY0000001', aws_secret_access_key: 'e2ePolicySecretKey' } },
      },
    });
    await waitForMainView(app);
  });
  after(async () => { await app?.stop(); });

  it('comes with every page and script and names each page\'s inline start script by its hash', async () => {
    const answers = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const hash = async (text) => "'sha256-" + btoa(String.fromCharCode(...new Uint8Array(
        await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))))) + "'";
      (async () => {
        const out = {};
        for (const path of ['/', '/ec2/instances', '/_app/env.js', '/no-such-file.js']) {
          const r = await fetch(path);
          out[path] = { status: r.status, policy: r.headers.get('content-security-policy'), text: await r.text() };
        }
        const inline = (text) => Promise.all([...new DOMParser().parseFromString(text, 'text/html')
          .querySelectorAll('script:not([src])')].map((s) => hash(s.textContent)));
        out.inline = await inline(out['/'].text);
        out.routeInline = await inline(out['/ec2/instances'].text);
        done(out);
      })().catch((e) => done({ error: String(e) }));`);
    assert.equal(answers.error, undefined);
    const page = answers['/'].policy;
    assert.ok(answers.inline.length >= 1, 'the build has an inline start script');
    for (const h of answers.inline) assert.ok(page.includes(`script-src 'self' ${h}`) || page.includes(` ${h}`), h);
    assert.match(page, /default-src 'self'/);
    assert.match(page, /object-src 'none'/);
    assert.match(page, /base-uri 'self'/);
    assert.match(page, /frame-ancestors 'none'/);
    assert.doesNotMatch(page, /script-src[^;]*'unsafe-inline'/);
    // A client route is answered with the page that only starts the router: its own inline
    // script, named by its own hash, and otherwise the same policy.
    const route = answers['/ec2/instances'].policy;
    assert.ok(answers.routeInline.length >= 1, 'the route page has an inline start script');
    for (const h of answers.routeInline) assert.ok(route.includes(` ${h}`), h);
    for (const h of answers.inline) if (!answers.routeInline.includes(h)) assert.ok(!route.includes(h), h);
    const withoutHashes = (policy) => policy.replace(/ 'sha256-[^']+'/g, '');
    assert.equal(withoutHashes(route), withoutHashes(page));
    assert.equal(answers['/no-such-file.js'].status, 404);
    for (const path of ['/_app/env.js', '/no-such-file.js']) {
      assert.match(answers[path].policy, /script-src 'self';/, path);
    }
  });

  it('lets the bridge through both of its ways', async () => {
    assert.deepEqual(await app.invoke('get_os', {}), { value: 'linux' });
    const fallback = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      fetch('pellmoran://localhost/__ipc__/get_os', { method: 'POST', headers: { 'content-type': 'application/json' }, body: '{}' })
        .then(async (r) => done({ status: r.status, text: await r.text() }), (e) => done({ error: String(e) }));`);
    assert.deepEqual(fallback, { status: 200, text: '"linux"' });
  });

  it('runs no script it did not ship, reaches nothing elsewhere, and the harness says so', async () => {
    const seen = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const script = document.createElement('script');
      script.textContent = 'window.__planted = true';
      document.head.append(script);
      const frame = document.createElement('iframe');
      frame.src = 'https://example.com/';
      document.body.append(frame);
      const image = new Image();
      image.src = 'https://example.com/pixel.png';
      let eval_ran = false;
      try { eval('eval_ran = true'); } catch {}
      fetch('https://example.com/').then(() => 'reached', () => 'refused').then((fetched) => {
        frame.remove();
        done({ planted: window.__planted ?? false, eval_ran, fetched });
      });`);
    assert.deepEqual(seen, { planted: false, eval_ran: false, fetched: 'refused' });
    let error;
    for (let i = 0; i < 20 && !error; i++) {
      await sleep(100);
      error = await app.takeConsole().then(() => null, (e) => e);
    }
    assert.ok(error, 'the harness fails the test that saw a refusal');
    assert.match(error.message, /^the page's Content-Security-Policy refused:/);
    for (const directive of ['script-src', 'frame-src', 'img-src', 'connect-src']) assert.match(error.message, new RegExp(directive));
  });

  it('lets the page make its own images, from data: and blob: addresses', async () => {
    const sizes = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      const load = (src) => new Promise((resolve) => {
        const image = new Image();
        image.onload = () => resolve(image.naturalWidth);
        image.onerror = () => resolve('refused');
        image.src = src;
      });
      const canvas = document.createElement('canvas');
      canvas.width = 3; canvas.height = 2;
      canvas.toBlob(async (blob) => {
        const url = URL.createObjectURL(blob);
        done([await load(canvas.toDataURL()), await load(url), await load('/logo.png')]);
        URL.revokeObjectURL(url);
      });`);
    assert.deepEqual(sizes, [3, 3, 128]);
    await app.takeConsole();
  });

  it('shows the export QR code, an image the page draws itself', async () => {
    await clickWhenThere(app, By.css('aside button[title="Settings"]'));
    await clickWhenThere(app, By.xpath('//*[@role="dialog"]//*[@role="tab"][normalize-space()="Export Keys"]'));
    const width = await app.waitFor(() => app.driver.executeScript(`
      const image = document.querySelector('img[alt="Credentials QR Code"]');
      return image && image.complete && image.naturalWidth;`), { what: 'the QR image' });
    assert.equal(width, 300);
    await app.takeConsole();
  });
});

describe('the page policy on the sign-in screen', () => {
  let app;
  before(async () => {
    app = await launchProgram({ name: 'page-policy-sign-in' });
    await waitForSignInScreen(app);
  });
  after(async () => { await app?.stop(); });

  it('lets the camera scanner set itself up (this machine has no camera)', async () => {
    await clickWhenThere(app, By.xpath('//*[@role="tab"][normalize-space()="QR Code"]'));
    await clickWhenThere(app, By.xpath('//button[normalize-space()="Launch QR Scanner"]'));
    const shown = await app.waitFor(async () => {
      const text = await app.documentText();
      return ['Align QR Code within frame', 'Could not access camera', 'Camera permission denied'].find((t) => text.includes(t));
    }, { what: 'the scanner started, or its failure' });
    assert.ok(shown);
    await app.takeConsole();
  });
});
