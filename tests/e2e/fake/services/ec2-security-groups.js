// EC2 security groups of the fake EC2: describe, create, delete, and the four
// rule operations. Rules are kept as the SDK names them: permissions grouped by
// protocol and ports, each with its four entry lists; an authorize adds its
// entries (merged into the permission of the same protocol and ports), a revoke
// removes exactly the entries it names and refuses the whole request when one
// of them is not there.
// Seed: { securityGroups: [{ GroupId, GroupName, Description?, VpcId?, OwnerId?,
//   IpPermissions?: [IpPermission], IpPermissionsEgress?: [IpPermission] }] }
// where IpPermission = { IpProtocol, FromPort?, ToPort?, IpRanges?: [{ CidrIp, Description? }],
//   Ipv6Ranges?: [{ CidrIpv6, Description? }], UserIdGroupPairs?: [{ GroupId, UserId?, Description? }],
//   PrefixListIds?: [{ PrefixListId, Description? }] }
import { AwsError } from '../protocols.js';

export const DEFAULT_VPC = 'vpc-0e2e000000000def0';
// The fake's one account (the server's ACCOUNT_ID), for records seeded without an owner.
export const ACCOUNT = '123456789012';

const LISTS = ['IpRanges', 'Ipv6Ranges', 'UserIdGroupPairs', 'PrefixListIds'];
// The field that names an entry of each list.
const KEY = { IpRanges: 'CidrIp', Ipv6Ranges: 'CidrIpv6', UserIdGroupPairs: 'GroupId', PrefixListIds: 'PrefixListId' };

const asList = (v) => (v === undefined ? [] : Array.isArray(v) ? v : [v]);

export function newGroupId(s) {
  s.nextId += 1;
  return `sg-0e2e${s.nextId.toString(16).padStart(13, '0')}`;
}

function permission(p) {
  return {
    IpProtocol: p.IpProtocol,
    ...(p.FromPort !== undefined ? { FromPort: p.FromPort } : {}),
    ...(p.ToPort !== undefined ? { ToPort: p.ToPort } : {}),
    ...Object.fromEntries(LISTS.map((l) => [l, (p[l] ?? []).map((e) => ({ ...e }))])),
  };
}

export function seedGroup(s, g, account = ACCOUNT) {
  return {
    GroupId: g.GroupId ?? newGroupId(s),
    GroupName: g.GroupName,
    Description: g.Description ?? '',
    VpcId: g.VpcId ?? DEFAULT_VPC,
    OwnerId: g.OwnerId ?? account,
    IpPermissions: (g.IpPermissions ?? []).map(permission),
    IpPermissionsEgress: (g.IpPermissionsEgress ?? []).map(permission),
  };
}

const wireEntries = (list, fields) => list.map((e) => Object.fromEntries(fields.map(([wire, own]) => [wire, e[own]])));

function wirePermission(p) {
  return {
    ipProtocol: p.IpProtocol,
    fromPort: p.FromPort,
    toPort: p.ToPort,
    groups: wireEntries(p.UserIdGroupPairs, [['userId', 'UserId'], ['groupId', 'GroupId'], ['description', 'Description']]),
    ipRanges: wireEntries(p.IpRanges, [['cidrIp', 'CidrIp'], ['description', 'Description']]),
    ipv6Ranges: wireEntries(p.Ipv6Ranges, [['cidrIpv6', 'CidrIpv6'], ['description', 'Description']]),
    prefixListIds: wireEntries(p.PrefixListIds, [['prefixListId', 'PrefixListId'], ['description', 'Description']]),
  };
}

function wireGroup(g) {
  return {
    ownerId: g.OwnerId,
    groupId: g.GroupId,
    groupName: g.GroupName,
    groupDescription: g.Description,
    vpcId: g.VpcId,
    ipPermissions: g.IpPermissions.map(wirePermission),
    ipPermissionsEgress: g.IpPermissionsEgress.map(wirePermission),
  };
}

function findGroup(s, id) {
  if (!/^sg-[0-9a-f]{8,17}$/.test(id ?? '')) throw new AwsError('InvalidGroupId.Malformed', `Invalid id: "${id ?? ''}" (expecting "sg-...")`);
  const g = s.securityGroups.find((x) => x.GroupId === id);
  if (!g) throw new AwsError('InvalidGroup.NotFound', `The security group '${id}' does not exist`);
  return g;
}

const IPV4_CIDR = /^(25[0-5]|2[0-4]\d|1?\d?\d)(\.(25[0-5]|2[0-4]\d|1?\d?\d)){3}\/(3[0-2]|[12]?\d)$/;
const IPV6_CIDR = /^[0-9a-fA-F:]*:[0-9a-fA-F:]*\/(12[0-8]|1[01]\d|\d?\d)$/;

function port(value, name) {
  if (value === undefined) return undefined;
  if (!/^-?\d+$/.test(value)) throw new AwsError('InvalidParameterValue', `Invalid value '${value}' for ${name}.`);
  return Number(value);
}

// One permission of a request as the service reads it: protocol checked,
// ports as numbers (none for all traffic), entries checked.
function requested(s, wire, account) {
  const protocol = String(wire.IpProtocol ?? '').toLowerCase();
  if (!['tcp', 'udp', 'icmp', 'icmpv6', '-1'].includes(protocol) && !/^\d{1,3}$/.test(protocol)) {
    throw new AwsError('InvalidParameterValue', `Invalid value '${wire.IpProtocol ?? ''}' for IP protocol. Unknown protocol.`);
  }
  let from = port(wire.FromPort, 'fromPort');
  let to = port(wire.ToPort, 'toPort');
  if (protocol === '-1') {
    from = undefined;
    to = undefined;
  } else if (protocol === 'tcp' || protocol === 'udp') {
    if (from === undefined || to === undefined) {
      throw new AwsError('InvalidParameterValue', `Invalid value 'null' for portRange. Must specify both from and to ports with TCP/UDP.`);
    }
    if (from < 0 || to > 65535 || from > to) {
      throw new AwsError('InvalidParameterValue', `Invalid value '${from}-${to}' for portRange. Must be a valid range of ports between 0 and 65535.`);
    }
  }
  const p = {
    IpProtocol: protocol,
    ...(from !== undefined ? { FromPort: from } : {}),
    ...(to !== undefined ? { ToPort: to } : {}),
    IpRanges: asList(wire.IpRanges).map((r) => ({ CidrIp: r.CidrIp, ...(r.Description !== undefined ? { Description: r.Description } : {}) })),
    Ipv6Ranges: asList(wire.Ipv6Ranges).map((r) => ({ CidrIpv6: r.CidrIpv6, ...(r.Description !== undefined ? { Description: r.Description } : {}) })),
    UserIdGroupPairs: asList(wire.Groups).map((g) => ({ GroupId: g.GroupId, UserId: g.UserId ?? account, ...(g.Description !== undefined ? { Description: g.Description } : {}) })),
    PrefixListIds: asList(wire.PrefixListIds).map((e) => ({ PrefixListId: e.PrefixListId, ...(e.Description !== undefined ? { Description: e.Description } : {}) })),
  };
  for (const r of p.IpRanges) {
    if (!IPV4_CIDR.test(r.CidrIp ?? '')) throw new AwsError('InvalidParameterValue', `Value (${r.CidrIp ?? ''}) for parameter cidrIp is invalid. This is not a valid CIDR block.`);
  }
  for (const r of p.Ipv6Ranges) {
    if (!IPV6_CIDR.test(r.CidrIpv6 ?? '')) throw new AwsError('InvalidParameterValue', `Value (${r.CidrIpv6 ?? ''}) for parameter cidrIpv6 is invalid. This is not a valid IPv6 CIDR block.`);
  }
  for (const g of p.UserIdGroupPairs) findGroup(s, g.GroupId);
  for (const e of p.PrefixListIds) {
    if (!/^pl-[0-9a-f]{8,17}$/.test(e.PrefixListId ?? '')) throw new AwsError('InvalidPrefixListId.Malformed', `The prefix list ID '${e.PrefixListId ?? ''}' is malformed.`);
  }
  return p;
}

const samePorts = (a, b) => a.IpProtocol === b.IpProtocol && a.FromPort === b.FromPort && a.ToPort === b.ToPort;

function describeRule(p, list, entry) {
  return `peer: ${entry[KEY[list]]}, ${p.IpProtocol.toUpperCase()}, from port: ${p.FromPort ?? 'all'}, to port: ${p.ToPort ?? 'all'}, ALLOW`;
}

function authorize(ctx, input, field) {
  const s = ctx.state;
  const g = findGroup(s, input.GroupId);
  const wanted = asList(input.IpPermissions);
  if (!wanted.length) throw new AwsError('MissingParameter', 'The request must contain the parameter ipPermissions');
  const perms = wanted.map((w) => requested(s, w, ctx.account));
  // Check everything first: a refused request changes nothing.
  for (const p of perms) {
    if (LISTS.every((l) => p[l].length === 0)) throw new AwsError('InvalidParameterValue', 'The request must contain a source or destination for the permission.');
    const existing = g[field].find((x) => samePorts(x, p));
    for (const l of LISTS) {
      for (const e of p[l]) {
        if (existing?.[l].some((x) => x[KEY[l]] === e[KEY[l]])) {
          throw new AwsError('InvalidPermission.Duplicate', `the specified rule "${describeRule(p, l, e)}" already exists`);
        }
      }
    }
  }
  for (const p of perms) {
    const existing = g[field].find((x) => samePorts(x, p));
    if (existing) for (const l of LISTS) existing[l].push(...p[l]);
    else g[field].push(p);
  }
  return { return: true };
}

function revoke(ctx, input, field) {
  const s = ctx.state;
  const g = findGroup(s, input.GroupId);
  const wanted = asList(input.IpPermissions);
  if (!wanted.length) throw new AwsError('MissingParameter', 'The request must contain the parameter ipPermissions');
  const perms = wanted.map((w) => requested(s, w, ctx.account));
  for (const p of perms) {
    const existing = g[field].find((x) => samePorts(x, p));
    for (const l of LISTS) {
      for (const e of p[l]) {
        if (!existing?.[l].some((x) => x[KEY[l]] === e[KEY[l]])) {
          throw new AwsError('InvalidPermission.NotFound', 'The specified rule does not exist in this security group.');
        }
      }
    }
  }
  for (const p of perms) {
    const existing = g[field].find((x) => samePorts(x, p));
    for (const l of LISTS) existing[l] = existing[l].filter((x) => !p[l].some((e) => e[KEY[l]] === x[KEY[l]]));
  }
  g[field] = g[field].filter((x) => LISTS.some((l) => x[l].length > 0));
  return { return: true };
}

export const securityGroupActions = {
  DescribeSecurityGroups(input, ctx) {
    const ids = asList(input.GroupId);
    const shown = ids.length ? ids.map((id) => findGroup(ctx.state, id)) : ctx.state.securityGroups;
    return { securityGroupInfo: shown.map(wireGroup) };
  },
  CreateSecurityGroup(input, ctx) {
    const s = ctx.state;
    if (!input.GroupName) throw new AwsError('MissingParameter', 'The request must contain the parameter GroupName');
    if (!input.GroupDescription) throw new AwsError('MissingParameter', 'The request must contain the parameter GroupDescription');
    const vpc = input.VpcId ?? DEFAULT_VPC;
    if (!/^vpc-[0-9a-f]{8,17}$/.test(vpc)) throw new AwsError('InvalidVpcID.NotFound', `The vpc ID '${vpc}' does not exist`);
    if (s.securityGroups.some((g) => g.GroupName === input.GroupName && g.VpcId === vpc)) {
      throw new AwsError('InvalidGroup.Duplicate', `The security group '${input.GroupName}' already exists for VPC '${vpc}'`);
    }
    const g = seedGroup(s, {
      GroupName: input.GroupName,
      Description: input.GroupDescription,
      VpcId: vpc,
      IpPermissionsEgress: [{ IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }] }],
    }, ctx.account);
    s.securityGroups.push(g);
    return { return: true, groupId: g.GroupId };
  },
  DeleteSecurityGroup(input, ctx) {
    const s = ctx.state;
    const g = findGroup(s, input.GroupId);
    const referring = s.securityGroups.find((o) => o !== g && [...o.IpPermissions, ...o.IpPermissionsEgress].some((p) => p.UserIdGroupPairs.some((e) => e.GroupId === g.GroupId)));
    const user = s.instances.find((i) => i.State !== 'terminated' && (i.SecurityGroups ?? []).some((x) => x.GroupId === g.GroupId));
    if (referring || user) throw new AwsError('DependencyViolation', `resource ${g.GroupId} has a dependent object`);
    s.securityGroups.splice(s.securityGroups.indexOf(g), 1);
    return { return: true, groupId: g.GroupId };
  },
  AuthorizeSecurityGroupIngress: (input, ctx) => authorize(ctx, input, 'IpPermissions'),
  AuthorizeSecurityGroupEgress: (input, ctx) => authorize(ctx, input, 'IpPermissionsEgress'),
  RevokeSecurityGroupIngress: (input, ctx) => revoke(ctx, input, 'IpPermissions'),
  RevokeSecurityGroupEgress: (input, ctx) => revoke(ctx, input, 'IpPermissionsEgress'),
};
