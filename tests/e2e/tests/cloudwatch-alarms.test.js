// The CloudWatch alarm and metric pages against moto (and the fake for the
// alarm history, which moto does not keep): the alarm
// list the first sign-in lands on, one alarm with its state bar and events, its
// metric's page with the alarm's dimensions, the namespace pages, and deleting an
// alarm, cancelled and then confirmed in the native dialog.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { CloudWatchClient, DescribeAlarmsCommand } from '@aws-sdk/client-cloudwatch';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedAlarms, seedMetrics } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, clickWhenThere, DEFAULT_PROFILE, openTab, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

const HOUR = 3600 * 1000;
const ago = (hours) => new Date(Date.now() - hours * HOUR).toISOString();
const WEB = 'i-0e2e00000000a0001';
const dimensions = [{ Name: 'InstanceId', Value: WEB }, { Name: 'AutoScalingGroupName', Value: 'web tier=a' }];

const alarms = [
  {
    AlarmName: 'e2e-cpu-high', StateValue: 'ALARM', AlarmDescription: 'CPU above 80% on the web tier',
    Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: dimensions,
    ComparisonOperator: 'GreaterThanThreshold', Threshold: 80,
  },
  { AlarmName: 'e2e-disk-low', StateValue: 'OK', Namespace: 'CWAgent', MetricName: 'disk_free', ComparisonOperator: 'LessThanThreshold', Threshold: 10 },
  { AlarmName: 'e2e-queue-depth', StateValue: 'INSUFFICIENT_DATA', Namespace: 'AWS/SQS', MetricName: 'ApproximateNumberOfMessagesVisible', ComparisonOperator: 'GreaterThanOrEqualToThreshold', Threshold: 100 },
];

const history = {
  'e2e-cpu-high': [
    { Timestamp: ago(6), newState: 'INSUFFICIENT_DATA', HistorySummary: 'Alarm created' },
    { Timestamp: ago(5), newState: 'OK', HistorySummary: 'Alarm updated from INSUFFICIENT_DATA to OK' },
    { Timestamp: ago(1), newState: 'ALARM', HistorySummary: 'Alarm updated from OK to ALARM' },
  ],
};

const metrics = [
  { Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: dimensions, Unit: 'Percent', every: { seconds: 3600, value: 91.25 } },
  { Namespace: 'AWS/EC2', MetricName: 'NetworkIn', Dimensions: [{ Name: 'InstanceId', Value: WEB }], Unit: 'Bytes', every: { seconds: 3600, value: 2048 } },
  { Namespace: 'CWAgent', MetricName: 'disk_free', Dimensions: [] },
];

async function cwCalls(action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'cloudwatch' && c.action === action);
}

describe('CloudWatch alarms and metrics', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedAlarms(alarms);
    await seedMetrics(metrics);
    await fakeAdmin.seed({ cloudwatch: { history } });
    app = await launchProgram({ name: 'cloudwatch-alarms', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lands on the alarm list after the first sign-in, ALARM first', async () => {
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/alarms', { what: 'the alarm list as landing page' });
    await row(app, 'e2e-cpu-high');
    const rows = (await tableRows(app)).map((r) => r.slice(0, 4));
    assert.deepEqual(rows, [
      ['e2e-cpu-high', '🔴 ALARM', 'CPUUtilization', 'GreaterThanThreshold 80'],
      ['e2e-disk-low', '🟢 OK', 'disk_free', 'LessThanThreshold 10'],
      ['e2e-queue-depth', '⚪ INSUFFICIENT_DATA', 'ApproximateNumberOfMessagesVisible', 'GreaterThanOrEqualToThreshold 100'],
    ]);
    assert.deepEqual((await cwCalls('DescribeAlarms')).map((c) => c.status), [200]);
    await app.screenshot('cloudwatch-alarms');
  });

  it('opens an alarm with its state bar and its recent events', async () => {
    await (await (await row(app, 'e2e-cpu-high')).findElement(By.xpath('.//button[normalize-space()="e2e-cpu-high"]'))).click();
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/alarms/e2e-cpu-high', { what: 'the alarm page' });
    await waitForText(app, 'Alarm updated from OK to ALARM');
    const text = await app.documentText();
    for (const t of ['CPU above 80% on the web tier', 'Current State', 'GreaterThanThreshold 80', 'State History Chart', 'Recent Events', 'last 3 history items.']) {
      assert.ok(text.includes(t), `the page shows ${t}`);
    }
    const fills = await app.driver.executeScript('return [...document.querySelectorAll("main [data-testid=history-bar] rect")].map((r) => r.getAttribute("fill"))');
    assert.deepEqual(fills, ['#6b7280', '#22c55e', '#ef4444']);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('cloudwatch-alarm-page');
  });

  it('opens the alarm\'s metric with its dimensions and the last 24 hours', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="CPUUtilization"]'));
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/metrics/AWS%2FEC2/CPUUtilization', { what: 'the metric page' });
    await waitForText(app, 'data points.');
    const text = await app.documentText();
    assert.ok(text.includes(`InstanceId: ${WEB}`) && text.includes('AutoScalingGroupName: web tier=a'), 'both dimensions as chips');
    assert.match(text, /Showing last (24|25) data points\./);
    assert.ok(text.includes('91.25'));
    const [call] = await cwCalls('GetMetricStatistics');
    assert.equal(call.status, 200);
    await app.waitFor(async () => (await app.driver.findElements(By.css('main canvas'))).length === 1, { what: 'the drawn chart' });
    await app.screenshot('cloudwatch-metric-page');
  });

  it('lists the namespace\'s metrics with a column per dimension, and the namespaces', async () => {
    await clickWhenThere(app, By.xpath('//main//a[normalize-space()="AWS/EC2"]'));
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/metrics/AWS%2FEC2', { what: 'the namespace page' });
    await row(app, 'NetworkIn');
    assert.deepEqual(await tableRows(app), [
      ['CPUUtilization', 'web tier=a', WEB],
      ['NetworkIn', '-', WEB],
    ]);
    await app.screenshot('cloudwatch-metrics-namespace');

    await openTab(app, 'Metrics');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/metrics', { what: 'the namespace list' });
    await row(app, 'CWAgent');
    assert.deepEqual(await tableRows(app), [['AWS/EC2'], ['CWAgent']]);
    await app.screenshot('cloudwatch-metrics');
  });

  it('deletes an alarm only after OK in the native dialog', async () => {
    await openTab(app, 'Alarms');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/alarms', { what: 'the alarm list' });
    // The row's Delete button sits at the right end of a table wider than the window: scroll to it as a person would.
    const clickDelete = async () => {
      const button = await (await row(app, 'e2e-disk-low')).findElement(By.xpath('.//button[normalize-space()="Delete"]'));
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" })', button);
      await button.click();
    };

    await answerConfirmation(app, clickDelete, 'Escape');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await cwCalls('DeleteAlarms'), []);

    await answerConfirmation(app, clickDelete, 'Return');
    await waitForMessage(app, 'Alarm "e2e-disk-low" deleted.');
    await app.waitFor(async () => !(await tableRows(app)).some((r) => r[0] === 'e2e-disk-low'), { what: 'the alarm gone from the list' });
    assert.deepEqual((await cwCalls('DeleteAlarms')).map((c) => c.status), [200]);
    assert.deepEqual(await alarmNames(), ['e2e-cpu-high', 'e2e-queue-depth']);
    await app.screenshot('cloudwatch-alarms-after-delete');
  });

  it('shows "Alarm not found." for an alarm that does not exist', async () => {
    await app.driver.get(`${await app.origin()}/cloudwatch/alarms/e2e-no-such-alarm`);
    await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: 20000, what: 'the red banner' });
    assert.deepEqual((await banners(app)).error, ['Alarm not found.']);
    await app.screenshot('cloudwatch-alarm-not-found');
  });
});

async function alarmNames() {
  return (await awsClient(CloudWatchClient).send(new DescribeAlarmsCommand({}))).MetricAlarms.map((a) => a.AlarmName).sort();
}
