// Links that leave the application: the opener's page script hands them to the
// desktop's default handler. The temporary HOME registers a stand-in browser as
// that handler, which records the URLs it is given.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { Key } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const BROWSER = '.local/bin/e2e-browser';
const desktopHandler = {
  [BROWSER]: (home) => `#!/bin/sh\nfor a in "$@"; do echo "$a"; done >> "${home}/browser-calls"\n`,
  '.local/share/applications/e2e-browser.desktop': (home) => [
    '[Desktop Entry]', 'Type=Application', 'Name=e2e browser', `Exec=${path.join(home, BROWSER)} %u`,
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', '',
  ].join('\n'),
  '.config/mimeapps.list': '[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\nx-scheme-handler/http=e2e-browser.desktop\n',
};

describe('the opener', () => {
  let app;
  before(async () => { app = await launchProgram({ name: 'opener', files: desktopHandler }); });
  after(async () => { await app?.stop(); });

  const browserCalls = () => {
    const f = path.join(app.home, 'browser-calls');
    return fs.existsSync(f) ? fs.readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
  };
  async function waitForCall(url) {
    for (let i = 0; i < 100; i++) {
      if (browserCalls().includes(url)) return;
      await sleep(100);
    }
    assert.fail(`the desktop's browser was not asked to open ${url} (calls: ${JSON.stringify(browserCalls())})`);
  }
  // Puts one link on the page and returns it.
  async function link(href, target) {
    await app.driver.executeScript(`
      document.getElementById('e2e-link')?.remove();
      const a = document.createElement('a');
      a.id = 'e2e-link'; a.href = arguments[0]; a.textContent = 'e2e link';
      if (arguments[1]) a.target = arguments[1];
      a.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:20px;background:white';
      document.body.appendChild(a);`, href, target);
    return app.driver.findElement({ id: 'e2e-link' });
  }

  it('hands a link with target "_blank" to the system\'s browser, and the page stays', async () => {
    const before = await app.driver.getCurrentUrl();
    const url = 'https://aws.amazon.com/console/?e2e=blank';
    await (await link(url, '_blank')).click();
    await waitForCall(url);
    assert.equal(await app.driver.getCurrentUrl(), before);
  });

  it('hands a link clicked with Ctrl held to the system\'s browser', async () => {
    const url = 'https://aws.amazon.com/?e2e=ctrl';
    const el = await link(url);
    await app.driver.actions().keyDown(Key.CONTROL).click(el).keyUp(Key.CONTROL).perform();
    await waitForCall(url);
  });

  it('open_url refuses a URL outside its scopes with the text', async () => {
    assert.deepEqual(await app.invoke('plugin:opener|open_url', { url: 'ftp://example.com/x' }), { error: 'Not allowed to open url ftp://example.com/x', errorType: 'string' });
    await sleep(300);
    assert.ok(!browserCalls().some((c) => c.startsWith('ftp:')));
  });
});
