// The CloudFormation console against moto: a stack made from a template, in the
// region's list and on its page with its resources, and the service's error for
// a stack it does not know. Then against the fake: the region's stacks paged two
// at a time with their status marks, a stack's page with its cards and
// resources, a stack opened by its id, and a stack of more resources than one
// answer holds. These are the fake's: moto completes every stack at once (no
// failed or in-progress stacks), pages DescribeStacks only by 50, and answers
// ListStackResources canned (every resource CREATE_COMPLETE, without a time,
// in one page).
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { CloudFormationClient, ListStackResourcesCommand } from '@aws-sdk/client-cloudformation';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedStacks } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import { banners, DEFAULT_PROFILE, openService, path, row, signIn, tableRows, waitForText } from './console-pages.js';

const CREATED = '2024-03-02T08:15:00.000Z';
const UPDATED = '2024-03-02T08:17:30.000Z';
const WEB_ID = 'arn:aws:cloudformation:us-east-1:123456789012:stack/e2e-web/5f2b7c10-0e2e-11ef-9000-0a1b2c3d4e5f';

const stacks = [
  {
    StackName: 'e2e-web', StackId: WEB_ID, StackStatus: 'UPDATE_ROLLBACK_COMPLETE', CreationTime: CREATED, Description: 'The web tier',
    Resources: [
      { LogicalResourceId: 'SiteBucket', PhysicalResourceId: 'e2e-web-sitebucket-1x2y3z', ResourceType: 'AWS::S3::Bucket', ResourceStatus: 'CREATE_COMPLETE', Timestamp: UPDATED },
      { LogicalResourceId: 'WorkQueue', PhysicalResourceId: 'https://sqs.us-east-1.amazonaws.com/123456789012/e2e-work', ResourceType: 'AWS::SQS::Queue', ResourceStatus: 'UPDATE_FAILED', Timestamp: UPDATED },
    ],
  },
  { StackName: 'e2e-broken', StackStatus: 'CREATE_FAILED', CreationTime: CREATED },
  { StackName: 'e2e-busy', StackStatus: 'UPDATE_IN_PROGRESS', CreationTime: CREATED, Description: 'Being updated' },
  { StackName: 'e2e-elsewhere', StackStatus: 'CREATE_COMPLETE', region: 'eu-west-1' },
];

// A date as the web view writes it in local time.
const local = (app, iso) => app.driver.executeScript('return new Date(arguments[0]).toLocaleString()', iso);

async function cfnCalls(action) {
  return (await fakeAdmin.calls()).filter((c) => c.service === 'cloudformation' && c.action === action);
}

// The service may sit below the fold of the service list: narrow the list
// first. The landing page may still be on its way after the sign-in, so the
// choice is repeated until the page is the service's own.
async function openFromSidebar(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('CloudFormation');
  await app.waitFor(async () => {
    if ((await path(app)) === '/cloudformation') return true;
    await openService(app, 'CloudFormation');
    return (await path(app)) === '/cloudformation';
  }, { what: 'the CloudFormation page' });
}

// The cards of a stack's page: [heading, value].
const cards = (app) => app.driver.executeScript(`
  return [...document.querySelectorAll('main h3')].map((h) => [h.textContent.trim(), h.nextElementSibling.textContent.trim()]);`);

describe('CloudFormation stacks', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    app = await launchProgram({ name: 'cloudformation-stacks', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  describe('on moto', () => {
    let web;
    let resources;
    before(async () => {
      [web] = await seedStacks([{
        StackName: 'e2e-moto-web',
        Template: { Description: 'The web tier on moto', Resources: { WorkQueue: { Type: 'AWS::SQS::Queue' }, SiteBucket: { Type: 'AWS::S3::Bucket' } } },
      }]);
      ({ StackResourceSummaries: resources } = await awsClient(CloudFormationClient).send(new ListStackResourcesCommand({ StackName: 'e2e-moto-web' })));
    });

    it('lists the stack made from its template, and opens its page with its cards and resources', async () => {
      await openFromSidebar(app);
      await row(app, 'e2e-moto-web');
      const created = await local(app, web.CreationTime.toISOString());
      assert.deepEqual(await tableRows(app), [['e2e-moto-web', '🟢 CREATE_COMPLETE', created, 'The web tier on moto']]);
      await (await (await row(app, 'e2e-moto-web')).findElement(By.xpath('.//button[normalize-space()="e2e-moto-web"]'))).click();
      await app.waitFor(async () => (await path(app)) === '/cloudformation/e2e-moto-web', { what: 'the stack page' });
      await row(app, 'WorkQueue');
      assert.deepEqual(await cards(app), [['Stack ID', web.StackId], ['Status', 'CREATE_COMPLETE'], ['Created', created], ['Description', 'The web tier on moto']]);
      assert.deepEqual(resources.map((r) => r.LogicalResourceId).sort(), ['SiteBucket', 'WorkQueue']);
      // moto's summaries carry no time (it misspells the member, and its answer leaves it out).
      assert.ok(resources.every((r) => r.LastUpdatedTimestamp === undefined));
      const rows = resources.map((r) => [r.LogicalResourceId, r.PhysicalResourceId, r.ResourceType, 'CREATE_COMPLETE', '-']);
      assert.deepEqual(await tableRows(app), rows);
      assert.match(rows.find((r) => r[0] === 'WorkQueue')[1], /^https:\/\/sqs\.us-east-1\.amazonaws\.com\/123456789012\/e2e-moto-web-WorkQueue-/);
      assert.deepEqual((await cfnCalls('ListStackResources')).map((c) => c.status), [200]);
      assert.deepEqual((await banners(app)).error, []);
      await app.screenshot('cloudformation-moto-stack-page');
    });

    it('shows the service\'s error and no stack for a name it does not know', async () => {
      const before = (await fakeAdmin.calls()).length;
      // A fresh start at the page's address signs in again silently with the saved profile.
      await app.driver.get(`${await app.origin()}/cloudformation/e2e-missing`);
      await app.waitFor(async () => (await banners(app)).error.length > 0, { timeoutMs: 20000, what: 'the red banner' });
      assert.deepEqual((await banners(app)).error, ['Stack with id e2e-missing does not exist']);
      assert.deepEqual(await app.driver.findElements(By.xpath('//main//h2[normalize-space()="Resources"]')), []);
      const failed = (await fakeAdmin.calls()).slice(before).filter((c) => c.service === 'cloudformation' && c.errorCode);
      assert.deepEqual(failed.map((c) => [c.action, c.status, c.errorCode]).sort(), [
        ['DescribeStacks', 400, 'ValidationError'],
        ['ListStackResources', 400, 'ValidationError'],
      ]);
      await app.screenshot('cloudformation-stack-not-found');
    });
  });

  describe('on the fake', () => {
    before(async () => {
      await fakeAdmin.reset();
      await fakeAdmin.seed({ cloudformation: { stacks, pageSize: 2 } });
    });

    it('lists the region\'s stacks two a page with their marks, and pages on and back', async () => {
      await openFromSidebar(app);
      await row(app, 'e2e-web');
      const created = await local(app, CREATED);
      assert.deepEqual(await tableRows(app), [
        ['e2e-web', '🟢 UPDATE_ROLLBACK_COMPLETE', created, 'The web tier'],
        ['e2e-broken', '🔴 CREATE_FAILED', created, '-'],
      ]);
      await app.screenshot('cloudformation-stacks');

      const next = await app.driver.findElement(By.css('button[aria-label="Next page"]'));
      const previous = await app.driver.findElement(By.css('button[aria-label="Previous page"]'));
      assert.equal(await previous.isEnabled(), false);
      await next.click();
      await row(app, 'e2e-busy');
      assert.deepEqual(await tableRows(app), [['e2e-busy', '🟡 UPDATE_IN_PROGRESS', created, 'Being updated']]);
      assert.equal(await next.isEnabled(), false);
      await previous.click();
      await row(app, 'e2e-web');
      assert.equal((await tableRows(app)).length, 2);
      assert.deepEqual((await cfnCalls('DescribeStacks')).map((c) => c.status), [200, 200, 200]);
      assert.deepEqual((await banners(app)).error, []);
    });

    it('opens a stack\'s page with its cards and its resources', async () => {
      await (await (await row(app, 'e2e-web')).findElement(By.xpath('.//button[normalize-space()="e2e-web"]'))).click();
      await app.waitFor(async () => (await path(app)) === '/cloudformation/e2e-web', { what: 'the stack page' });
      await waitForText(app, 'Resources');
      await row(app, 'SiteBucket');
      assert.deepEqual(await cards(app), [
        ['Stack ID', WEB_ID],
        ['Status', 'UPDATE_ROLLBACK_COMPLETE'],
        ['Created', await local(app, CREATED)],
        ['Description', 'The web tier'],
      ]);
      const updated = await local(app, UPDATED);
      assert.deepEqual(await tableRows(app), [
        ['SiteBucket', 'e2e-web-sitebucket-1x2y3z', 'AWS::S3::Bucket', 'CREATE_COMPLETE', updated],
        ['WorkQueue', 'https://sqs.us-east-1.amazonaws.com/123456789012/e2e-work', 'AWS::SQS::Queue', 'UPDATE_FAILED', updated],
      ]);
      assert.deepEqual((await cfnCalls('ListStackResources')).map((c) => c.status), [200]);
      await app.waitFor(async () => (await app.driver.executeScript("return document.querySelector('header').textContent")).includes('e2e-web'), { what: 'the stack crumb in the header' });
      await app.screenshot('cloudformation-stack-page');
    });

    it('opens a stack by its id (an ARN) as well, named by its stack name', async () => {
      await app.driver.get(`${await app.origin()}/cloudformation/${encodeURIComponent(WEB_ID)}`);
      await row(app, 'SiteBucket');
      const stackId = await app.driver.executeScript(`
        return [...document.querySelectorAll('main h3')].find((h) => h.textContent.trim() === 'Stack ID')?.nextElementSibling.textContent.trim();`);
      assert.equal(stackId, WEB_ID);
      const crumbs = await app.driver.executeScript("return document.querySelector('header').textContent");
      assert.ok(crumbs.includes('e2e-web') && !crumbs.includes('arn:aws'), crumbs);
    });

    it('shows every resource of a stack of 150, paged through ListStackResources', async () => {
      const resources = Array.from({ length: 150 }, (_, i) => ({ LogicalResourceId: `Queue${String(i).padStart(3, '0')}`, ResourceType: 'AWS::SQS::Queue', ResourceStatus: 'CREATE_COMPLETE' }));
      await fakeAdmin.seed({ cloudformation: { stacks: [{ StackName: 'e2e-large', StackStatus: 'CREATE_COMPLETE', CreationTime: CREATED, Resources: resources }] } });
      const before = (await cfnCalls('ListStackResources')).length;
      await app.driver.get(`${await app.origin()}/cloudformation/e2e-large`);
      await app.waitFor(async () => (await app.documentText()).includes('Displaying 150 items'), { timeoutMs: 20000, what: 'all 150 resources' });
      assert.deepEqual((await cfnCalls('ListStackResources')).slice(before).map((c) => c.status), [200, 200]);
      assert.deepEqual((await banners(app)).error, []);
    });
  });
});
