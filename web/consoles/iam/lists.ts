// The four IAM list pages: one request, one set of columns each; the first
// column leads to the entity's page.
import type { Group, IAMClient, Policy, Role, User } from '@aws-sdk/client-iam';
import type { TableColumn } from '$lib/components/PaginatedTable.svelte';
import type { ListPage } from '$lib/console/list.svelte';
import { groupHref, listDate, listGroups, listPolicies, listRoles, listUsers, policyHref, roleHref, userHref } from './iam';

export interface EntityList<T extends object> {
  fetch: (iam: IAMClient, token?: string) => Promise<ListPage<T>>;
  /** The columns, given how a name opens its page. */
  columns: (open: (href: string) => void) => TableColumn<T>[];
}

/**
 * The columns of an entity's list: its name (leading to its page), its id, its
 * ARN and a date, by the service's field names ("UserName", "UserId", ...).
 */
function entityColumns<T extends object>(
  entity: 'User' | 'Group' | 'Role' | 'Policy',
  href: (row: T) => string,
  date: { key: 'CreateDate' | 'UpdateDate'; label: string } = { key: 'CreateDate', label: 'Creation Date' }
): EntityList<T>['columns'] {
  return (open) => [
    { key: `${entity}Name`, label: `${entity} Name`, onClick: (r) => open(href(r)) },
    { key: `${entity}Id`, label: `${entity} ID` },
    { key: 'Arn', label: 'ARN' },
    { key: date.key, label: date.label, format: listDate }
  ];
}

export const USERS: EntityList<User> = { fetch: listUsers, columns: entityColumns('User', (r) => userHref(r.UserName)) };

export const GROUPS: EntityList<Group> = { fetch: listGroups, columns: entityColumns('Group', (r) => groupHref(r.GroupName)) };

export const ROLES: EntityList<Role> = { fetch: listRoles, columns: entityColumns('Role', (r) => roleHref(r.RoleName)) };

export const POLICIES: EntityList<Policy> = {
  fetch: listPolicies,
  columns: entityColumns('Policy', (r) => policyHref(r.Arn), { key: 'UpdateDate', label: 'Update Date' })
};
