import { IAMClient, ListGroupsCommand, ListPoliciesCommand, ListRolesCommand, ListUsersCommand, type User } from '@aws-sdk/client-iam';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import type { Component } from 'svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import EntityListPage from './EntityListPage.svelte';
import { GROUPS, POLICIES, ROLES, USERS, type EntityList } from './lists';

// The page is generic over its rows; the test renders it for one kind at a time.
const showList = <T extends object>(kind: EntityList<T>, path: string) =>
  render(EntityListPage as unknown as Component<{ kind: EntityList<T>; path: string }>, { kind, path });

const iam = mockClient(IAMClient);
const created = new Date('2024-03-01T09:30:00Z');

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
// The first cell of each data row. The rows are found as a person sees them; their
// cells are not checked for that once more: in the test page that check works out
// the style of every cell and, for each row anew, of everything above it, which
// over a page of 50 rows took seconds on a busy machine. `cells()` checks them.
const firstCells = () => dataRows().map((r) => within(r).getAllByRole('cell', { hidden: true })[0].textContent?.trim());
const headers = () => screen.getAllByRole('columnheader').map((h) => h.textContent?.trim());
const alert = () => screen.queryByRole('alert')?.textContent?.trim();

const users = (from: number, count: number): User[] =>
  Array.from({ length: count }, (_, i) => {
    const n = String(from + i).padStart(3, '0');
    return { UserName: `user-${n}`, UserId: `AIDA${n}`, Arn: `arn:aws:iam::123456789012:user/user-${n}`, Path: '/', CreateDate: created };
  });
const userNames = (from: number, count: number) => users(from, count).map((u) => u.UserName);

beforeAll(() => loadClientsForTests('iam'), 60000);

beforeEach(() => {
  iam.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the IAM lists', () => {
  it.each([
    {
      name: 'users',
      show: (path: string) => showList(USERS, path),
      arrange: () => iam.on(ListUsersCommand).resolves({ Users: [{ UserName: 'alice+ops@corp', UserId: 'AIDA1', Arn: 'arn:aws:iam::123456789012:user/alice+ops@corp', Path: '/', CreateDate: created }] }),
      headers: ['User Name', 'User ID', 'ARN', 'Creation Date'],
      row: ['alice+ops@corp', 'AIDA1', 'arn:aws:iam::123456789012:user/alice+ops@corp', created.toLocaleString()],
      href: '/iam/users/alice+ops@corp'
    },
    {
      name: 'groups',
      show: (path: string) => showList(GROUPS, path),
      arrange: () => iam.on(ListGroupsCommand).resolves({ Groups: [{ GroupName: 'Admins', GroupId: 'AGPA1', Arn: 'arn:aws:iam::123456789012:group/Admins', Path: '/', CreateDate: created }] }),
      headers: ['Group Name', 'Group ID', 'ARN', 'Creation Date'],
      row: ['Admins', 'AGPA1', 'arn:aws:iam::123456789012:group/Admins', created.toLocaleString()],
      href: '/iam/groups/Admins'
    },
    {
      name: 'roles',
      show: (path: string) => showList(ROLES, path),
      arrange: () => iam.on(ListRolesCommand).resolves({ Roles: [{ RoleName: 'app=web,1', RoleId: 'AROA1', Arn: 'arn:aws:iam::123456789012:role/app=web,1', Path: '/', CreateDate: created }] }),
      headers: ['Role Name', 'Role ID', 'ARN', 'Creation Date'],
      row: ['app=web,1', 'AROA1', 'arn:aws:iam::123456789012:role/app=web,1', created.toLocaleString()],
      href: '/iam/roles/app=web,1'
    },
    {
      name: 'policies',
      show: (path: string) => showList(POLICIES, path),
      arrange: () => iam.on(ListPoliciesCommand).resolves({ Policies: [{ PolicyName: 'app-read', PolicyId: 'ANPA1', Arn: 'arn:aws:iam::123456789012:policy/team/app-read', UpdateDate: created }] }),
      headers: ['Policy Name', 'Policy ID', 'ARN', 'Update Date'],
      row: ['app-read', 'ANPA1', 'arn:aws:iam::123456789012:policy/team/app-read', created.toLocaleString()],
      href: '/iam/policies/arn%3Aaws%3Aiam%3A%3A123456789012%3Apolicy%2Fteam%2Fapp-read'
    }
  ])('lists the $name with exactly MaxItems and Marker, and opens a row by its name', async ({ show, arrange, headers: labels, row, href }) => {
    arrange();
    breadcrumbStore.setResource('old', undefined, '/');
    show('/iam/x');
    await waitFor(() => expect(cells()).toEqual([row]));
    expect(iam.calls()).toHaveLength(1);
    expect(iam.call(0).args[0].input).toStrictEqual({ MaxItems: 50, Marker: undefined });
    expect(headers()).toEqual(labels);
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/iam/x' }]);
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: row[0] }));
    expect(goto).toHaveBeenCalledWith(href);
  });

  it('pages through 120 users by their markers', async () => {
    iam.on(ListUsersCommand, { Marker: undefined }).resolves({ Users: users(1, 50), IsTruncated: true, Marker: 'm50' });
    iam.on(ListUsersCommand, { Marker: 'm50' }).resolves({ Users: users(51, 50), IsTruncated: true, Marker: 'm100' });
    iam.on(ListUsersCommand, { Marker: 'm100' }).resolves({ Users: users(101, 20), IsTruncated: false });
    showList(USERS, '/iam/users');
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    await waitFor(() => expect(firstCells()).toEqual(userNames(1, 50)));
    expect(prev).toHaveProperty('disabled', true);

    await fireEvent.click(next);
    await waitFor(() => expect(firstCells()).toEqual(userNames(51, 50)));
    await fireEvent.click(next);
    await waitFor(() => expect(firstCells()).toEqual(userNames(101, 20)));
    expect(next).toHaveProperty('disabled', true);

    await fireEvent.click(prev);
    await waitFor(() => expect(firstCells()).toEqual(userNames(51, 50)));
    await fireEvent.click(prev);
    await waitFor(() => expect(firstCells()).toEqual(userNames(1, 50)));
    expect(prev).toHaveProperty('disabled', true);
    expect(iam.commandCalls(ListUsersCommand).map((c) => c.args[0].input)).toStrictEqual(
      [undefined, 'm50', 'm100', 'm50', undefined].map((Marker) => ({ MaxItems: 50, Marker }))
    );
  });

  it('shows an empty account as an empty table without a banner', async () => {
    iam.on(ListRolesCommand).resolves({ Roles: [] });
    showList(ROLES, '/iam/roles');
    await waitFor(() => expect(screen.getByText('No results found.')).toBeTruthy());
    expect(alert()).toBeUndefined();
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
  });

  it('keeps the rows of the page before when Next fails', async () => {
    iam.on(ListUsersCommand, { Marker: undefined }).resolves({ Users: users(1, 2), Marker: 'm2' });
    iam.on(ListUsersCommand, { Marker: 'm2' }).rejects(Object.assign(new Error('Rate exceeded'), { name: 'Throttling' }));
    showList(USERS, '/iam/users');
    await waitFor(() => expect(firstCells()).toEqual(['user-001', 'user-002']));
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(firstCells()).toEqual(['user-001', 'user-002']);
  });

  it('shows an empty cell for a missing date', async () => {
    iam.on(ListPoliciesCommand).resolves({ Policies: [{ PolicyName: 'p', PolicyId: 'id', Arn: 'arn:aws:iam::aws:policy/p' }] });
    showList(POLICIES, '/iam/policies');
    await waitFor(() => expect(cells()).toEqual([['p', 'id', 'arn:aws:iam::aws:policy/p', '']]));
  });
});
