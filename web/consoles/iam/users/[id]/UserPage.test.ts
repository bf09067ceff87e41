import {
  GetUserCommand,
  GetUserPolicyCommand,
  IAMClient,
  ListAttachedUserPoliciesCommand,
  ListGroupsForUserCommand,
  ListUserPoliciesCommand,
  PutUserPolicyCommand
} from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { editorText, typeInEditor } from '$lib/testing/jsonEditor';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import UserPage from './UserPage.svelte';

installInstantAnimations();

const iam = mockClient(IAMClient);
const created = new Date('2023-01-02T03:04:05Z');
const lastUsed = new Date('2024-06-07T08:09:10Z');
const user = { UserName: 'alice', UserId: 'AIDAALICE', Arn: 'arn:aws:iam::123456789012:user/alice', Path: '/', CreateDate: created, PasswordLastUsed: lastUsed };
const readLogs = '{"Version":"2012-10-17","Statement":[{"Effect":"Allow","Action":"logs:Get*","Resource":"*"}]}';

const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const card = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling?.textContent?.trim();
const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const order = () => iam.calls().map((c) => (c.args[0] as { constructor: { name: string } }).constructor.name);
const denied = (message: string) => Object.assign(new Error(message), { name: 'AccessDenied' });

async function open() {
  render(UserPage, { userName: 'alice', path: '/iam/users/alice' });
  await waitFor(() => expect(iam.commandCalls(ListUserPoliciesCommand)).toHaveLength(1));
  await new Promise((r) => setTimeout(r, 20));
}

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  iam.on(GetUserCommand).resolves({ User: user });
  iam.on(ListGroupsForUserCommand).resolves({ Groups: [{ GroupName: 'Admins', GroupId: 'AGPA1', Arn: 'arn:aws:iam::123456789012:group/Admins', Path: '/', CreateDate: created }] });
  iam.on(ListAttachedUserPoliciesCommand).resolves({ AttachedPolicies: [{ PolicyName: 'ReadOnlyAccess', PolicyArn: 'arn:aws:iam::aws:policy/ReadOnlyAccess' }] });
  iam.on(ListUserPoliciesCommand).resolves({ PolicyNames: ['ReadLogs'] });
  iam.on(GetUserPolicyCommand).resolves({ UserName: 'alice', PolicyName: 'ReadLogs', PolicyDocument: encodeURIComponent(readLogs) });
});

describe('the user page', () => {
  it('sends its four calls one after another, each with the user name alone', async () => {
    const timeline: string[] = [];
    const answer = <T,>(name: string, value: T) => async () => {
      timeline.push(`send ${name}`);
      await new Promise((r) => setTimeout(r, 5));
      timeline.push(`answer ${name}`);
      return value;
    };
    iam.on(GetUserCommand).callsFake(answer('GetUser', { User: user }));
    iam.on(ListGroupsForUserCommand).callsFake(answer('ListGroupsForUser', { Groups: [] }));
    iam.on(ListAttachedUserPoliciesCommand).callsFake(answer('ListAttachedUserPolicies', { AttachedPolicies: [] }));
    iam.on(ListUserPoliciesCommand).callsFake(answer('ListUserPolicies', { PolicyNames: [] }));
    breadcrumbStore.setResource('old', undefined, '/');
    render(UserPage, { userName: 'alice', path: '/iam/users/alice' });
    await waitFor(() => expect(timeline).toHaveLength(8));
    expect(timeline).toEqual(['GetUser', 'ListGroupsForUser', 'ListAttachedUserPolicies', 'ListUserPolicies'].flatMap((n) => [`send ${n}`, `answer ${n}`]));
    for (const call of iam.calls()) expect((call.args[0] as { input: object }).input).toStrictEqual({ UserName: 'alice' });
    expect(breadcrumbStore.resources).toEqual([{ name: 'alice', path: '/iam/users/alice' }]);
  });

  it('shows the overview, the groups and the policies', async () => {
    await open();
    await waitFor(() => expect(card('User ID')).toBe('AIDAALICE'));
    expect(screen.getByRole('heading', { name: 'User Overview' })).toBeTruthy();
    expect([card('User Name'), card('ARN'), card('Creation Date'), card('Password Last Used')]).toEqual([
      'alice',
      'arn:aws:iam::123456789012:user/alice',
      created.toLocaleString(),
      lastUsed.toLocaleString()
    ]);

    await tab('Groups');
    const groupRow = screen.getAllByRole('row')[1];
    expect(within(groupRow).getAllByRole('cell').map((c) => c.textContent?.trim())).toEqual(['Admins', 'AGPA1', 'arn:aws:iam::123456789012:group/Admins', created.toLocaleString()]);
    await fireEvent.click(within(groupRow).getByRole('button', { name: 'Admins' }));
    expect(goto).toHaveBeenCalledWith('/iam/groups/Admins');

    await tab('Policies');
    const attached = within(screen.getByRole('region', { name: 'Attached Policies' }));
    await fireEvent.click(attached.getByRole('button', { name: 'ReadOnlyAccess' }));
    expect(goto).toHaveBeenCalledWith('/iam/policies/arn%3Aaws%3Aiam%3A%3Aaws%3Apolicy%2FReadOnlyAccess');
    const inline = within(screen.getByRole('region', { name: 'Inline Policies' }));
    expect(inline.getByRole('button', { name: /ReadLogs\s*Edit ▸/ })).toBeTruthy();
    expect(order()).toHaveLength(4);
  });

  it('shows N/A for what the user record lacks', async () => {
    iam.on(GetUserCommand).resolves({ User: { UserName: 'bob', UserId: 'AIDABOB', Arn: 'arn:aws:iam::123456789012:user/bob', Path: '/', CreateDate: created } });
    await open();
    await waitFor(() => expect(card('User Name')).toBe('bob'));
    expect(card('Password Last Used')).toBe('N/A');
  });

  it('stops at the first failure and keeps what came before it', async () => {
    iam.on(ListGroupsForUserCommand).rejects(denied('User is not authorized to perform: iam:ListGroupsForUser'));
    render(UserPage, { userName: 'alice', path: '/iam/users/alice' });
    await waitFor(() => expect(alert()).toBe('User is not authorized to perform: iam:ListGroupsForUser'));
    expect(card('User ID')).toBe('AIDAALICE');
    expect(order()).toEqual(['GetUserCommand', 'ListGroupsForUserCommand']);
    await tab('Policies');
    expect(screen.getByText('No inline policies')).toBeTruthy();
  });

  it('edits an inline policy in the dialog and loads the page again after the save', async () => {
    iam.on(PutUserPolicyCommand).resolves({});
    await open();
    await tab('Policies');
    await fireEvent.click(await screen.findByRole('button', { name: /ReadLogs\s*Edit ▸/ }));
    const dialog = screen.getByRole('dialog', { name: 'Edit Inline Policy: ReadLogs' });
    await waitFor(() => expect(editorText(dialog)).toBe(JSON.stringify(JSON.parse(readLogs), null, 4)));
    expect(iam.commandCalls(GetUserPolicyCommand)[0].args[0].input).toStrictEqual({ UserName: 'alice', PolicyName: 'ReadLogs' });
    expect(within(dialog).getByLabelText('Policy Name')).toHaveProperty('disabled', true);

    const edited = readLogs.replace('logs:Get*', 'logs:*');
    typeInEditor(edited, dialog);
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(iam.commandCalls(PutUserPolicyCommand)[0].args[0].input).toStrictEqual({ UserName: 'alice', PolicyName: 'ReadLogs', PolicyDocument: edited });
    await waitFor(() => expect(iam.commandCalls(ListUserPoliciesCommand)).toHaveLength(2));
    expect(alert()).toBeUndefined();
  });
});
