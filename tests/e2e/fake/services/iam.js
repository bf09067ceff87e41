// IAM: users, groups, roles and managed policies with their versions, inline
// policies, attachments and trust policies. Like the service, it keeps every
// policy document URL-encoded and hands it out that way, and it pages its lists
// by an opaque Marker.
//
// Seed: { users: [{ UserName, Groups: [groupName], AttachedPolicies: [policyArn], InlinePolicies: { name: document } }],
//         groups: [{ GroupName, AttachedPolicies, InlinePolicies }],
//         roles: [{ RoleName, AssumeRolePolicyDocument, MaxSessionDuration, AttachedPolicies, InlinePolicies }],
//         policies: [{ PolicyName, Arn?, Document, AttachmentCount? }] }
// Documents are seeded as text or objects and stored encoded; ids, ARNs and
// dates are filled in when missing. A policy under arn:aws:iam::aws:policy/ is
// managed by AWS and takes no new versions.
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const ID_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const newId = (prefix) => prefix + Array.from(crypto.randomBytes(17), (b) => ID_CHARS[b % ID_CHARS.length]).join('');
const ACCOUNT = '123456789012';
const MAX_VERSIONS = 5;

// IAM's own encoding of documents: percent-encoded UTF-8.
export const encodeDocument = (doc) => encodeURIComponent(typeof doc === 'string' ? doc : JSON.stringify(doc));

function checkDocument(text) {
  if (typeof text !== 'string' || text === '') throw new AwsError('ValidationError', "1 validation error detected: Value null at 'policyDocument' failed to satisfy constraint: Member must not be null");
  try {
    const doc = JSON.parse(text);
    if (doc === null || typeof doc !== 'object' || Array.isArray(doc)) throw new Error('not an object');
  } catch {
    throw new AwsError('MalformedPolicyDocument', 'Syntax errors in policy.');
  }
  return encodeDocument(text);
}

const noSuch = (what, name) => new AwsError('NoSuchEntity', `The ${what} with name ${name} cannot be found.`, { status: 404 });

function maxItems(input) {
  if (input.MaxItems === undefined) return 100;
  const n = Number(input.MaxItems);
  if (!Number.isInteger(n) || n < 1 || n > 1000) {
    throw new AwsError('ValidationError', `1 validation error detected: Value '${input.MaxItems}' at 'maxItems' failed to satisfy constraint: Member must have value between 1 and 1000`);
  }
  return n;
}

// One page of a list: the items after the marker, and a marker while more remain.
function page(items, input, field) {
  const size = maxItems(input);
  let start = 0;
  if (input.Marker !== undefined) {
    const m = /^fake-marker-(\d+)$/.exec(Buffer.from(String(input.Marker), 'base64').toString('utf8'));
    if (!m) throw new AwsError('ValidationError', 'Invalid Marker.');
    start = Number(m[1]);
  }
  const rows = items.slice(start, start + size);
  const more = start + size < items.length;
  return { [field]: rows, IsTruncated: more, ...(more ? { Marker: Buffer.from(`fake-marker-${start + size}`).toString('base64') } : {}) };
}

const date = (v) => (v ? new Date(v) : undefined);

const userView = (u) => ({ Path: u.Path, UserName: u.UserName, UserId: u.UserId, Arn: u.Arn, CreateDate: date(u.CreateDate), PasswordLastUsed: date(u.PasswordLastUsed) });
const groupView = (g) => ({ Path: g.Path, GroupName: g.GroupName, GroupId: g.GroupId, Arn: g.Arn, CreateDate: date(g.CreateDate) });
const roleView = (r, withTrust) => ({
  Path: r.Path, RoleName: r.RoleName, RoleId: r.RoleId, Arn: r.Arn, CreateDate: date(r.CreateDate),
  ...(withTrust ? { AssumeRolePolicyDocument: r.AssumeRolePolicyDocument } : {}),
  Description: r.Description, MaxSessionDuration: r.MaxSessionDuration,
});
// The attachment count is counted from the attachments unless a test seeds one.
const attachments = (state, arn) => [...state.users, ...state.groups, ...state.roles].filter((e) => e.AttachedPolicies.includes(arn)).length;
const policyView = (p, state) => ({
  PolicyName: p.PolicyName, PolicyId: p.PolicyId, Arn: p.Arn, Path: p.Path, DefaultVersionId: p.DefaultVersionId,
  AttachmentCount: p.AttachmentCount ?? attachments(state, p.Arn), IsAttachable: true, CreateDate: date(p.CreateDate), UpdateDate: date(p.UpdateDate),
});

function normaliseEntity(e, kind, prefix) {
  const name = e[`${kind}Name`];
  const now = new Date().toISOString();
  e.Path ??= '/';
  e[`${kind}Id`] ??= newId(prefix);
  e.Arn ??= `arn:aws:iam::${ACCOUNT}:${kind.toLowerCase()}${e.Path}${name}`;
  e.CreateDate ??= now;
  e.AttachedPolicies ??= [];
  e.InlinePolicies = Object.fromEntries(Object.entries(e.InlinePolicies ?? {}).map(([n, doc]) => [n, encodeDocument(doc)]));
  return e;
}

function normalisePolicy(p) {
  const now = new Date().toISOString();
  p.Path ??= '/';
  p.Arn ??= `arn:aws:iam::${ACCOUNT}:policy${p.Path}${p.PolicyName}`;
  p.PolicyName ??= p.Arn.split('/').pop();
  p.PolicyId ??= newId('ANPA');
  p.CreateDate ??= now;
  p.UpdateDate ??= p.CreateDate;
  if (!p.Versions) {
    p.Versions = p.Document === undefined ? [] : [{ VersionId: 'v1', Document: encodeDocument(p.Document), IsDefaultVersion: true, CreateDate: p.CreateDate }];
    delete p.Document;
  }
  p.DefaultVersionId ??= p.Versions.find((v) => v.IsDefaultVersion)?.VersionId;
  return p;
}

const findBy = (list, key, value, what) => {
  const found = list.find((e) => e[key] === value);
  if (!found) throw noSuch(what, value);
  return found;
};

const attachedOf = (state, entity) => entity.AttachedPolicies.map((arn) => {
  const p = state.policies.find((x) => x.Arn === arn);
  return { PolicyName: p?.PolicyName ?? arn.split('/').pop(), PolicyArn: arn };
});

// The three kinds of inline-policy owners share their actions.
function inlineActions(kind, listName, what) {
  const owner = (ctx, input) => findBy(ctx.state[listName], `${kind}Name`, input[`${kind}Name`], what);
  return {
    [`Put${kind}Policy`](input, ctx) {
      const e = owner(ctx, input);
      if (!input.PolicyName) throw new AwsError('ValidationError', "1 validation error detected: Value null at 'policyName' failed to satisfy constraint: Member must not be null");
      e.InlinePolicies[input.PolicyName] = checkDocument(input.PolicyDocument);
      return {};
    },
    [`Get${kind}Policy`](input, ctx) {
      const e = owner(ctx, input);
      const doc = e.InlinePolicies[input.PolicyName];
      if (doc === undefined) throw new AwsError('NoSuchEntity', `The ${what} policy with name ${input.PolicyName} cannot be found.`, { status: 404 });
      return { [`${kind}Name`]: e[`${kind}Name`], PolicyName: input.PolicyName, PolicyDocument: doc };
    },
    [`List${kind}Policies`](input, ctx) {
      return page(Object.keys(owner(ctx, input).InlinePolicies), input, 'PolicyNames');
    },
    [`ListAttached${kind}Policies`](input, ctx) {
      return page(attachedOf(ctx.state, owner(ctx, input)), input, 'AttachedPolicies');
    },
  };
}

export default {
  name: 'iam',
  hosts: [/^iam\.amazonaws\.com$/, /^iam\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'https://iam.amazonaws.com/doc/2010-05-08/',
  initialState: () => ({ users: [], groups: [], roles: [], policies: [] }),
  seed(state, data) {
    for (const u of data.users ?? []) state.users.push(normaliseEntity({ Groups: [], ...u }, 'User', 'AIDA'));
    for (const g of data.groups ?? []) state.groups.push(normaliseEntity({ ...g }, 'Group', 'AGPA'));
    for (const r of data.roles ?? []) {
      const role = normaliseEntity({ MaxSessionDuration: 3600, ...r }, 'Role', 'AROA');
      role.AssumeRolePolicyDocument = encodeDocument(r.AssumeRolePolicyDocument ?? { Version: '2012-10-17', Statement: [] });
      state.roles.push(role);
    }
    for (const p of data.policies ?? []) state.policies.push(normalisePolicy({ ...p }));
  },
  actions: {
    ListUsers: (input, ctx) => page(ctx.state.users.map(userView), input, 'Users'),
    ListGroups: (input, ctx) => page(ctx.state.groups.map(groupView), input, 'Groups'),
    ListRoles: (input, ctx) => page(ctx.state.roles.map((r) => roleView(r, true)), input, 'Roles'),
    ListPolicies: (input, ctx) => {
      const scope = input.Scope ?? 'All';
      const local = (p) => !p.Arn.startsWith('arn:aws:iam::aws:');
      const shown = ctx.state.policies.filter((p) => scope === 'All' || (scope === 'Local') === local(p));
      return page(shown.map((p) => policyView(p, ctx.state)), input, 'Policies');
    },

    GetUser: (input, ctx) => ({ User: userView(findBy(ctx.state.users, 'UserName', input.UserName, 'user')) }),
    ListGroupsForUser(input, ctx) {
      const u = findBy(ctx.state.users, 'UserName', input.UserName, 'user');
      return page(ctx.state.groups.filter((g) => u.Groups.includes(g.GroupName)).map(groupView), input, 'Groups');
    },
    GetGroup(input, ctx) {
      const g = findBy(ctx.state.groups, 'GroupName', input.GroupName, 'group');
      const members = ctx.state.users.filter((u) => u.Groups.includes(g.GroupName)).map(userView);
      return { Group: groupView(g), ...page(members, input, 'Users') };
    },
    GetRole: (input, ctx) => ({ Role: roleView(findBy(ctx.state.roles, 'RoleName', input.RoleName, 'role'), true) }),
    UpdateAssumeRolePolicy(input, ctx) {
      const r = findBy(ctx.state.roles, 'RoleName', input.RoleName, 'role');
      r.AssumeRolePolicyDocument = checkDocument(input.PolicyDocument);
      return {};
    },

    GetPolicy(input, ctx) {
      const p = ctx.state.policies.find((x) => x.Arn === input.PolicyArn);
      if (!p) throw new AwsError('NoSuchEntity', `Policy ${input.PolicyArn} was not found.`, { status: 404 });
      return { Policy: policyView(p, ctx.state) };
    },
    GetPolicyVersion(input, ctx) {
      const p = ctx.state.policies.find((x) => x.Arn === input.PolicyArn);
      const v = p?.Versions.find((x) => x.VersionId === input.VersionId);
      if (!v) throw new AwsError('NoSuchEntity', `Policy ${input.PolicyArn} version ${input.VersionId} does not exist or is not attachable.`, { status: 404 });
      return { PolicyVersion: { Document: v.Document, VersionId: v.VersionId, IsDefaultVersion: v.IsDefaultVersion, CreateDate: date(v.CreateDate) } };
    },
    CreatePolicyVersion(input, ctx) {
      const p = ctx.state.policies.find((x) => x.Arn === input.PolicyArn);
      if (!p) throw new AwsError('NoSuchEntity', `Policy ${input.PolicyArn} was not found.`, { status: 404 });
      if (p.Arn.startsWith('arn:aws:iam::aws:')) {
        throw new AwsError('AccessDenied', `User: arn:aws:iam::${ACCOUNT}:user/e2e is not authorized to perform: iam:CreatePolicyVersion on resource: policy ${p.Arn} because no identity-based policy allows the iam:CreatePolicyVersion action`, { status: 403 });
      }
      if (p.Versions.length >= MAX_VERSIONS) {
        throw new AwsError('LimitExceeded', `A managed policy can have up to ${MAX_VERSIONS} versions. Before you create a new version, you must delete an existing version.`, { status: 409 });
      }
      const document = checkDocument(input.PolicyDocument);
      const number = Math.max(0, ...p.Versions.map((v) => Number(v.VersionId.slice(1)))) + 1;
      const now = new Date().toISOString();
      const version = { VersionId: `v${number}`, Document: document, IsDefaultVersion: false, CreateDate: now };
      if (input.SetAsDefault === 'true') {
        for (const v of p.Versions) v.IsDefaultVersion = false;
        version.IsDefaultVersion = true;
        p.DefaultVersionId = version.VersionId;
        p.UpdateDate = now;
      }
      p.Versions.push(version);
      return { PolicyVersion: { VersionId: version.VersionId, IsDefaultVersion: version.IsDefaultVersion, CreateDate: new Date(now) } };
    },

    ...inlineActions('User', 'users', 'user'),
    ...inlineActions('Group', 'groups', 'group'),
    ...inlineActions('Role', 'roles', 'role'),
  },
};
