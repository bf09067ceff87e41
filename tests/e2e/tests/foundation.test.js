// The executable as shipped: its window, the embedded page and the command bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchProgram } from '../harness/program.js';
import { waitForMainView } from '../harness/signin.js';

// What "/" shows from the embedded table: the pulsing loading text, or, once the
// page shell is built, its sign-in screen (nobody is signed in with an empty HOME).
async function startPageShown(app) {
  return app.driver.executeScript(`
    const text = document.body ? document.body.textContent : '';
    if (text.includes('Loading Pellmoran for AWS...')) return 'loading text';
    const heading = document.querySelector('h1');
    if (heading && heading.textContent.trim() === 'Pellmoran for AWS' && document.querySelector('[role="tablist"][aria-label="Login Method"]')) return 'sign-in screen';
    return null;`);
}

describe('the program under WebKitWebDriver', () => {
  let app;
  before(async () => { app = await launchProgram({ name: 'foundation' }); });
  after(async () => { await app?.stop(); });

  it('opens the window "main" titled "Pellmoran for AWS" with a 1366 x 768 content area', async () => {
    assert.equal(await app.windowTitle(), 'Pellmoran for AWS');
    const size = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1366, 768]);
  });

  it('shows the embedded start page on "/" and saves a screenshot of the window', async (t) => {
    const origin = await app.origin();
    await app.driver.get(origin + '/');
    const shown = await app.waitFor(() => startPageShown(app), { what: 'the start page on "/"' });
    t.diagnostic(`"/" shows the ${shown}`);
    const file = await app.screenshot('foundation-start-page');
    assert.ok(file.endsWith('.png'));
  });

  it('serves assets from the embedded table with their content types; a missing file is a 404', async () => {
    const result = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      Promise.all(['/index.html', '/no-such-file.js'].map((p) => fetch(p).then((r) => [r.status, r.headers.get('content-type')])))
        .then(done, (e) => done({ error: String(e) }));`);
    assert.equal(result[0][0], 200);
    assert.match(result[0][1] ?? '', /^text\/html/);
    assert.equal(result[1][0], 404);
  });

  it('answers "/" with the start page holding the sign-in screen and its styles, and a client route with the page that only starts the router', async () => {
    const [start, route] = await app.driver.executeAsyncScript(`
      const done = arguments[0];
      Promise.all(['/', '/ec2/instances'].map((p) => fetch(p).then((r) => r.text())))
        .then(done, (e) => done([String(e), '']));`);
    assert.match(start, /aria-label="Login Method"/);
    assert.match(start, /<style>/);
    assert.match(start, /\.flex\{display:flex\}/, 'the styles are in the first answer');
    // (The build keeps a disabled link to the same styles, which the router's own loading recognises.)
    assert.doesNotMatch(start, /<link(?![^>]*\bdisabled\b)[^>]*rel="stylesheet"/, 'no style sheet to wait for');
    assert.doesNotMatch(route, /Login Method/);
    assert.match(route, /\.start\(app, element\)/, 'it starts the router without a page of its own');
  });

  it('answers get_os with "linux"', async () => {
    assert.deepEqual(await app.invoke('get_os', {}), { value: 'linux' });
  });

  const rejections = [
    { why: 'an unknown command', command: 'nope', args: {}, text: 'Command nope not found' },
    { why: 'a name in another letter case', command: 'Get_Os', args: {}, text: 'Command Get_Os not found' },
    { why: 'a name with a trailing blank', command: 'get_os ', args: {}, text: 'Command get_os  not found' },
    { why: 'a name in camel case', command: 'getOs', args: {}, text: 'Command getOs not found' },
    {
      why: 'a missing argument',
      command: 'set_back_button_intercept', args: {},
      text: 'invalid args `enabled` for command `set_back_button_intercept`: command set_back_button_intercept missing required key enabled',
    },
  ];
  for (const c of rejections) {
    it(`rejects ${c.why} with its exact text`, async () => {
      const answer = await app.invoke(c.command, c.args);
      assert.deepEqual(answer, { error: c.text, errorType: 'string' });
    });
  }

  it('rejects a mistyped argument with the argument error of its key', async () => {
    const answer = await app.invoke('set_back_button_intercept', { enabled: 'true' });
    assert.equal(answer.errorType, 'string');
    assert.ok(answer.error.startsWith('invalid args `enabled` for command `set_back_button_intercept`: '), answer.error);
    assert.ok(answer.error.length > 'invalid args `enabled` for command `set_back_button_intercept`: '.length);
  });

  it('accepts set_back_button_intercept with a boolean and answers null', async () => {
    assert.deepEqual(await app.invoke('set_back_button_intercept', { enabled: true }), { value: null });
    assert.deepEqual(await app.invoke('set_back_button_intercept', { enabled: false }), { value: null });
  });

  it('answers get_android_download_directory with "Not on Android"', async () => {
    assert.deepEqual(await app.invoke('get_android_download_directory', {}), { error: 'Not on Android', errorType: 'string' });
  });

  it('answers the Downloads folder under the HOME it was started with', async () => {
    assert.deepEqual(await app.invoke('get_default_download_directory', {}), { value: `${app.home}/Downloads` });
  });
});

describe('client routes of the embedded page', () => {
  let app;
  // A profile with static keys signs in silently at start-up: no AWS call is needed.
  before(async () => {
    app = await launchProgram({
      name: 'foundation-routes',
      aws: {
        credentials: { e2e: { aws_access_key_id: 'AKIAE2EROUTES0000001', aws_secret_access_key: 'e2eRoutesSecretKey' } },
        config: { 'profile e2e': { region: 'us-east-1' } },
      },
    });
  });
  after(async () => { await app?.stop(); });

  it('answers an unknown client route, also on a fresh load, with the 404 "Not Found" page', async () => {
    await waitForMainView(app);
    await app.driver.get((await app.origin()) + '/no/such/page');
    await waitForMainView(app);
    const text = await app.waitFor(async () => {
      const t = await app.documentText();
      return t.includes('Not Found') ? t : null;
    }, { what: 'the "Not Found" page' });
    assert.match(text, /404\s*Not Found/);
    await app.screenshot('foundation-not-found');
  });
});
