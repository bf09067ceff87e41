// The IAM console's requests: the four lists, the calls of the detail pages,
// the policy documents (which IAM hands out URL-encoded) and the saves.
import {
  CreatePolicyVersionCommand,
  GetGroupCommand,
  GetGroupPolicyCommand,
  GetPolicyCommand,
  GetPolicyVersionCommand,
  GetRoleCommand,
  GetRolePolicyCommand,
  GetUserCommand,
  GetUserPolicyCommand,
  ListAttachedGroupPoliciesCommand,
  ListAttachedRolePoliciesCommand,
  ListAttachedUserPoliciesCommand,
  ListGroupPoliciesCommand,
  ListGroupsCommand,
  ListGroupsForUserCommand,
  ListPoliciesCommand,
  ListRolePoliciesCommand,
  ListRolesCommand,
  ListUserPoliciesCommand,
  ListUsersCommand,
  PutGroupPolicyCommand,
  PutRolePolicyCommand,
  PutUserPolicyCommand,
  UpdateAssumeRolePolicyCommand,
  type AttachedPolicy,
  type Group,
  type IAMClient,
  type Policy,
  type PolicyVersion,
  type Role,
  type User
} from '@aws-sdk/client-iam';
import { errorMessage } from '$lib/console/errors';
import { layoutJson } from '$lib/format/jsonLayout';
import type { ListPage } from '$lib/console/list.svelte';
import { namedHref } from '$lib/links/names';

/** Items per list request. */
export const PAGE_SIZE = 50;

// Every list request carries exactly the page size and the marker: the
// service's defaults apply to everything else (the policy list holds AWS
// managed policies as well as the account's own).
export async function listUsers(iam: IAMClient, token?: string): Promise<ListPage<User>> {
  const answer = await iam.send(new ListUsersCommand({ MaxItems: PAGE_SIZE, Marker: token }));
  return { rows: answer.Users ?? [], next: answer.Marker };
}

export async function listGroups(iam: IAMClient, token?: string): Promise<ListPage<Group>> {
  const answer = await iam.send(new ListGroupsCommand({ MaxItems: PAGE_SIZE, Marker: token }));
  return { rows: answer.Groups ?? [], next: answer.Marker };
}

export async function listRoles(iam: IAMClient, token?: string): Promise<ListPage<Role>> {
  const answer = await iam.send(new ListRolesCommand({ MaxItems: PAGE_SIZE, Marker: token }));
  return { rows: answer.Roles ?? [], next: answer.Marker };
}

export async function listPolicies(iam: IAMClient, token?: string): Promise<ListPage<Policy>> {
  const answer = await iam.send(new ListPoliciesCommand({ MaxItems: PAGE_SIZE, Marker: token }));
  return { rows: answer.Policies ?? [], next: answer.Marker };
}

// Where the detail pages are. A user, group or role name is one segment of the
// path (a name "." or ".." goes into the query: see `namedHref`); a policy ARN
// is one encoded segment, so its colons and slashes stay inside it.
export const userHref = (name: string | undefined) => namedHref('/iam/users', name ?? '');
export const groupHref = (name: string | undefined) => namedHref('/iam/groups', name ?? '');
export const roleHref = (name: string | undefined) => namedHref('/iam/roles', name ?? '');
export const policyHref = (arn: string | undefined) => `/iam/policies/${encodeURIComponent(arn ?? '')}`;

/** A list's date cell: local date and time, empty when missing. */
export function listDate(value: unknown): string {
  return value instanceof Date ? value.toLocaleString() : '';
}

/** An overview value: its text, "N/A" when missing. */
export function overviewText(value: string | number | undefined | null): string {
  return value === undefined || value === null || value === '' ? 'N/A' : String(value);
}

export function overviewDate(value: Date | undefined): string {
  return value instanceof Date ? value.toLocaleString() : 'N/A';
}

/** A session limit in hours, unrounded ("1.5 hours"); "N/A" when absent or zero. */
export function sessionHours(seconds: number | undefined): string {
  return seconds ? `${seconds / 3600} hours` : 'N/A';
}

/** The breadcrumb name of a policy: the ARN after its last "/", or the whole ARN. */
export function policyCrumb(arn: string): string {
  const name = arn.slice(arn.lastIndexOf('/') + 1);
  return name === '' ? arn : name;
}

/**
 * A policy document as IAM hands it out (URL-encoded) in the form it is shown
 * and edited: decoded, and indented by 4 spaces when it is JSON. The layout
 * keeps every value as written (a big number is not rounded), so saving it
 * unedited sends the same document.
 */
export function decodeDocument(encoded: string | undefined): string {
  let text = encoded ?? '';
  try {
    text = decodeURIComponent(text);
  } catch {
    // Not percent-encoded as IAM does it: shown as it came.
  }
  return layoutJson(text, 4) ?? text;
}

/** Refuses a text that is not JSON before anything is sent. */
export function checkJson(text: string): void {
  try {
    JSON.parse(text);
  } catch (e) {
    throw new Error(`Invalid JSON: ${errorMessage(e)}`);
  }
}

// One call of a detail page's sequence: the request, and where its answer goes.
export type Step = (live: () => boolean) => Promise<void>;

export function step<T>(send: () => Promise<T>, keep: (answer: T) => void): Step {
  return async (live) => {
    const answer = await send();
    if (live()) keep(answer);
  };
}

/**
 * Runs the calls strictly one after another, each once the one before has
 * answered. The first failure ends the run and is answered; what the calls
 * before it stored stays. A run that `live` says was overtaken stops sending
 * and stores nothing more.
 */
export async function inSequence(steps: readonly Step[], live: () => boolean = () => true): Promise<{ error: unknown } | null> {
  for (const s of steps) {
    if (!live()) return null;
    try {
      await s(live);
    } catch (error) {
      return { error };
    }
  }
  return null;
}

// The detail pages' calls; each carries only the entity's key.
export const getUser = async (iam: IAMClient, name: string): Promise<User | undefined> =>
  (await iam.send(new GetUserCommand({ UserName: name }))).User;

export const groupsForUser = async (iam: IAMClient, name: string): Promise<Group[]> =>
  (await iam.send(new ListGroupsForUserCommand({ UserName: name }))).Groups ?? [];

export async function getGroup(iam: IAMClient, name: string): Promise<{ group?: Group; users: User[] }> {
  const answer = await iam.send(new GetGroupCommand({ GroupName: name }));
  return { group: answer.Group, users: answer.Users ?? [] };
}

export const getRole = async (iam: IAMClient, name: string): Promise<Role | undefined> =>
  (await iam.send(new GetRoleCommand({ RoleName: name }))).Role;

export const getPolicy = async (iam: IAMClient, arn: string): Promise<Policy | undefined> =>
  (await iam.send(new GetPolicyCommand({ PolicyArn: arn }))).Policy;

export const getPolicyVersion = async (iam: IAMClient, arn: string, versionId: string): Promise<PolicyVersion | undefined> =>
  (await iam.send(new GetPolicyVersionCommand({ PolicyArn: arn, VersionId: versionId }))).PolicyVersion;

/** Saves a role's trust policy: the edited text as typed, once it is JSON. */
export async function updateTrustPolicy(iam: IAMClient, roleName: string, text: string): Promise<void> {
  checkJson(text);
  await iam.send(new UpdateAssumeRolePolicyCommand({ RoleName: roleName, PolicyDocument: text }));
}

/** Saves a managed policy's document as a new version that becomes the default. */
export async function createDefaultVersion(iam: IAMClient, arn: string, text: string): Promise<void> {
  checkJson(text);
  await iam.send(new CreatePolicyVersionCommand({ PolicyArn: arn, PolicyDocument: text, SetAsDefault: true }));
}

/** Whose policies a page shows and a dialog edits. */
export type EntityType = 'User' | 'Role' | 'Group';

/** The managed policies attached to a user, role or group. */
export async function attachedPolicies(iam: IAMClient, type: EntityType, entity: string): Promise<AttachedPolicy[]> {
  if (type === 'User') return (await iam.send(new ListAttachedUserPoliciesCommand({ UserName: entity }))).AttachedPolicies ?? [];
  if (type === 'Role') return (await iam.send(new ListAttachedRolePoliciesCommand({ RoleName: entity }))).AttachedPolicies ?? [];
  return (await iam.send(new ListAttachedGroupPoliciesCommand({ GroupName: entity }))).AttachedPolicies ?? [];
}

/** The names of the inline policies of a user, role or group. */
export async function inlinePolicyNames(iam: IAMClient, type: EntityType, entity: string): Promise<string[]> {
  if (type === 'User') return (await iam.send(new ListUserPoliciesCommand({ UserName: entity }))).PolicyNames ?? [];
  if (type === 'Role') return (await iam.send(new ListRolePoliciesCommand({ RoleName: entity }))).PolicyNames ?? [];
  return (await iam.send(new ListGroupPoliciesCommand({ GroupName: entity }))).PolicyNames ?? [];
}

/** An inline policy's document, decoded for editing. */
export async function getInlinePolicy(iam: IAMClient, type: EntityType, entity: string, policyName: string): Promise<string> {
  let encoded: string | undefined;
  if (type === 'User') encoded = (await iam.send(new GetUserPolicyCommand({ UserName: entity, PolicyName: policyName }))).PolicyDocument;
  else if (type === 'Role') encoded = (await iam.send(new GetRolePolicyCommand({ RoleName: entity, PolicyName: policyName }))).PolicyDocument;
  else encoded = (await iam.send(new GetGroupPolicyCommand({ GroupName: entity, PolicyName: policyName }))).PolicyDocument;
  return decodeDocument(encoded);
}

/** Creates or replaces an inline policy with the edited text as typed, once it is JSON. */
export async function putInlinePolicy(iam: IAMClient, type: EntityType, entity: string, policyName: string, text: string): Promise<void> {
  checkJson(text);
  const common = { PolicyName: policyName, PolicyDocument: text };
  if (type === 'User') await iam.send(new PutUserPolicyCommand({ UserName: entity, ...common }));
  else if (type === 'Role') await iam.send(new PutRolePolicyCommand({ RoleName: entity, ...common }));
  else await iam.send(new PutGroupPolicyCommand({ GroupName: entity, ...common }));
}

/** The document a new inline policy starts from. */
export const NEW_POLICY_DOCUMENT = '{\n  "Version": "2012-10-17",\n  "Statement": []\n}';
