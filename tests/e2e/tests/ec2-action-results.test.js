// What the EC2 pages say after an action, against moto's EC2: on the
// instance page a Start refused after a successful Stop shows the red banner
// and the blue line together, each in a box of its own, both readable; an
// answer that is not the service's (a proxy's HTML page) is told in plain
// words; creating a volume closes its dialog as soon as the volume is made,
// and the message stays through the reload that follows.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { CreateVolumeCommand, EC2Client } from '@aws-sdk/client-ec2';
import { By, until } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedInstances } from '../harness/seed.js';
import { fakeAdmin, proxyAdmin } from '../harness/stack.js';
import { banners, choose, clickWhenThere, DEFAULT_PROFILE, path, row, signIn, waitForMessage, waitForText } from './console-pages.js';

// The instance as moto made it (its id is moto's own).
let WEB;
let REFUSED;

// A stop settles at once in moto: the reload a second after it finds the instance stopped.
async function seed() {
  [{ InstanceId: WEB }] = await seedInstances([{ Name: 'e2e-results', InstanceType: 't3.small' }]);
  REFUSED = `The instance '${WEB}' is not in a state from which it can be started.`;
  await awsClient(EC2Client).send(new CreateVolumeCommand({ Size: 8, AvailabilityZone: 'us-east-1a', TagSpecifications: [{ ResourceType: 'volume', Tags: [{ Key: 'Name', Value: 'e2e-results-data' }] }] }));
}

const ec2Calls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'ec2' && c.action === action);

async function chooseOnPage(app, action) {
  const select = await app.driver.wait(until.elementLocated(By.css('main select[aria-label="Instance actions"]')), 10000);
  await choose(select, action);
}

// Where the two banners are drawn, and whether each is what the window shows at
// the middle and the ends of its own text (nothing lies over it there).
async function bannerBoxes(app) {
  return app.driver.executeScript(`
    const box = (role) => {
      const el = document.querySelector('main [role="' + role + '"]');
      if (!el) return null;
      const r = el.getBoundingClientRect();
      const y = r.top + r.height / 2;
      const seen = [r.left + 4, r.left + r.width / 2, r.right - 4].every((x) => el.contains(document.elementFromPoint(x, y)));
      const style = getComputedStyle(el);
      return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, seen, text: el.textContent.trim(), color: style.color, ground: style.backgroundColor };
    };
    return { error: box('alert'), message: box('status'), height: innerHeight };`);
}

function assertApart(boxes) {
  const { error, message } = boxes;
  assert.ok(error && message, `both banners are drawn: ${JSON.stringify(boxes)}`);
  for (const b of [error, message]) {
    assert.ok(b.bottom - b.top >= 10 && b.right - b.left >= 100, `a banner of some size: ${JSON.stringify(b)}`);
    assert.ok(b.top >= 0 && b.bottom <= boxes.height, `a banner inside the window: ${JSON.stringify(b)}`);
    assert.equal(b.seen, true, `nothing covers the banner "${b.text}"`);
  }
  const overlap = Math.min(error.bottom, message.bottom) - Math.max(error.top, message.top);
  assert.ok(overlap <= 0, `the boxes do not intersect (they share ${overlap}px): ${JSON.stringify(boxes)}`);
}

describe('EC2 action results', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seed();
    app = await launchProgram({ name: 'ec2-action-results', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => {
    await proxyAdmin.clear();
    await app?.stop();
  });

  it('shows a Start refused after a successful Stop beside the Stop\'s message, both readable', async () => {
    await app.driver.get(`${await app.origin()}/ec2/instances/${WEB}`);
    await waitForText(app, 'Instance State', { timeoutMs: 20000 });
    await chooseOnPage(app, 'stop');
    await waitForMessage(app, `Instance ${WEB} stopped.`);
    // The one reload a second later shows the stopped instance, which offers Start.
    await app.waitFor(async () => (await ec2Calls('DescribeInstances')).length >= 2 && (await app.documentText()).includes('Start'), { what: 'the stopped instance' });

    await fakeAdmin.fault({ service: 'ec2', action: 'StartInstances', status: 400, code: 'IncorrectInstanceState', message: REFUSED, times: 1 });
    await chooseOnPage(app, 'start');
    await app.waitFor(async () => (await banners(app)).error.length > 0, { what: 'the red banner' });
    await waitForText(app, 'Instance State');
    assert.deepEqual(await banners(app), { error: [REFUSED], message: [`Instance ${WEB} stopped.`] });
    assert.deepEqual((await ec2Calls('StartInstances')).map((c) => [c.status, c.errorCode]), [[400, 'IncorrectInstanceState']]);
    const boxes = await bannerBoxes(app);
    assertApart(boxes);
    assert.ok(boxes.error.bottom <= boxes.message.top, 'the red banner stands above the blue line');
    await app.screenshot('ec2-instance-refused-start');
  });

  it('says in plain words that a proxy\'s HTML page answered, and keeps the message', async () => {
    const page = '<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>';
    await proxyAdmin.fault({ kind: 'status', operation: 'StartInstances', status: 502, headers: { 'content-type': 'text/html' }, body: page });
    try {
      await chooseOnPage(app, 'start');
      const text = "HTTP 502 Bad Gateway: the answer was an HTML page, not the service's (a proxy or a wrong endpoint answered).";
      await app.waitFor(async () => (await banners(app)).error.includes(text), { timeoutMs: 20000, what: 'the plain-words banner' });
      assert.deepEqual((await banners(app)).message, [`Instance ${WEB} stopped.`]);
      assert.ok(!(await app.documentText()).match(/aws-sdk|\$response|Deserialization|nginx/), 'no parser text of the SDK and nothing of the page shows');
      await waitForText(app, 'Instance State');
      assertApart(await bannerBoxes(app));
      await app.screenshot('ec2-instance-html-answer');
    } finally {
      await proxyAdmin.clear();
    }
  });

  it('closes the volume dialog as soon as the volume is made, and the message stays through the reload', async () => {
    await app.driver.get(`${await app.origin()}/ec2/volumes`);
    await app.waitFor(async () => (await path(app)) === '/ec2/volumes', { what: 'the volume list' });
    await row(app, 'e2e-results-data');
    // The instance's root volume is listed too.
    const rowsBefore = await app.driver.executeScript("return document.querySelectorAll('main tbody tr[data-row]').length");
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Create Volume"]'));
    await app.driver.findElement(By.css('[role="dialog"][aria-label="Create Volume"]'));
    // The page notes, in the order it happens, the dialog closing, each text of
    // the blue line and each change of the number of rows.
    await app.driver.executeScript(`
      const seen = (window.__e2eSeen = []);
      const rows = () => document.querySelectorAll('main tbody tr[data-row]').length;
      const line = () => document.querySelector('main [role="status"]')?.textContent.trim() ?? '';
      let state = { dialog: true, line: line(), rows: rows() };
      new MutationObserver(() => {
        const now = { dialog: document.querySelector('[role="dialog"]') !== null, line: line(), rows: rows() };
        if (state.dialog && !now.dialog) seen.push('dialog closed');
        if (now.line !== state.line) seen.push('line: ' + now.line);
        if (now.rows !== state.rows) seen.push('rows: ' + now.rows);
        state = now;
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
    const describes = (await ec2Calls('DescribeVolumes')).length;
    await app.driver.findElement(By.xpath('//*[@role="dialog"]//button[normalize-space()="Create"]')).click();
    const rowsAfter = `rows: ${rowsBefore + 1}`;
    await app.waitFor(async () => (await app.driver.executeScript('return window.__e2eSeen')).includes(rowsAfter), { what: 'the new volume in the list' });
    const seen = await app.driver.executeScript('return window.__e2eSeen');
    assert.deepEqual([...seen].sort(), ['dialog closed', 'line: Volume created in us-east-1a.', rowsAfter].sort(), seen.join(' | '));
    assert.equal(seen.at(-1), rowsAfter, `the dialog closed and the message showed before the reload answered: ${seen.join(' | ')}`);
    assert.equal((await ec2Calls('CreateVolume')).length, 1);
    assert.equal((await ec2Calls('DescribeVolumes')).length, describes + 1);
    assert.deepEqual(await banners(app), { error: [], message: ['Volume created in us-east-1a.'] });
    await app.screenshot('ec2-volume-created');
  });
});
