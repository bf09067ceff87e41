// The IAM console against moto (and the fake for the pages of the user list,
// which moto answers whole, and for the refusal of a new version of an AWS
// managed policy, which moto makes): the user list paged 50 at a time, a user
// with its groups and policies, an inline policy edited in its dialog and read
// back from IAM, a role's trust policy saved (and refused while it is no JSON),
// and a new default version of a managed policy.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  GetPolicyCommand, GetPolicyVersionCommand, GetRoleCommand, GetUserPolicyCommand, IAMClient, ListPolicyVersionsCommand,
} from '@aws-sdk/client-iam';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedIam } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import {
  banners, clickWhenThere, DEFAULT_PROFILE, editorText, openService, openTab, path, row, signIn, tableRows, typeInEditor, waitForMessage, waitForText,
} from './console-pages.js';

// An AWS managed policy moto has, with a document short enough to show whole.
const READ_ONLY = 'arn:aws:iam::aws:policy/AmazonS3ReadOnlyAccess';
const APP_READ = 'arn:aws:iam::123456789012:policy/team/e2e-app-read';
// A number beyond 2^53 in a condition: it must come back exactly as stored
// (moto takes a number in a condition only inside a list).
const BIG = '12345678901234567891';
const READ_LOGS = `{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"logs:Get*","Resource":"*","Condition":{"NumericLessThan":{"aws:MultiFactorAuthAge":[${BIG}]}}}]}`;
const TRUST = { Version: '2012-10-17', Statement: [{ Effect: 'Allow', Principal: { Service: 'ec2.amazonaws.com' }, Action: 'sts:AssumeRole' }] };
const others = Array.from({ length: 54 }, (_, i) => ({ UserName: `e2e-user-${String(i + 1).padStart(2, '0')}` }));

const indented = (text) => JSON.stringify(JSON.parse(text), null, 4);
const decode = (encoded) => decodeURIComponent(encoded);
const iam = () => awsClient(IAMClient);
const inlinePolicy = async (UserName, PolicyName) => (await iam().send(new GetUserPolicyCommand({ UserName, PolicyName }))).PolicyDocument;
const trustPolicy = async (RoleName) => (await iam().send(new GetRoleCommand({ RoleName }))).Role.AssumeRolePolicyDocument;
const policyVersions = async (PolicyArn) => (await iam().send(new ListPolicyVersionsCommand({ PolicyArn }))).Versions
  .sort((a, b) => Number(a.VersionId.slice(1)) - Number(b.VersionId.slice(1)));
const iamCalls = async (action) => (await fakeAdmin.calls()).filter((c) => c.service === 'iam' && c.action === action);
const button = (text) => By.xpath(`//main//button[normalize-space()="${text}"]`);
const tab = (text) => By.xpath(`//main//button[@role="tab"][normalize-space()="${text}"]`);
const dialog = (title) => `[role="dialog"][aria-label="${title}"]`;

async function openIam(app) {
  await app.driver.findElement(By.css('input[placeholder="Search services..."]')).sendKeys('IAM');
  await app.waitFor(async () => {
    if ((await path(app)) === '/iam/users') return true;
    await openService(app, 'IAM');
    return (await path(app)) === '/iam/users';
  }, { what: 'the IAM user list' });
}

async function noDialog(app) {
  await app.waitFor(async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0, { what: 'the dialog to close' });
}

describe('IAM users, groups, roles and policies', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedIam({
      groups: [{ GroupName: 'e2e-devs' }],
      policies: [{ PolicyName: 'e2e-app-read', Path: '/team/', Document: { Version: '2012-10-17', Statement: [{ Effect: 'Allow', Action: 's3:GetObject', Resource: '*' }] } }],
      roles: [{ RoleName: 'e2e-app-role', AssumeRolePolicyDocument: TRUST, MaxSessionDuration: 5400, AttachedPolicies: [APP_READ] }],
      users: [
        { UserName: 'e2e-alice', Groups: ['e2e-devs'], AttachedPolicies: [READ_ONLY], InlinePolicies: { ReadLogs: READ_LOGS } },
        ...others,
      ],
    });
    app = await launchProgram({ name: 'iam-console', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the users 50 at a time and pages to the rest and back', async () => {
    await openIam(app);
    await row(app, 'e2e-alice');
    assert.equal((await tableRows(app)).length, 50);
    await waitForText(app, 'Displaying 50 items');
    await app.screenshot('iam-users');
    await clickWhenThere(app, By.css('main button[aria-label="Next page"]'));
    await app.waitFor(async () => (await tableRows(app)).length === 5, { what: 'the second page' });
    assert.deepEqual((await tableRows(app)).map((r) => r[0]), ['e2e-user-50', 'e2e-user-51', 'e2e-user-52', 'e2e-user-53', 'e2e-user-54']);
    await clickWhenThere(app, By.css('main button[aria-label="Previous page"]'));
    await row(app, 'e2e-alice');
    assert.deepEqual((await iamCalls('ListUsers')).map((c) => c.status), [200, 200, 200]);
    assert.deepEqual((await banners(app)).error, []);
  });

  it('opens a user with its overview, groups and policies', async () => {
    await (await (await row(app, 'e2e-alice')).findElement(By.xpath('.//button[normalize-space()="e2e-alice"]'))).click();
    await app.waitFor(async () => (await path(app)) === '/iam/users/e2e-alice', { what: 'the user page' });
    await waitForText(app, 'arn:aws:iam::123456789012:user/e2e-alice');
    assert.ok((await app.documentText()).includes('User Overview'));
    await app.screenshot('iam-user-overview');

    await clickWhenThere(app, tab('Groups'));
    await row(app, 'e2e-devs');
    await clickWhenThere(app, tab('Policies'));
    await row(app, 'AmazonS3ReadOnlyAccess');
    await waitForText(app, 'Edit ▸');
    assert.deepEqual((await iamCalls('GetUser')).length, 1);
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('iam-user-policies');
  });

  it('edits an inline policy in its dialog; IAM holds the text as typed', async () => {
    await clickWhenThere(app, By.xpath('//main//button[contains(normalize-space(), "ReadLogs")]'));
    const scope = dialog('Edit Inline Policy: ReadLogs');
    // JSON.parse would round the big number: the expected text is laid out around it.
    const shown = indented(READ_LOGS.replace(BIG, '"BIG"')).replace('"BIG"', BIG);
    await app.waitFor(async () => (await editorText(app, scope)) === shown, { what: 'the decoded, indented document with its big number' });
    await app.screenshot('iam-inline-policy-dialog');

    const typed = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":["logs:Get*","logs:Describe*"],"Resource":"*"}]}';
    await typeInEditor(app, scope, typed);
    await app.waitFor(async () => (await editorText(app, scope)) === typed, { what: 'the typed document in the editor' });
    await clickWhenThere(app, By.xpath(`//*[@role="dialog"]//button[normalize-space()="Save"]`));
    await noDialog(app);
    const held = await inlinePolicy('e2e-alice', 'ReadLogs');
    assert.notEqual(held, typed, 'IAM keeps the document URL-encoded');
    assert.equal(decode(held), typed);
    assert.deepEqual((await iamCalls('PutUserPolicy')).map((c) => c.status), [200]);

    // Read back: the page loaded again, and the dialog shows the saved document.
    await app.waitFor(async () => (await iamCalls('GetUser')).length === 2, { what: 'the reload after the save' });
    await clickWhenThere(app, By.xpath('//main//button[contains(normalize-space(), "ReadLogs")]'));
    await app.waitFor(async () => (await editorText(app, scope)) === indented(typed), { what: 'the saved document' });
    await clickWhenThere(app, By.xpath(`//*[@role="dialog"]//button[normalize-space()="Cancel"]`));
    await noDialog(app);
  });

  it('refuses a trust policy that is no JSON, then saves one', async () => {
    await openTab(app, 'Roles');
    await app.waitFor(async () => (await path(app)) === '/iam/roles', { what: 'the role list' });
    await (await (await row(app, 'e2e-app-role')).findElement(By.xpath('.//button[normalize-space()="e2e-app-role"]'))).click();
    await app.waitFor(async () => (await path(app)) === '/iam/roles/e2e-app-role', { what: 'the role page' });
    await waitForText(app, '1.5 hours');
    await clickWhenThere(app, tab('Trust Relationships'));
    await app.waitFor(async () => (await editorText(app)) === JSON.stringify(TRUST, null, 4), { what: 'the trust policy, indented by 4 spaces' });

    await typeInEditor(app, 'main', 'not json');
    await clickWhenThere(app, button('Save Policy'));
    await app.waitFor(async () => (await banners(app)).error.some((e) => e.startsWith('Invalid JSON: ')), { what: 'the JSON refusal' });
    assert.deepEqual(await iamCalls('UpdateAssumeRolePolicy'), []);
    await app.screenshot('iam-trust-invalid');

    const typed = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Principal":{"Service":"lambda.amazonaws.com"},"Action":"sts:AssumeRole"}]}';
    await typeInEditor(app, 'main', typed);
    await clickWhenThere(app, button('Save Policy'));
    await waitForMessage(app, 'Trust policy updated successfully.');
    assert.deepEqual((await banners(app)).error, []);
    assert.equal(decode(await trustPolicy('e2e-app-role')), typed);
    await app.waitFor(async () => (await editorText(app)) === indented(typed), { what: 'the saved trust policy after the reload' });
    await app.screenshot('iam-trust-saved');
  });

  it('creates a new default version of a managed policy', async () => {
    await clickWhenThere(app, tab('Policies'));
    await (await (await row(app, 'e2e-app-read')).findElement(By.xpath('.//button[normalize-space()="e2e-app-read"]'))).click();
    await app.waitFor(async () => (await path(app)) === `/iam/policies/${encodeURIComponent(APP_READ)}`, { what: 'the policy page' });
    await waitForText(app, 'Policy Overview');
    await clickWhenThere(app, tab('Policy Document JSON'));
    await waitForText(app, 'Currently editing: v1');
    await app.waitFor(async () => (await editorText(app)).includes('"s3:GetObject"'), { what: 'the default version\'s document' });

    const typed = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":["s3:GetObject","s3:ListBucket"],"Resource":"*"}]}';
    await typeInEditor(app, 'main', typed);
    await clickWhenThere(app, button('Save Policy'));
    await waitForMessage(app, 'New policy version created and set as default.');
    await waitForText(app, 'Currently editing: v2');
    assert.equal((await iam().send(new GetPolicyCommand({ PolicyArn: APP_READ }))).Policy.DefaultVersionId, 'v2');
    assert.deepEqual((await policyVersions(APP_READ)).map((v) => [v.VersionId, v.IsDefaultVersion]), [['v1', false], ['v2', true]]);
    const v2 = (await iam().send(new GetPolicyVersionCommand({ PolicyArn: APP_READ, VersionId: 'v2' }))).PolicyVersion;
    assert.equal(decode(v2.Document), typed);
    await app.waitFor(async () => (await editorText(app)) === indented(typed), { what: 'the new version\'s document' });
    await app.screenshot('iam-policy-version');
  });

  it('shows the refusal of a new version of an AWS managed policy', async () => {
    const versions = (await policyVersions(READ_ONLY)).map((v) => v.VersionId);
    await app.driver.get(`${await app.origin()}/iam/policies/${encodeURIComponent(READ_ONLY)}`);
    await waitForText(app, 'Policy Overview', { timeoutMs: 30000 });
    await clickWhenThere(app, tab('Policy Document JSON'));
    await app.waitFor(async () => (await editorText(app)).includes('"s3:Get*"'), { what: 'the AWS managed policy\'s document' });
    await clickWhenThere(app, button('Save Policy'));
    await app.waitFor(async () => (await banners(app)).error.some((e) => e.includes('iam:CreatePolicyVersion')), { what: 'the refusal' });
    assert.deepEqual((await policyVersions(READ_ONLY)).map((v) => v.VersionId), versions, 'no new version');
    await app.screenshot('iam-policy-refused');
  });
});
