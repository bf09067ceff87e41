// EC2 security groups as the group list and the group page show them: groups,
// their rules as one row per source or destination, the permission the add-rule
// form builds, and the requests of both pages.
import {
  AuthorizeSecurityGroupEgressCommand,
  AuthorizeSecurityGroupIngressCommand,
  CreateSecurityGroupCommand,
  DeleteSecurityGroupCommand,
  DescribeSecurityGroupsCommand,
  RevokeSecurityGroupEgressCommand,
  RevokeSecurityGroupIngressCommand,
  type EC2Client,
  type IpPermission,
  type SecurityGroup
} from '@aws-sdk/client-ec2';

/** One group of the list, and the record of the group page. */
export interface GroupRow {
  id?: string;
  name?: string;
  description?: string;
  vpc: string;
  owner?: string;
}

export function groupRow(group: SecurityGroup): GroupRow {
  return {
    id: group.GroupId,
    name: group.GroupName,
    description: group.Description,
    vpc: group.VpcId ? group.VpcId : '-',
    owner: group.OwnerId
  };
}

export type RuleType = 'Ingress' | 'Egress';

/** One source (inbound) or destination (outbound) of one permission. */
export interface RuleRow {
  type: RuleType;
  protocol: string;
  portRange: string;
  sourceDest: string;
  description: string;
  /** The permission narrowed to this row's entry alone: what revoking the row sends. */
  rawPermission: IpPermission;
}

/** "All" for every protocol ("-1"), else the protocol in upper case. */
export function protocolLabel(protocol: string | undefined): string {
  if (protocol === '-1') return 'All';
  return protocol ? protocol.toUpperCase() : 'ALL';
}

export function portRangeLabel(permission: IpPermission): string {
  const { FromPort: from, ToPort: to } = permission;
  if (from === undefined || from === null || to === undefined || to === null) return 'All';
  return from === to ? String(from) : `${from}-${to}`;
}

type EntryList = 'IpRanges' | 'Ipv6Ranges' | 'UserIdGroupPairs' | 'PrefixListIds';

/** The permission with `list` holding `entry` alone and the other three lists empty. */
function narrowed<L extends EntryList>(permission: IpPermission, list: L, entry: NonNullable<IpPermission[L]>[number]): IpPermission {
  return { ...permission, IpRanges: [], Ipv6Ranges: [], UserIdGroupPairs: [], PrefixListIds: [], [list]: [{ ...entry }] };
}

const described = (text: string | undefined) => (text ? text : '-');

/** The rows of a group's permissions in answer order: one per entry of each of the four lists. */
export function ruleRows(permissions: IpPermission[] | undefined, type: RuleType): RuleRow[] {
  const rows: RuleRow[] = [];
  for (const permission of permissions ?? []) {
    const base = { type, protocol: protocolLabel(permission.IpProtocol), portRange: portRangeLabel(permission) };
    const add = (sourceDest: string | undefined, description: string | undefined, rawPermission: IpPermission) =>
      rows.push({ ...base, sourceDest: sourceDest ?? '', description: described(description), rawPermission });
    for (const r of permission.IpRanges ?? []) add(r.CidrIp, r.Description, narrowed(permission, 'IpRanges', r));
    for (const r of permission.Ipv6Ranges ?? []) add(r.CidrIpv6, r.Description, narrowed(permission, 'Ipv6Ranges', r));
    for (const p of permission.UserIdGroupPairs ?? []) add(p.GroupId, p.Description, narrowed(permission, 'UserIdGroupPairs', p));
    for (const p of permission.PrefixListIds ?? []) add(p.PrefixListId, p.Description, narrowed(permission, 'PrefixListIds', p));
  }
  return rows;
}

/** What the group page shows of its group. */
export interface GroupDetail {
  record: GroupRow;
  inbound: RuleRow[];
  outbound: RuleRow[];
}

export function groupDetail(group: SecurityGroup): GroupDetail {
  return {
    record: groupRow(group),
    inbound: ruleRows(group.IpPermissions, 'Ingress'),
    outbound: ruleRows(group.IpPermissionsEgress, 'Egress')
  };
}

/** How the header names a group: "name (id)", else the id, else "Security Group". */
export function groupCrumb(record: GroupRow | null, id: string): string {
  if (record && record.name && record.name !== 'Unnamed') return `${record.name} (${id})`;
  return id !== '' ? id : 'Security Group';
}

export type Direction = 'inbound' | 'outbound';

/** The add-rule form. */
export interface RuleForm {
  direction: Direction;
  /** "tcp", "udp", "icmp" or "-1" (all traffic). */
  protocol: string;
  ports: string;
  source: string;
  description: string;
}

export const PROTOCOL_OPTIONS: readonly { label: string; value: string }[] = [
  { label: 'TCP', value: 'tcp' },
  { label: 'UDP', value: 'udp' },
  { label: 'ICMP', value: 'icmp' },
  { label: 'All Traffic', value: '-1' }
];

/** The form as either add button opens it. */
export function freshRuleForm(direction: Direction): RuleForm {
  return { direction, protocol: 'tcp', ports: '80', source: '0.0.0.0/0', description: '' };
}

/** A port text that does not read as a number or two numbers joined by a hyphen. */
export class PortRangeError extends Error {
  constructor(text: string) {
    super(`Port range "${text}" is not a number or two numbers joined by a hyphen.`);
    this.name = 'PortRangeError';
  }
}

/**
 * The ports of the port text: none for all traffic, an empty text or "all";
 * "a-b" gives a as FromPort and b as ToPort (a third piece is ignored), one
 * number gives both. Each piece is read by its leading decimal digits after
 * optional white space and sign; a piece without digits is refused here
 * rather than sent.
 */
export function parsePorts(protocol: string, text: string): Pick<IpPermission, 'FromPort' | 'ToPort'> {
  if (protocol === '-1' || text === '' || text.toLowerCase() === 'all') return {};
  const read = (piece: string) => {
    const n = parseInt(piece, 10);
    if (Number.isNaN(n)) throw new PortRangeError(text);
    return n;
  };
  if (text.includes('-')) {
    const [from, to = ''] = text.split('-');
    return { FromPort: read(from), ToPort: read(to) };
  }
  const port = read(text);
  return { FromPort: port, ToPort: port };
}

/** The one source list of the source text: a group id ("sg-..."), an IPv6 range (":"), else an IPv4 range. */
export function sourceList(source: string, description: string): Pick<IpPermission, 'IpRanges' | 'Ipv6Ranges' | 'UserIdGroupPairs'> {
  const Description = description === '' ? undefined : description;
  if (source.startsWith('sg-')) return { UserIdGroupPairs: [{ GroupId: source, Description }] };
  if (source.includes(':')) return { Ipv6Ranges: [{ CidrIpv6: source, Description }] };
  return { IpRanges: [{ CidrIp: source, Description }] };
}

export function buildPermission(form: RuleForm): IpPermission {
  return { IpProtocol: form.protocol, ...parsePorts(form.protocol, form.ports), ...sourceList(form.source, form.description) };
}

export async function listGroups(ec2: EC2Client): Promise<GroupRow[]> {
  const answer = await ec2.send(new DescribeSecurityGroupsCommand({}));
  return (answer.SecurityGroups ?? []).map(groupRow);
}

/** The group of the id with its rules, if the answer holds one. */
export async function describeGroup(ec2: EC2Client, id: string): Promise<GroupDetail | null> {
  const answer = await ec2.send(new DescribeSecurityGroupsCommand({ GroupIds: [id] }));
  const group = answer.SecurityGroups?.[0];
  return group ? groupDetail(group) : null;
}

export async function createGroup(ec2: EC2Client, name: string, description: string, vpcId: string): Promise<void> {
  await ec2.send(new CreateSecurityGroupCommand({ GroupName: name, Description: description, VpcId: vpcId === '' ? undefined : vpcId }));
}

export async function deleteGroup(ec2: EC2Client, id: string): Promise<void> {
  await ec2.send(new DeleteSecurityGroupCommand({ GroupId: id }));
}

/** Authorizes the form's rule; answers the message of the page. */
export async function addRule(ec2: EC2Client, groupId: string, form: RuleForm): Promise<string> {
  const input = { GroupId: groupId, IpPermissions: [buildPermission(form)] };
  if (form.direction === 'inbound') {
    await ec2.send(new AuthorizeSecurityGroupIngressCommand(input));
    return 'Inbound rule added successfully.';
  }
  await ec2.send(new AuthorizeSecurityGroupEgressCommand(input));
  return 'Outbound rule added successfully.';
}

/** Revokes exactly the row's entry. */
export async function revokeRule(ec2: EC2Client, groupId: string, row: RuleRow): Promise<void> {
  const input = { GroupId: groupId, IpPermissions: [row.rawPermission] };
  if (row.type === 'Ingress') await ec2.send(new RevokeSecurityGroupIngressCommand(input));
  else await ec2.send(new RevokeSecurityGroupEgressCommand(input));
}

export function ruleQuestion(row: RuleRow): string {
  return `Delete ${row.type} rule: ${row.protocol} ${row.portRange} from/to ${row.sourceDest}?`;
}
