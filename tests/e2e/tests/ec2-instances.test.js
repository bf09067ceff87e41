// The EC2 console against the fake EC2 and CloudWatch: the instance list, a stop
// that shows the state change, a termination cancelled and then confirmed in the
// native dialog, and the instance page with charts drawn from seeded datapoints.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { seedMetrics } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import { answerConfirmation, banners, choose, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForMessage, waitForText } from './console-pages.js';

const WEB = 'i-0e2e00000000c0001';
const BATCH = 'i-0e2e00000000c0002';
const DOOMED = 'i-0e2e00000000c0003';

const instances = [
  {
    InstanceId: WEB, State: 'running', InstanceType: 't3.small', Tags: [{ Key: 'Name', Value: 'e2e-web' }],
    PublicIpAddress: '203.0.113.10', PublicDnsName: 'ec2-203-0-113-10.compute-1.amazonaws.com', PrivateIpAddress: '10.0.1.10',
    AvailabilityZone: 'us-east-1b', VpcId: 'vpc-0e2e0001', SubnetId: 'subnet-0e2e0001', KeyName: 'e2e-key',
    LaunchTime: '2024-04-01T09:30:00Z', Monitoring: 'enabled', SecurityGroups: [{ GroupId: 'sg-0e2e0001', GroupName: 'e2e-web-sg' }],
  },
  { InstanceId: BATCH, State: 'stopped', InstanceType: 'c5.large', Tags: [{ Key: 'Name', Value: 'e2e-batch' }], PrivateIpAddress: '10.0.1.20' },
  { InstanceId: DOOMED, State: 'running', InstanceType: 't3.nano', PrivateIpAddress: '10.0.1.30', AvailabilityZone: 'us-east-1c' },
];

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
    await fakeAdmin.seed({
      ec2: { instances, settleMs: 60000 },
    });
    await seedMetrics([metric('CPUUtilization', 37.5), metric('NetworkIn', 1048576), metric('NetworkOut', 524288)]);
    app = await launchProgram({ name: 'ec2-instances', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the instances with their columns after choosing EC2 in the sidebar', async () => {
    await openService(app, 'EC2');
    await app.waitFor(async () => (await path(app)) === '/ec2/instances', { what: 'the redirect to /ec2/instances' });
    await row(app, 'e2e-web');
    const rows = (await tableRows(app)).map((r) => r.slice(0, 7));
    assert.deepEqual(rows, [
      ['e2e-web', WEB, 't3.small', 'RUNNING', '203.0.113.10', '10.0.1.10', 'us-east-1b'],
      ['e2e-batch', BATCH, 'c5.large', 'STOPPED', '-', '10.0.1.20', 'us-east-1a'],
      ['Unnamed', DOOMED, 't3.nano', 'RUNNING', '-', '10.0.1.30', 'us-east-1c'],
    ]);
    const describes = await ec2Calls('DescribeInstances');
    assert.equal(describes.length, 1);
    await app.screenshot('ec2-instances');
  });

  it('stops a running instance and shows its new state', async () => {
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
    assert.equal(await stateCell(app, 'Unnamed'), 'RUNNING');
  });

  it('terminates an instance after OK in the native dialog', async () => {
    await answerConfirmation(app, () => chooseAction(app, DOOMED, 'terminate'), 'Return');
    await waitForMessage(app, `Instance ${DOOMED} terminated.`);
    await app.waitFor(async () => (await stateCell(app, 'Unnamed')) === 'SHUTTING-DOWN', { what: 'the state SHUTTING-DOWN' });
    assert.equal((await ec2Calls('TerminateInstances')).length, 1);
    await app.screenshot('ec2-instances-after-actions');
  });

  it('opens the instance page with its cards, panels and three charts from the seeded datapoints', async () => {
    const link = await (await row(app, 'e2e-web')).findElement(By.xpath('.//button[normalize-space()="e2e-web"]'));
    await link.click();
    await app.waitFor(async () => (await path(app)) === `/ec2/instances/${WEB}`, { what: 'the instance page' });
    await waitForText(app, 'CloudWatch Metrics');
    const text = await app.documentText();
    for (const t of ['Instance State', 'stopping', 't3.small', 'vpc-0e2e0001', 'subnet-0e2e0001', 'e2e-key', 'ec2-203-0-113-10.compute-1.amazonaws.com', 'e2e-web-sg', 'Linux/UNIX', 'enabled']) {
      assert.ok(text.includes(t), `the page shows ${t}`);
    }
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
