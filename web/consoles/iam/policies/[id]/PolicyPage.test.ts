import { CreatePolicyVersionCommand, GetPolicyCommand, GetPolicyVersionCommand, IAMClient, type Policy } from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { editorText, typeInEditor } from '$lib/testing/jsonEditor';
import PolicyPage from './PolicyPage.svelte';

const iam = mockClient(IAMClient);
const ARN = 'arn:aws:iam::123456789012:policy/team/app-read';
const v1 = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"s3:GetObject","Resource":"arn:aws:s3:::bucket/*"}]}';
const v2 = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":["s3:GetObject","s3:ListBucket"],"Resource":"*"}]}';
const policy = (extra: Partial<Policy> = {}): Policy => ({
  PolicyName: 'app-read',
  PolicyId: 'ANPAAPP',
  Arn: ARN,
  DefaultVersionId: 'v1',
  AttachmentCount: 0,
  CreateDate: new Date('2024-01-01T00:00:00Z'),
  UpdateDate: new Date('2024-02-01T00:00:00Z'),
  ...extra
});

const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const card = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling?.textContent?.trim();
const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const editing = () => screen.getByTestId('editing-version').textContent;
const order = () => iam.calls().map((c) => (c.args[0] as { constructor: { name: string } }).constructor.name);

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  signInForTests();
  iam.on(GetPolicyCommand).resolves({ Policy: policy() });
  iam.on(GetPolicyVersionCommand, { VersionId: 'v1' }).resolves({ PolicyVersion: { VersionId: 'v1', IsDefaultVersion: true, Document: encodeURIComponent(v1) } });
  iam.on(GetPolicyVersionCommand, { VersionId: 'v2' }).resolves({ PolicyVersion: { VersionId: 'v2', IsDefaultVersion: true, Document: encodeURIComponent(v2) } });
});

describe('the policy page', () => {
  it('loads the policy, then its default version, and names it in the trail', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await waitFor(() => expect(order()).toEqual(['GetPolicyCommand', 'GetPolicyVersionCommand']));
    expect(iam.commandCalls(GetPolicyCommand)[0].args[0].input).toStrictEqual({ PolicyArn: ARN });
    expect(iam.commandCalls(GetPolicyVersionCommand)[0].args[0].input).toStrictEqual({ PolicyArn: ARN, VersionId: 'v1' });
    await waitFor(() => expect(card('Policy ID')).toBe('ANPAAPP'));
    expect(screen.getByRole('heading', { name: 'Policy Overview' })).toBeTruthy();
    expect([card('Default Version'), card('Attachment Count'), card('ARN')]).toEqual(['v1', '0', ARN]);
    expect(breadcrumbStore.resources).toEqual([{ name: 'app-read', path: '/iam/policies/x' }]);

    await tab('Policy Document JSON');
    expect(editing()).toBe('v1');
    await waitFor(() => expect(editorText()).toBe(JSON.stringify(JSON.parse(v1), null, 4)));
  });

  it('loads no version for a policy without a default one', async () => {
    iam.on(GetPolicyCommand).resolves({ Policy: policy({ DefaultVersionId: undefined, AttachmentCount: undefined }) });
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await waitFor(() => expect(card('Attachment Count')).toBe('N/A'));
    expect(order()).toEqual(['GetPolicyCommand']);
    await tab('Policy Document JSON');
    expect(editing()).toBe('');
    expect(editorText()).toBe('');
  });

  it('creates a new default version from the edited text and shows it after the reload', async () => {
    iam.on(CreatePolicyVersionCommand).callsFake(async () => {
      iam.on(GetPolicyCommand).resolves({ Policy: policy({ DefaultVersionId: 'v2' }) });
      return { PolicyVersion: { VersionId: 'v2', IsDefaultVersion: true } };
    });
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await tab('Policy Document JSON');
    await waitFor(() => expect(editorText()).toContain('s3:GetObject'));
    typeInEditor(v2);
    await fireEvent.click(screen.getByRole('button', { name: 'Save Policy' }));
    await waitFor(() => expect(status()).toBe('New policy version created and set as default.'));
    expect(iam.commandCalls(CreatePolicyVersionCommand)[0].args[0].input).toStrictEqual({ PolicyArn: ARN, PolicyDocument: v2, SetAsDefault: true });
    await waitFor(() => expect(editing()).toBe('v2'));
    await waitFor(() => expect(editorText()).toBe(JSON.stringify(JSON.parse(v2), null, 4)));
  });

  it.each([
    ['a policy at its version limit', 'LimitExceeded', 'A managed policy can have up to 5 versions.'],
    ['a policy managed by AWS', 'AccessDenied', 'User is not authorized to perform: iam:CreatePolicyVersion on resource: policy ReadOnlyAccess']
  ])('shows the refusal for %s and changes nothing else', async (_name, code, message) => {
    iam.on(CreatePolicyVersionCommand).rejects(Object.assign(new Error(message), { name: code }));
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await tab('Policy Document JSON');
    await waitFor(() => expect(editorText()).toContain('s3:GetObject'));
    typeInEditor(v2);
    await fireEvent.click(screen.getByRole('button', { name: 'Save Policy' }));
    await waitFor(() => expect(alert()).toBe(message));
    expect(editorText()).toBe(v2);
    expect(editing()).toBe('v1');
    expect(iam.commandCalls(GetPolicyCommand)).toHaveLength(1);
  });

  it('refuses a document that is not JSON before sending', async () => {
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await tab('Policy Document JSON');
    await waitFor(() => expect(editorText()).toContain('s3:GetObject'));
    typeInEditor('nope');
    await fireEvent.click(screen.getByRole('button', { name: 'Save Policy' }));
    await waitFor(() => expect(alert()).toMatch(/^Invalid JSON: ./));
    expect(iam.commandCalls(CreatePolicyVersionCommand)).toHaveLength(0);
  });

  it('keeps the overview when the version cannot be read', async () => {
    iam.on(GetPolicyVersionCommand).rejects(Object.assign(new Error('denied iam:GetPolicyVersion'), { name: 'AccessDenied' }));
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await waitFor(() => expect(alert()).toBe('denied iam:GetPolicyVersion'));
    expect(card('Policy Name')).toBe('app-read');
  });
});

describe('the policy document editor', () => {
  const saveButton = () => screen.getByRole('button', { name: /^(Save Policy|Saving\.\.\.)$/ });

  it('offers no save while the default version is on its way, nor after it could not be read', async () => {
    iam.on(GetPolicyVersionCommand, { VersionId: 'v1' }).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await tab('Policy Document JSON');
    expect(saveButton()).toHaveProperty('disabled', true);
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(saveButton()).toHaveProperty('disabled', true);
    await fireEvent.click(saveButton());
    expect(iam.commandCalls(CreatePolicyVersionCommand)).toHaveLength(0);
  });

  it('shows a failed reload after a new version beside the success', async () => {
    iam.on(CreatePolicyVersionCommand).resolves({ PolicyVersion: { VersionId: 'v2' } });
    render(PolicyPage, { policyArn: ARN, path: '/iam/policies/x' });
    await tab('Policy Document JSON');
    await waitFor(() => expect(saveButton()).toHaveProperty('disabled', false));
    iam.on(GetPolicyCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    typeInEditor(v2);
    await fireEvent.click(saveButton());
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(status()).toBe('New policy version created and set as default.');
    // The saved text stays: it is the stored document now.
    expect(editorText()).toBe(v2);
  });
});
