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

export const USERS: EntityList<User> = {
  fetch: listUsers,
  columns: (open) => [
    { key: 'UserName', label: 'User Name', onClick: (r) => open(userHref(r.UserName)) },
    { key: 'UserId', label: 'User ID' },
    { key: 'Arn', label: 'ARN' },
    { key: 'CreateDate', label: 'Creation Date', format: listDate }
  ]
};

export const GROUPS: EntityList<Group> = {
  fetch: listGroups,
  columns: (open) => [
    { key: 'GroupName', label: 'Group Name', onClick: (r) => open(groupHref(r.GroupName)) },
    { key: 'GroupId', label: 'Group ID' },
    { key: 'Arn', label: 'ARN' },
    { key: 'CreateDate', label: 'Creation Date', format: listDate }
  ]
};

export const ROLES: EntityList<Role> = {
  fetch: listRoles,
  columns: (open) => [
    { key: 'RoleName', label: 'Role Name', onClick: (r) => open(roleHref(r.RoleName)) },
    { key: 'RoleId', label: 'Role ID' },
    { key: 'Arn', label: 'ARN' },
    { key: 'CreateDate', label: 'Creation Date', format: listDate }
  ]
};

export const POLICIES: EntityList<Policy> = {
  fetch: listPolicies,
  columns: (open) => [
    { key: 'PolicyName', label: 'Policy Name', onClick: (r) => open(policyHref(r.Arn)) },
    { key: 'PolicyId', label: 'Policy ID' },
    { key: 'Arn', label: 'ARN' },
    { key: 'UpdateDate', label: 'Update Date', format: listDate }
  ]
};
