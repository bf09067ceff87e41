// The CloudFront console against moto (and the fake, which pages moto's list and
// completes its summaries), signed in to eu-west-1: the
// distributions 50 a page, a distribution's page with its cards, alternate
// domain names and four charts drawn from datapoints that CloudWatch keeps in
// us-east-1, and a refused list shown as the error's name and message.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { seedDistributions, seedMetrics } from '../harness/seed.js';
import { fakeAdmin, motoAdmin, requireStack } from '../harness/stack.js';
import { banners, choose, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForText } from './console-pages.js';

// The two, and 50 more behind them, so that a second page holds two of them;
// moto names them (ids and domains are its own) and has them Deployed once
// read, but the second, which stays InProgress (seedDistributions).
const distributions = [
  {
    Aliases: ['www.e2e.example', 'cdn.e2e.example'], Comment: 'E2E web site', PriceClass: 'PriceClass_100', HttpVersion: 'http2and3',
    Origins: [{ Id: 'site', DomainName: 'e2e-site.s3.amazonaws.com' }, { Id: 'api', DomainName: 'api.e2e.example' }],
  },
  { Enabled: false, PriceClass: 'PriceClass_All', HttpVersion: 'http2', InProgress: true },
  ...Array.from({ length: 50 }, (_, i) => ({ Comment: `filler ${i}`, PriceClass: 'PriceClass_All', HttpVersion: 'http2' })),
];
let web;
let off;
let fillers;
let WEB;
let OFF;

// A steady series per metric over any range the page asks for.
const metric = (MetricName, value) => ({
  Namespace: 'AWS/CloudFront', MetricName, every: { seconds: 300, value },
  Dimensions: [{ Name: 'DistributionId', Value: WEB }, { Name: 'Region', Value: 'Global' }],
});

// A profile without a region of its own: the region chosen in the sidebar signs in.
const PROFILE = { credentials: DEFAULT_PROFILE.credentials, config: { default: { output: 'json' } } };

const DENIED = `User: arn:aws:iam::123456789012:user/e2e is not authorized to perform: cloudfront:ListDistributions because no identity-based policy allows the cloudfront:ListDistributions action`;

async function calls(service, action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === service && c.action === action);
}

const metricHosts = () => fs.readFileSync(requireStack().proxyLog, 'utf8').split('\n')
  .filter((l) => / GetMetricStatistics$/.test(l)).map((l) => l.split(' ')[2]);

async function drawnCharts(app) {
  return (await app.driver.findElements(By.css('main canvas'))).length;
}

// The service may sit below the fold of the service list: narrow the list
// first. The landing page may still be on its way after the sign-in, so the
// choice is repeated until the page is the service's own.
async function openFromSidebar(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('CloudFront');
  await app.waitFor(async () => {
    if ((await path(app)) === '/cloudfront') return true;
    await openService(app, 'CloudFront');
    return (await path(app)) === '/cloudfront';
  }, { what: 'the CloudFront page' });
}

describe('CloudFront distributions', () => {
  let app;
  let hostsBefore;
  before(async () => {
    await fakeAdmin.reset();
    [web, off, ...fillers] = await seedDistributions(distributions);
    WEB = web.Id;
    OFF = off.Id;
    await seedMetrics([metric('Requests', 1200), metric('BytesDownloaded', 5242880), metric('4xxErrorRate', 2.5), metric('5xxErrorRate', 0.25)]);
    hostsBefore = metricHosts().length;
    app = await launchProgram({ name: 'cloudfront-distributions', aws: PROFILE });
    await signIn(app);
    // Signed in to another region than the one CloudFront keeps its metrics in.
    await choose(await app.driver.findElement(By.id('sidebar-region')), 'eu-west-1');
    await app.waitFor(async () => (await app.driver.executeScript("return document.getElementById('sidebar-region')?.value")) === 'eu-west-1', { what: 'the region eu-west-1' });
  });
  after(async () => {
    await app?.stop();
    await motoAdmin.transition('cloudfront::distribution', null);
  });

  it('lists the distributions 50 a page with their columns, and pages on and back', async () => {
    await openFromSidebar(app);
    await row(app, WEB);
    const rows = await tableRows(app);
    assert.equal(rows.length, 50);
    assert.deepEqual(rows.slice(0, 3), [
      [WEB, web.DomainName, 'www.e2e.example, cdn.e2e.example', '🟢 Enabled', 'Deployed', 'E2E web site'],
      [OFF, off.DomainName, '-', '🔴 Disabled', 'InProgress', '-'],
      [fillers[0].Id, fillers[0].DomainName, '-', '🟢 Enabled', 'Deployed', 'filler 0'],
    ]);
    await app.screenshot('cloudfront-distributions');

    const next = await app.driver.findElement(By.css('button[aria-label="Next page"]'));
    const previous = await app.driver.findElement(By.css('button[aria-label="Previous page"]'));
    assert.equal(await previous.isEnabled(), false);
    await next.click();
    await row(app, fillers[49].Id);
    assert.deepEqual((await tableRows(app)).map((r) => r[0]), [fillers[48].Id, fillers[49].Id]);
    assert.equal(await next.isEnabled(), false);
    await previous.click();
    await row(app, WEB);
    assert.equal((await tableRows(app)).length, 50);
    assert.deepEqual((await calls('cloudfront', 'ListDistributions')).map((c) => c.status), [200, 200, 200]);
  });

  it('opens a distribution\'s page with its cards, alternate domain names and four charts from us-east-1', async () => {
    await (await (await row(app, WEB)).findElement(By.xpath(`.//button[normalize-space()="${WEB}"]`))).click();
    await app.waitFor(async () => (await path(app)) === `/cloudfront/${WEB}`, { what: 'the distribution page' });
    await waitForText(app, 'Metrics Dashboard');
    const text = await app.documentText();
    for (const t of [web.DomainName, 'Deployed (Enabled)', 'PriceClass_100', 'http2and3', 'Alternate Domain Names', 'www.e2e.example', 'cdn.e2e.example']) {
      assert.ok(text.includes(t), `the page shows ${t}`);
    }
    const cards = await app.driver.executeScript(`
      return [...document.querySelectorAll('main h3')].slice(0, 4).map((h) => [h.textContent.trim(), h.nextElementSibling.textContent.trim()]);`);
    assert.deepEqual(cards, [['Status', 'Deployed (Enabled)'], ['Price Class', 'PriceClass_100'], ['HTTP Version', 'http2and3'], ['Origins', '2']]);
    await app.waitFor(async () => (await drawnCharts(app)) === 4, { what: 'four drawn charts' });
    assert.ok(!(await app.documentText()).includes('No data available'));
    assert.deepEqual((await calls('cloudwatch', 'GetMetricStatistics')).map((c) => c.status), [200, 200, 200, 200]);
    assert.deepEqual(metricHosts().slice(hostsBefore), Array(4).fill('monitoring.us-east-1.amazonaws.com'));
    await app.waitFor(async () => (await app.driver.executeScript("return document.querySelector('header').textContent")).includes(WEB), { what: 'the distribution crumb in the header' });
    await app.screenshot('cloudfront-distribution-page');
  });

  it('reloads the charts for another range', async () => {
    const select = await app.driver.wait(until.elementLocated(By.css('select[aria-label="Metric range"]')), 5000);
    await choose(select, '604800');
    await app.waitFor(async () => (await calls('cloudwatch', 'GetMetricStatistics')).length === 8, { what: 'four more metric requests' });
    await app.waitFor(async () => (await drawnCharts(app)) === 4, { what: 'four drawn charts' });
    assert.ok(!(await app.documentText()).includes('No data available'));
    await app.screenshot('cloudfront-distribution-page-7-days');
  });

  it('shows a disabled distribution in red without alternate domain names, and its charts without data', async () => {
    await app.driver.get(`${await app.origin()}/cloudfront/${OFF}`);
    await waitForText(app, 'Metrics Dashboard', { timeoutMs: 20000 });
    const status = await app.driver.findElement(By.xpath('//main//h3[normalize-space()="Status"]/following-sibling::*[1]'));
    assert.equal(await app.driver.executeScript('return arguments[0].textContent.trim()', status), 'InProgress (Disabled)');
    assert.match(await status.getAttribute('class'), /text-red/);
    assert.deepEqual(await app.driver.findElements(By.xpath('//main//h2[normalize-space()="Alternate Domain Names"]')), []);
    await app.waitFor(async () => (await app.documentText()).split('No data available').length - 1 === 4, { what: 'four empty charts' });
  });

  it('shows the message of a distribution that does not exist', async () => {
    await app.driver.get(`${await app.origin()}/cloudfront/E2E0GONE0000009`);
    await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: 20000, what: 'the red banner' });
    assert.deepEqual((await banners(app)).error, ['The specified distribution does not exist.']);
  });

  it('shows a refused list as the error\'s name and message', async () => {
    await fakeAdmin.fault({ service: 'cloudfront', action: 'ListDistributions', status: 403, code: 'AccessDenied', message: DENIED });
    await app.driver.get(`${await app.origin()}/cloudfront`);
    await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: 20000, what: 'the red banner' });
    assert.deepEqual((await banners(app)).error, [`AccessDenied: ${DENIED}`]);
    await waitForText(app, 'No results found.');
    const refused = (await calls('cloudfront', 'ListDistributions')).filter((c) => c.errorCode);
    assert.deepEqual(refused.map((c) => [c.status, c.errorCode]), [[403, 'AccessDenied']]);
    await app.screenshot('cloudfront-distributions-refused');
  });
});
