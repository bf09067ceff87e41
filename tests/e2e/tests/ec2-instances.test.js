// The EC2 console against moto (EC2 and CloudWatch): the instance list, a stop
// that shows the state change, a termination cancelled and then confirmed in the
// native dialog, and the instance page with charts drawn from seeded datapoints.
// moto changes an instance's state at once (stopped, terminated) and tells no
// platform: the proxy's edit faults tell what EC2 does meanwhile (stopping,
// shutting-down) and an instance's platform (ec2-pages.js).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { seedInstances, seedMetrics, seedSecurityGroup, seedVpc } from '../harness/seed.js';
import { fakeAdmin, proxyAdmin } from '../harness/stack.js';
import { answerConfirmation, banners, choose, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage, waitForText } from './console-pages.js';
import { ec2Adds, ec2Tells, INSTANCE_STATE } from './ec2-pages.js';

// The instances as moto made them (their ids and addresses are its own).
let web;
let batch;
let doomed;
let WEB;
let DOOMED;

// A steady series per metric over any range the page asks for.
const metric = (MetricName, value) => ({ Namespace: 'AWS/EC2', MetricName, Dimensions: [{ Name: 'InstanceId', Value: WEB }], every: { seconds: 300, value } });

async function ec2Calls(action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'ec2' && c.action === action);
}

async function stateCell(app, name) {
  const cells = (await tableRows(app)).find((r) => r[0] === name);
  return cells?.[3];
}

async function chooseAction(app, name, action) {
  const select = await (await row(app, name)).findElement(By.css('select[aria-label="Instance actions"]'));
  await choose(select, action);
}

describe('EC2 instances', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await proxyAdmin.clear();
    const vpc = await seedVpc();
    const sg = await seedSecurityGroup({ GroupName: 'e2e-web-sg', Description: 'Web servers', VpcId: vpc.VpcId });
    [web, batch, doomed] = await seedInstances([
      { Name: 'e2e-web', InstanceType: 't3.small', AvailabilityZone: 'us-east-1b', PublicIp: true, KeyName: 'e2e-key', Monitoring: true, SecurityGroupIds: [sg] },
      { Name: 'e2e-batch', State: 'stopped', InstanceType: 'c5.large' },
      { InstanceType: 't3.nano', AvailabilityZone: 'us-east-1c' },
    ], { vpc });
    WEB = web.InstanceId;
    DOOMED = doomed.InstanceId;
    await seedMetrics([metric('CPUUtilization', 37.5), metric('NetworkIn', 1048576), metric('NetworkOut', 524288)]);
    app = await launchProgram({ name: 'ec2-instances', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => {
    await app?.stop();
    await proxyAdmin.clear();
  });

  it('lists the instances with their columns after choosing EC2 in the sidebar', async () => {
    await openService(app, 'EC2');
    await app.waitFor(async () => (await path(app)) === '/ec2/instances', { what: 'the redirect to /ec2/instances' });
    await row(app, 'e2e-web');
    const rows = (await tableRows(app)).map((r) => r.slice(0, 7));
    assert.match(web.PublicIpAddress, /^\d+\.\d+\.\d+\.\d+$/);
    assert.deepEqual(rows, [
      ['e2e-web', WEB, 't3.small', 'RUNNING', web.PublicIpAddress, web.PrivateIpAddress, 'us-east-1b'],
      ['e2e-batch', batch.InstanceId, 'c5.large', 'STOPPED', '-', batch.PrivateIpAddress, 'us-east-1a'],
      ['Unnamed', DOOMED, 't3.nano', 'RUNNING', '-', doomed.PrivateIpAddress, 'us-east-1c'],
    ]);
    const describes = await ec2Calls('DescribeInstances');
    assert.equal(describes.length, 1);
    await app.screenshot('ec2-instances');
  });

  it('stops a running instance and shows its new state', async () => {
    // EC2 tells it stopping for a while, with the public address it keeps
    // until it has stopped (moto's stopped instance has none).
    await ec2Tells('DescribeInstances', { idTag: 'instanceId', ids: WEB, stateTag: 'instanceState', state: INSTANCE_STATE.stopping });
    await ec2Adds('DescribeInstances', { idTag: 'instanceId', id: WEB, xml: `<dnsName>${web.PublicDnsName}</dnsName><ipAddress>${web.PublicIpAddress}</ipAddress>` });
    await chooseAction(app, 'e2e-web', 'stop');
    await waitForMessage(app, `Instance ${WEB} stopped.`);
    await app.waitFor(async () => (await stateCell(app, 'e2e-web')) === 'STOPPING', { what: 'the state STOPPING' });
    assert.equal((await ec2Calls('StopInstances')).length, 1);
    assert.equal((await ec2Calls('DescribeInstances')).length, 2);
    assert.deepEqual((await banners(app)).error, []);
  });

  it('sends no termination when the question is cancelled', async () => {
    const before = await banners(app);
    await answerConfirmation(app, () => chooseAction(app, DOOMED, 'terminate'), 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await ec2Calls('TerminateInstances'), []);
    assert.deepEqual(await banners(app), before);
    // The other instance is untouched by the stop.
    assert.equal(await stateCell(app, 'Unnamed'), 'RUNNING');
  });

  it('terminates an instance after OK in the native dialog', async () => {
    // EC2 tells it shutting down for a while.
    await ec2Tells('DescribeInstances', { idTag: 'instanceId', ids: DOOMED, stateTag: 'instanceState', state: INSTANCE_STATE['shutting-down'] });
    await answerConfirmation(app, () => chooseAction(app, DOOMED, 'terminate'), 'Return');
    await waitForMessage(app, `Instance ${DOOMED} terminated.`);
    await app.waitFor(async () => (await stateCell(app, 'Unnamed')) === 'SHUTTING-DOWN', { what: 'the state SHUTTING-DOWN' });
    assert.equal((await ec2Calls('TerminateInstances')).length, 1);
    await app.screenshot('ec2-instances-after-actions');
  });

  it('opens the instance page with its cards, panels and three charts from the seeded datapoints', async () => {
    // EC2 tells a Linux instance's platform, moto none.
    assert.equal(web.PlatformDetails, undefined);
    await ec2Adds('DescribeInstances', { idTag: 'instanceId', id: WEB, xml: '<platformDetails>Linux/UNIX</platformDetails>' });
    const link = await (await row(app, 'e2e-web')).findElement(By.xpath('.//button[normalize-space()="e2e-web"]'));
    await link.click();
    await app.waitFor(async () => (await path(app)) === `/ec2/instances/${WEB}`, { what: 'the instance page' });
    await waitForText(app, 'CloudWatch Metrics');
    const text = await app.documentText();
    for (const t of ['Instance State', 'stopping', 't3.small', web.VpcId, web.SubnetId, 'e2e-key', web.PublicDnsName, 'e2e-web-sg', 'Linux/UNIX', 'enabled']) {
      assert.ok(text.includes(t), `the page shows ${t}`);
    }
    assert.equal(await app.driver.executeScript(`
      const dt = [...document.querySelectorAll('main dt')].find((d) => d.textContent.trim() === 'Platform');
      return dt?.nextElementSibling?.textContent.trim();`), 'Linux/UNIX');
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 3, { what: 'three drawn charts' });
    assert.ok(!(await app.documentText()).includes('No data available'));
    const metrics = (await fakeAdmin.calls()).filter((c) => c.service === 'cloudwatch' && c.action === 'GetMetricStatistics');
    assert.deepEqual(metrics.map((c) => c.status), [200, 200, 200]);
    await app.waitFor(async () => (await app.documentText()).includes(`e2e-web (${WEB})`), { what: 'the instance crumb in the header' });
    await app.screenshot('ec2-instance-page');
  });

  it('reloads the charts for another range', async () => {
    const select = await app.driver.wait(until.elementLocated(By.css('select[aria-label="Metric range"]')), 5000);
    await choose(select, '604800');
    await app.waitFor(async () => (await fakeAdmin.calls()).filter((c) => c.action === 'GetMetricStatistics').length === 6, { what: 'three more metric requests' });
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 3, { what: 'three drawn charts' });
    await app.screenshot('ec2-instance-page-7-days');
  });

  it('shows the service\'s error in the red banner for an instance that does not exist', async () => {
    const missing = 'i-0e2e0000000dead00';
    // A fresh start at the page's address signs in again silently with the saved profile.
    await app.driver.get(`${await app.origin()}/ec2/instances/${missing}`);
    await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: 20000, what: 'the red banner' });
    assert.deepEqual((await banners(app)).error, [`The instance ID '${missing}' does not exist`]);
    const failed = (await fakeAdmin.calls()).filter((c) => c.service === 'ec2' && c.errorCode);
    assert.deepEqual(failed.map((c) => [c.action, c.status, c.errorCode]), [['DescribeInstances', 400, 'InvalidInstanceID.NotFound']]);
    await app.screenshot('ec2-instance-page-not-found');
  });
});
