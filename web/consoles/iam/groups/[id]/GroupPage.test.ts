import {
  GetGroupCommand,
  IAMClient,
  ListAttachedGroupPoliciesCommand,
  ListGroupPoliciesCommand,
  PutGroupPolicyCommand,
  type User
} from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import GroupPage from './GroupPage.svelte';

installInstantAnimations();

const iam = mockClient(IAMClient);
const created = new Date('2022-05-06T07:08:09Z');
const group = { GroupName: 'devs', GroupId: 'AGPADEVS', Arn: 'arn:aws:iam::123456789012:group/devs', Path: '/', CreateDate: created };

const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const card = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling?.textContent?.trim();
const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
const order = () => iam.calls().map((c) => (c.args[0] as { constructor: { name: string } }).constructor.name);

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
  iam.on(GetGroupCommand).resolves({
    Group: group,
    Users: [{ UserName: 'alice', UserId: 'AIDAALICE', Arn: 'arn:aws:iam::123456789012:user/alice', Path: '/' } as User]
  });
  iam.on(ListAttachedGroupPoliciesCommand).resolves({});
  iam.on(ListGroupPoliciesCommand).resolvesOnce({ PolicyNames: [] }).resolves({ PolicyNames: ['ReadLogs'] });
});

describe('the group page', () => {
  it('loads the group with its users, then its policies, by the group name alone', async () => {
    render(GroupPage, { groupName: 'devs', path: '/iam/groups/devs' });
    await waitFor(() => expect(card('Group ID')).toBe('AGPADEVS'));
    await waitFor(() => expect(order()).toEqual(['GetGroupCommand', 'ListAttachedGroupPoliciesCommand', 'ListGroupPoliciesCommand']));
    for (const call of iam.calls()) expect((call.args[0] as { input: object }).input).toStrictEqual({ GroupName: 'devs' });
    expect(screen.getByRole('heading', { name: 'Group Overview' })).toBeTruthy();
    expect([card('Group Name'), card('ARN'), card('Creation Date')]).toEqual(['devs', 'arn:aws:iam::123456789012:group/devs', created.toLocaleString()]);

    await tab('Users');
    const userRow = screen.getAllByRole('row')[1];
    expect(within(userRow).getAllByRole('cell').map((c) => c.textContent?.trim())).toEqual(['alice', 'AIDAALICE', 'arn:aws:iam::123456789012:user/alice', '']);
    await fireEvent.click(within(userRow).getByRole('button', { name: 'alice' }));
    expect(goto).toHaveBeenCalledWith('/iam/users/alice');

    await tab('Policies');
    expect(within(screen.getByRole('region', { name: 'Attached Policies' })).getByText('No results found.')).toBeTruthy();
  });

  it('creates an inline policy, closes the dialog and lists it after the reload', async () => {
    iam.on(PutGroupPolicyCommand).resolves({});
    render(GroupPage, { groupName: 'devs', path: '/iam/groups/devs' });
    await tab('Policies');
    await waitFor(() => expect(screen.getByText('No inline policies')).toBeTruthy());
    await waitFor(() => expect(iam.commandCalls(ListGroupPoliciesCommand)).toHaveLength(1));
    await fireEvent.click(screen.getByRole('button', { name: 'Create Inline Policy' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Inline Policy' });
    await fireEvent.input(within(dialog).getByLabelText('Policy Name'), { target: { value: 'ReadLogs' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    await waitFor(() => expect(screen.getByRole('button', { name: /ReadLogs\s*Edit ▸/ })).toBeTruthy());
    expect(iam.commandCalls(PutGroupPolicyCommand)[0].args[0].input).toMatchObject({ GroupName: 'devs', PolicyName: 'ReadLogs' });
    expect(iam.commandCalls(GetGroupCommand)).toHaveLength(2);
    expect(alert()).toBeUndefined();
  });

  it('keeps a load error on the page', async () => {
    iam.on(ListAttachedGroupPoliciesCommand).rejects(Object.assign(new Error('not authorized'), { name: 'AccessDenied' }));
    render(GroupPage, { groupName: 'devs', path: '/iam/groups/devs' });
    await waitFor(() => expect(alert()).toBe('not authorized'));
    expect(card('Group Name')).toBe('devs');
    expect(order()).toEqual(['GetGroupCommand', 'ListAttachedGroupPoliciesCommand']);
  });
});
