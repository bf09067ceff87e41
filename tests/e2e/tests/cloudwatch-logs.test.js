// The CloudWatch Logs pages and Logs Insights against moto (and the fake for
// the group fields and saved queries, which moto lacks):
// the group list with a group created through the prompt and one deleted after
// the native dialog, a group's streams and its retention, a stream's events read
// backwards and filtered, a Logs Insights query whose stream cell opens the
// stream at the row's time, and a group and a stream named ".." and "." that
// open as themselves.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { By } from 'selenium-webdriver';
import { CloudWatchLogsClient, DescribeLogGroupsCommand } from '@aws-sdk/client-cloudwatch-logs';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedLogGroups } from '../harness/seed.js';
import { answerPrompt } from '../harness/signin.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  answerConfirmation, banners, choose, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path, row, signIn, tableRows, waitForMessage, waitForText,
} from './console-pages.js';

const GROUP = '/aws/lambda/e2e-fn';
const STREAM = '2026/05/01/[$LATEST]e2e0001';
const now = Date.now();
// 150 events one every 10 seconds, the newest 10 seconds ago; every tenth is an error.
const events = Array.from({ length: 150 }, (_, i) => ({
  timestamp: now - (150 - i) * 10000,
  message: i % 10 === 0 ? `ERROR request ${i} failed` : JSON.stringify({ level: 'info', n: i }),
}));

const groupCount = async (app) => (await tableRows(app)).length;
const eventCount = (app) => app.driver.executeScript('return document.querySelectorAll("main [data-testid=log-event]").length');
const logsCalls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'logs' && c.action === action);
const logGroups = async () => (await awsClient(CloudWatchLogsClient).send(new DescribeLogGroupsCommand({}))).logGroups;

describe('CloudWatch Logs', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedLogGroups([
      { logGroupName: GROUP, retentionInDays: 14, streams: [{ logStreamName: STREAM, events }, { logStreamName: 'empty-stream', events: [] }] },
      { logGroupName: 'e2e-old-app' },
    ]);
    app = await launchProgram({ name: 'cloudwatch-logs', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the log groups with their retention', async () => {
    await openService(app, 'CloudWatch');
    await openTab(app, 'Log Groups');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/logs', { what: 'the log group list' });
    await row(app, GROUP);
    assert.deepEqual((await tableRows(app)).map((r) => r.slice(0, 2)), [[GROUP, '14'], ['e2e-old-app', 'Never expire']]);
    await app.screenshot('cloudwatch-logs');
  });

  it('creates a group named in the prompt and deletes one after OK in the native dialog', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="+ Create Log Group"]'));
    assert.equal(await answerPrompt(app, 'e2e-created'), 'Enter new Log Group Name:');
    await waitForMessage(app, 'Log Group "e2e-created" created.');
    await row(app, 'e2e-created');
    assert.equal(await groupCount(app), 3);

    const clickDelete = async () => {
      const button = await (await row(app, 'e2e-old-app')).findElement(By.xpath('.//button[normalize-space()="Delete"]'));
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "nearest", inline: "nearest" })', button);
      await button.click();
    };
    await answerConfirmation(app, clickDelete, 'Escape');
    assert.equal((await logsCalls('DeleteLogGroup')).length, 0);
    await answerConfirmation(app, clickDelete, 'Return');
    await waitForMessage(app, 'Log Group "e2e-old-app" deleted.');
    assert.deepEqual((await logGroups()).map((g) => g.logGroupName).sort(), [GROUP, 'e2e-created'].sort());
  });

  it('opens a group\'s streams, newest first, and sets its retention', async () => {
    await clickWhenThere(app, By.xpath(`//main//button[normalize-space()="${GROUP}"]`));
    await app.waitFor(async () => (await path(app)) === `/cloudwatch/logs/${encodeURIComponent(GROUP)}`, { what: 'the group page' });
    await row(app, STREAM);
    assert.deepEqual((await tableRows(app)).map((r) => r[0]), [STREAM, 'empty-stream']);
    await app.screenshot('cloudwatch-log-group');

    await clickWhenThere(app, By.css('main button[title="Actions"]'));
    await clickWhenThere(app, By.xpath('//main//button[@role="menuitem"][normalize-space()="Retention"]'));
    await answerPrompt(app, '30 days');
    await app.waitFor(async () => (await logGroups()).find((g) => g.logGroupName === GROUP)?.retentionInDays === 30, { what: 'the new retention' });
    await waitForText(app, '30 days');
    assert.deepEqual((await banners(app)).error, []);
  });

  it('reads a stream\'s newest events, then older ones, and filters them', async () => {
    await clickWhenThere(app, By.xpath(`//main//button[normalize-space()="${STREAM}"]`));
    await app.waitFor(async () => (await path(app)).endsWith(`/${encodeURIComponent(STREAM)}`), { what: 'the events page' });
    await app.waitFor(async () => (await eventCount(app)) === 100, { what: 'the newest 100 events' });
    const text = await app.documentText();
    assert.ok(text.includes('"n": 149') && !text.includes('"n": 49'), 'the newest events, shown as indented JSON');
    await app.screenshot('cloudwatch-log-events');

    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="↑ Load older events"]'));
    await app.waitFor(async () => (await eventCount(app)) === 150, { what: 'all 150 events' });

    await clickWhenThere(app, By.css('main button[title="Toggle timezone"]'));
    await waitForText(app, ' UTC');

    const field = await app.driver.findElement(By.css('main input[placeholder="Filter pattern..."]'));
    await field.sendKeys('ERROR', '\uE007');
    await app.waitFor(async () => (await eventCount(app)) === 15, { what: 'the 15 matching events' });
    const [filter] = await logsCalls('FilterLogEvents');
    assert.equal(filter.status, 200);
    const disabled = await app.driver.executeScript('return [...document.querySelectorAll("main button")].find((b) => b.textContent.includes("Load older events")).disabled');
    assert.equal(disabled, true);
    await app.screenshot('cloudwatch-log-events-filtered');
  });

  it('runs a Logs Insights query and opens a row\'s stream at its time', async () => {
    await openTab(app, 'Logs Insights');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/insights', { what: 'the Insights page' });
    const select = await app.driver.findElement(By.xpath('//main//label[contains(., "Log Groups")]//select'));
    await app.waitFor(async () => (await select.findElements(By.css(`option[value="${GROUP}"]`))).length === 1, { what: 'the loaded groups' }).catch(() => {});
    await choose(await app.driver.findElement(By.xpath('//main//label[contains(., "Log Groups")]//select')), GROUP);
    await app.waitFor(async () => (await app.driver.executeScript('return location.search')) === `?groups=${encodeURIComponent(GROUP)}`, { what: 'the group in the URL' });
    await waitForText(app, '% of events');
    // moto completes a query at once: its first poll is answered as still running.
    await fakeAdmin.fault({ service: 'logs', action: 'GetQueryResults', answer: { status: 'Running', results: [] }, times: 1 });
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Run Query"]'));
    await waitForText(app, '(20 records)');
    const headers = await app.driver.executeScript('return [...document.querySelectorAll("main thead th")].map((th) => th.textContent.trim())');
    assert.deepEqual(headers, ['@timestamp', '@logStream', '@message']);
    assert.ok((await logsCalls('GetQueryResults')).length >= 2, 'polled until complete');
    await app.screenshot('cloudwatch-insights');

    await clickWhenThere(app, By.css('main button[title="Open log stream"]'));
    await app.waitFor(async () => (await path(app)).endsWith(`/${encodeURIComponent(STREAM)}`), { what: 'the stream from the result' });
    const search = await app.driver.executeScript('return location.search');
    assert.equal(search, `?time=${events[149].timestamp}`);
    await app.waitFor(async () => (await eventCount(app)) === 1, { what: 'the events from the row\'s time on' });

    // Back returns to the query as it was: its address, its group and its rows (kept for the session), with no new run.
    const starts = (await logsCalls('StartQuery')).length;
    await app.driver.navigate().back();
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/insights', { what: 'the Insights page again' });
    await waitForText(app, '(20 records)');
    assert.equal(await app.driver.executeScript('return location.search'), `?groups=${encodeURIComponent(GROUP)}`);
    assert.ok((await app.documentText()).includes(GROUP), 'the chosen group is shown');
    assert.equal((await logsCalls('StartQuery')).length, starts, 'no new run');
    await app.driver.navigate().forward();
    await app.waitFor(async () => (await path(app)).endsWith(`/${encodeURIComponent(STREAM)}`), { what: 'the stream again' });
  });

  it('keeps an Insights query and its result through Refresh and a region change, and brings them back from a bookmark', async () => {
    const INSIGHTS = `/cloudwatch/insights?groups=${encodeURIComponent(GROUP)}&timeRange=10800`;
    const groupSelect = () => app.driver.findElement(By.xpath('//main//label[contains(., "Log Groups")]//select'));
    const inputs = () => app.driver.executeScript(`
      return {
        address: location.pathname + location.search,
        chips: [...document.querySelectorAll('main button[aria-label^="Remove "]')].map((b) => b.getAttribute('aria-label')),
        timeRange: [...document.querySelectorAll('main label')].find((l) => l.textContent.includes('Time Range'))?.querySelector('select')?.value,
        records: document.querySelector('main')?.textContent.includes('(20 records)') ?? false,
      };`);
    const shown = { address: INSIGHTS, chips: [`Remove ${GROUP}`], timeRange: '10800', records: true };
    // The page built anew asks for the groups again: its inputs are back once that is done.
    const rebuilt = async (change, what) => {
      const loads = (await logsCalls('DescribeLogGroups')).length;
      await change();
      await app.waitFor(async () => (await logsCalls('DescribeLogGroups')).length > loads, { what });
      await app.waitFor(async () => isDeepStrictEqual(await inputs(), shown), { what: `the query and its result after ${what}` });
    };

    await openTab(app, 'Logs Insights');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/insights', { what: 'the Insights page' });
    await app.waitFor(async () => (await (await groupSelect()).findElements(By.css(`option[value="${GROUP}"]`))).length === 1, { what: 'the loaded groups' });
    await choose(await groupSelect(), GROUP);
    await choose(await app.driver.findElement(By.xpath('//main//label[contains(., "Time Range")]//select')), '10800');
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Run Query"]'));
    await waitForText(app, '(20 records)');
    assert.deepEqual(await inputs(), shown);
    assert.equal(await app.driver.executeScript('return localStorage.getItem("aws_console_last_url")'), INSIGHTS, 'the remembered last page holds the query');
    const runs = (await logsCalls('StartQuery')).length;

    await rebuilt(() => app.driver.findElement(By.css('button[title="Refresh data"]')).click(), 'Refresh');
    await rebuilt(() => choose(app.driver.findElement(By.id('sidebar-region')), 'eu-west-1'), 'the region change');
    await app.screenshot('cloudwatch-insights-after-region-change');

    await clickWhenThere(app, By.css('header button[title="Bookmarks"]'));
    await clickWhenThere(app, By.xpath('//aside[@aria-label="Bookmarks"]//button[normalize-space()="Bookmark Current Page"]'));
    const saved = await app.driver.executeScript('return JSON.parse(localStorage.getItem("cw_bookmarks") ?? "[]").map((b) => b.url)');
    assert.deepEqual(saved, [INSIGHTS]);
    await clickWhenThere(app, By.css('aside[aria-label="Bookmarks"] button[title="Close"]'));
    await app.waitFor(async () => (await app.driver.findElements(By.css('aside[aria-label="Bookmarks"]'))).length === 0, { what: 'the bookmarks panel to close' });

    await openTab(app, 'Log Groups');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/logs', { what: 'the log group list' });
    await clickWhenThere(app, By.css('header button[title="Bookmarks"]'));
    await clickWhenThere(app, By.css(`aside[aria-label="Bookmarks"] button[title="${INSIGHTS}"]`));
    await app.waitFor(async () => isDeepStrictEqual(await inputs(), shown), { what: 'the query and its result from the bookmark' });
    assert.equal((await logsCalls('StartQuery')).length, runs, 'the result came back without running the query again');
    await app.screenshot('cloudwatch-insights-from-bookmark');
  });

  it('opens a group named ".." and its stream named ".", not the list above them', async () => {
    // In us-east-1, the profile's own region, which its credentials keep whatever the sidebar shows.
    await seedLogGroups([{ logGroupName: '..', streams: [{ logStreamName: '.', events: [{ timestamp: Date.now() - 5000, message: 'e2e in the dot stream' }] }] }]);
    const address = () => app.driver.executeScript('return location.pathname + location.search');
    await openTab(app, 'Log Groups');
    await app.waitFor(async () => (await path(app)) === '/cloudwatch/logs', { what: 'the log group list' });
    await clickWhenThere(app, By.xpath('//main//tbody//button[normalize-space()=".."]'));
    await app.waitFor(async () => (await address()) === '/cloudwatch/logs/-?group=..', { what: 'the page of the group ".."' });
    await row(app, '.');
    await clickWhenThere(app, By.xpath('//main//tbody//button[normalize-space()="."]'));
    await app.waitFor(async () => (await address()) === '/cloudwatch/logs/-/-?group=..&stream=.', { what: 'the page of the stream "."' });
    await waitForText(app, 'e2e in the dot stream');
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('cloudwatch-log-dot-names');
  });
});
