// The executable as shipped: its window, the embedded page and the command bridge.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { launchProgram } from '../harness/program.js';

describe('the program under WebKitWebDriver', () => {
  let app;
  before(async () => { app = await launchProgram({ name: 'foundation' }); });
  after(async () => { await app?.stop(); });

  it('opens the window "main" titled "Pellmoran for AWS" with a 1366 x 768 content area', async () => {
    assert.equal(await app.windowTitle(), 'Pellmoran for AWS');
    const size = await app.driver.executeScript('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(size, [1366, 768]);
  });

  it('shows the embedded start page on "/" and saves a screenshot of the window', async () => {
    const origin = await app.origin();
    await app.driver.get(origin + '/');
    await app.waitFor(async () => (await app.documentText()).includes('Loading Pellmoran for AWS...'), { what: 'the loading text on "/"' });
    const file = await app.screenshot('foundation-start-page');
    assert.ok(file.endsWith('.png'));
  });

  it('answers an unknown client route with the 404 "Not Found" page', async () => {
    const origin = await app.origin();
    await app.driver.get(origin + '/no/such/page');
    const text = await app.waitFor(async () => {
      const t = await app.documentText();
      return t.includes('Not Found') ? t : null;
    }, { what: 'the "Not Found" page' });
    assert.match(text, /404/);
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
