import {
  GetRoleCommand,
  IAMClient,
  ListAttachedRolePoliciesCommand,
  ListRolePoliciesCommand,
  PutRolePolicyCommand,
  UpdateAssumeRolePolicyCommand,
  type Role
} from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { editorIn, editorText, typeInEditor } from '$lib/testing/jsonEditor';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import RolePage from './RolePage.svelte';

installInstantAnimations();

const iam = mockClient(IAMClient);
const trust = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Principal":{"Service":"ec2.amazonaws.com"},"Action":"sts:AssumeRole"}]}';
const indented = JSON.stringify(JSON.parse(trust), null, 4);
const role = (extra: Partial<Role> = {}): Role => ({
  RoleName: 'app-role',
  RoleId: 'AROAAPP',
  Arn: 'arn:aws:iam::123456789012:role/app-role',
  Path: '/',
  CreateDate: new Date('2024-01-01T00:00:00Z'),
  AssumeRolePolicyDocument: encodeURIComponent(trust),
  MaxSessionDuration: 43200,
  ...extra
});

const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const card = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling?.textContent?.trim();
const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const saveButton = () => screen.getByRole('button', { name: /^(Save Policy|Saving\.\.\.)$/ });

async function openTrust() {
  render(RolePage, { roleName: 'app-role', path: '/iam/roles/app-role' });
  await waitFor(() => expect(iam.commandCalls(ListRolePoliciesCommand)).toHaveLength(1));
  await tab('Trust Relationships');
  await waitFor(() => expect(editorText()).toBe(indented));
}

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  signInForTests();
  iam.on(GetRoleCommand).resolves({ Role: role() });
  iam.on(ListAttachedRolePoliciesCommand).resolves({ AttachedPolicies: [] });
  iam.on(ListRolePoliciesCommand).resolves({ PolicyNames: [] });
});

describe('the role page', () => {
  it.each([
    [43200, '12 hours'],
    [5400, '1.5 hours'],
    [undefined, 'N/A']
  ])('shows a session limit of %s seconds as %s', async (seconds, text) => {
    iam.on(GetRoleCommand).resolves({ Role: role({ MaxSessionDuration: seconds }) });
    breadcrumbStore.setResource('old', undefined, '/');
    render(RolePage, { roleName: 'app-role', path: '/iam/roles/app-role' });
    await waitFor(() => expect(card('Max Session Duration')).toBe(text));
    expect(screen.getByRole('heading', { name: 'Role Overview' })).toBeTruthy();
    expect(card('Role ID')).toBe('AROAAPP');
    expect(breadcrumbStore.resources).toEqual([{ name: 'app-role', path: '/iam/roles/app-role' }]);
  });

  it('saves the trust policy unedited as the indented text it shows, then loads again', async () => {
    iam.on(UpdateAssumeRolePolicyCommand).resolves({});
    await openTrust();
    expect(screen.getByRole('heading', { name: 'Assume Role Policy Document' })).toBeTruthy();
    await fireEvent.click(saveButton());
    await waitFor(() => expect(status()).toBe('Trust policy updated successfully.'));
    expect(iam.commandCalls(UpdateAssumeRolePolicyCommand)[0].args[0].input).toStrictEqual({ RoleName: 'app-role', PolicyDocument: indented });
    await waitFor(() => expect(iam.commandCalls(GetRoleCommand)).toHaveLength(2));
  });

  it('sends an edit as typed', async () => {
    iam.on(UpdateAssumeRolePolicyCommand).resolves({});
    await openTrust();
    const typed = trust.replace('ec2.amazonaws.com', 'lambda.amazonaws.com');
    typeInEditor(typed);
    await fireEvent.click(saveButton());
    await waitFor(() => expect(status()).toBe('Trust policy updated successfully.'));
    expect(iam.commandCalls(UpdateAssumeRolePolicyCommand)[0].args[0].input.PolicyDocument).toBe(typed);
  });

  it('refuses text that is not JSON, sends nothing and keeps the text', async () => {
    await openTrust();
    typeInEditor('{"Version": "2012-10-17"');
    await fireEvent.click(saveButton());
    await waitFor(() => expect(alert()).toMatch(/^Invalid JSON: ./));
    expect(iam.commandCalls(UpdateAssumeRolePolicyCommand)).toHaveLength(0);
    expect(editorText()).toBe('{"Version": "2012-10-17"');
    expect(status()).toBeUndefined();
  });

  // Saving replaces the whole trust policy: only once it has loaded.
  it('offers no save before the trust policy has loaded, nor after a failed load', async () => {
    let answer: (value: object) => void = () => {};
    iam.on(GetRoleCommand).callsFake(() => new Promise((r) => (answer = r)));
    const view = render(RolePage, { roleName: 'app-role', path: '/iam/roles/app-role' });
    await tab('Trust Relationships');
    expect(saveButton()).toHaveProperty('disabled', true);
    expect(editorIn().state.readOnly).toBe(true);
    await fireEvent.click(saveButton());
    answer({ Role: role() });
    await waitFor(() => expect(editorText()).toBe(indented));
    expect(saveButton()).toHaveProperty('disabled', false);
    view.unmount();

    iam.on(GetRoleCommand).rejects(Object.assign(new Error('User is not authorized to perform: iam:GetRole'), { name: 'AccessDenied' }));
    render(RolePage, { roleName: 'app-role', path: '/iam/roles/app-role' });
    await waitFor(() => expect(alert()).toBe('User is not authorized to perform: iam:GetRole'));
    await tab('Trust Relationships');
    expect(saveButton()).toHaveProperty('disabled', true);
    await fireEvent.click(saveButton());
    expect(iam.commandCalls(UpdateAssumeRolePolicyCommand)).toHaveLength(0);
  });

  it('keeps an unsaved trust edit when a save in the inline-policy dialog loads the page again', async () => {
    iam.on(PutRolePolicyCommand).resolves({});
    await openTrust();
    const typed = trust.replace('ec2.amazonaws.com', 'lambda.amazonaws.com');
    typeInEditor(typed);
    await tab('Policies');
    await fireEvent.click(screen.getByRole('button', { name: 'Create Inline Policy' }));
    const dialog = screen.getByRole('dialog');
    await fireEvent.input(within(dialog).getByLabelText('Policy Name'), { target: { value: 'ReadLogs' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(iam.commandCalls(GetRoleCommand)).toHaveLength(2));
    await waitFor(() => expect(iam.commandCalls(ListRolePoliciesCommand)).toHaveLength(2));
    await tab('Trust Relationships');
    expect(editorText()).toBe(typed);
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('tells of a stored trust policy that changed under an unsaved edit, and shows it when asked', async () => {
    await openTrust();
    typeInEditor('{"mine": true}');
    const other = trust.replace('ec2.amazonaws.com', 'ecs.amazonaws.com');
    iam.on(GetRoleCommand).resolves({ Role: role({ AssumeRolePolicyDocument: encodeURIComponent(other) }) });
    // A new sign-in loads the page again.
    signInForTests();
    await waitFor(() => expect(screen.getByRole('note').textContent).toContain('The stored document has changed since you began editing.'));
    expect(editorText()).toBe('{"mine": true}');
    await fireEvent.click(screen.getByRole('button', { name: 'Show stored document' }));
    expect(editorText()).toBe(JSON.stringify(JSON.parse(other), null, 4));
    expect(screen.queryByRole('note')).toBeNull();
  });

  it('shows a failed reload after a saved trust policy beside the success', async () => {
    iam.on(UpdateAssumeRolePolicyCommand).resolves({});
    await openTrust();
    iam.on(ListAttachedRolePoliciesCommand).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    await fireEvent.click(saveButton());
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(status()).toBe('Trust policy updated successfully.');
  });

  it('shows a refused save, keeps the edit, and clears the banner when the next save starts', async () => {
    let answer!: () => void;
    iam
      .on(UpdateAssumeRolePolicyCommand)
      .rejectsOnce(Object.assign(new Error('Invalid principal in policy'), { name: 'MalformedPolicyDocument' }))
      .callsFake(() => new Promise((r) => (answer = () => r({}))));
    await openTrust();
    typeInEditor(trust.replace('ec2.amazonaws.com', 'nobody'));
    await fireEvent.click(saveButton());
    await waitFor(() => expect(alert()).toBe('Invalid principal in policy'));
    expect(editorText()).toBe(trust.replace('ec2.amazonaws.com', 'nobody'));
    expect(iam.commandCalls(GetRoleCommand)).toHaveLength(1);

    await fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe('Saving...'));
    expect(saveButton()).toHaveProperty('disabled', true);
    expect(alert()).toBeUndefined();
    answer();
    await waitFor(() => expect(status()).toBe('Trust policy updated successfully.'));
    expect(saveButton().textContent).toBe('Save Policy');
  });
});
