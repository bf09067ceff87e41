import type { IpPermission } from '@aws-sdk/client-ec2';
import { describe, expect, it } from 'vitest';
import {
  PortRangeError,
  buildPermission,
  freshRuleForm,
  groupCrumb,
  groupRow,
  parsePorts,
  portRangeLabel,
  protocolLabel,
  ruleQuestion,
  ruleRows,
  sourceList
} from './securityGroups';

const empty = { IpRanges: [], Ipv6Ranges: [], UserIdGroupPairs: [], PrefixListIds: [] };

describe('group rows', () => {
  it.each([
    [{ GroupId: 'sg-1', GroupName: 'web', Description: 'Web', VpcId: 'vpc-1', OwnerId: '1234' }, { id: 'sg-1', name: 'web', description: 'Web', vpc: 'vpc-1', owner: '1234' }],
    [{ GroupId: 'sg-2', VpcId: '' }, { id: 'sg-2', name: undefined, description: undefined, vpc: '-', owner: undefined }],
    [{ GroupId: 'sg-3' }, { id: 'sg-3', name: undefined, description: undefined, vpc: '-', owner: undefined }]
  ])('%o becomes %o', (group, row) => {
    expect(groupRow(group)).toEqual(row);
  });

  it.each([
    [{ name: 'web', vpc: '-' }, 'sg-1', 'web (sg-1)'],
    [{ name: 'Unnamed', vpc: '-' }, 'sg-1', 'sg-1'],
    [{ name: '', vpc: '-' }, 'sg-1', 'sg-1'],
    [null, 'sg-1', 'sg-1'],
    [null, '', 'Security Group']
  ])('the crumb of %o on %s is %s', (record, id, crumb) => {
    expect(groupCrumb(record, id)).toBe(crumb);
  });
});

describe('rule labels', () => {
  it.each([
    ['-1', 'All'],
    ['tcp', 'TCP'],
    ['udp', 'UDP'],
    ['icmpv6', 'ICMPV6'],
    ['50', '50'],
    ['', 'ALL'],
    [undefined, 'ALL']
  ])('protocol %s shows %s', (protocol, label) => {
    expect(protocolLabel(protocol)).toBe(label);
  });

  it.each([
    [{ FromPort: 443, ToPort: 443 }, '443'],
    [{ FromPort: 1024, ToPort: 2048 }, '1024-2048'],
    [{ FromPort: 0, ToPort: 0 }, '0'],
    [{ FromPort: -1, ToPort: -1 }, '-1'],
    [{ FromPort: 22 }, 'All'],
    [{ ToPort: 22 }, 'All'],
    [{}, 'All']
  ])('ports %o show %s', (ports, label) => {
    expect(portRangeLabel(ports)).toBe(label);
  });
});

describe('rule rows', () => {
  const web: IpPermission = {
    IpProtocol: 'tcp',
    FromPort: 443,
    ToPort: 443,
    IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }, { CidrIp: '192.168.0.0/16' }],
    Ipv6Ranges: [{ CidrIpv6: '::/0', Description: '' }],
    UserIdGroupPairs: [{ GroupId: 'sg-9', UserId: '1234', Description: 'lb' }],
    PrefixListIds: [{ PrefixListId: 'pl-1' }]
  };

  it('gives one row per entry in list order, each with its own description', () => {
    expect(ruleRows([web], 'Ingress').map(({ rawPermission: _, ...r }) => r)).toEqual([
      { type: 'Ingress', protocol: 'TCP', portRange: '443', sourceDest: '10.0.0.0/8', description: 'office' },
      { type: 'Ingress', protocol: 'TCP', portRange: '443', sourceDest: '192.168.0.0/16', description: '-' },
      { type: 'Ingress', protocol: 'TCP', portRange: '443', sourceDest: '::/0', description: '-' },
      { type: 'Ingress', protocol: 'TCP', portRange: '443', sourceDest: 'sg-9', description: 'lb' },
      { type: 'Ingress', protocol: 'TCP', portRange: '443', sourceDest: 'pl-1', description: '-' }
    ]);
  });

  it('gives each row the permission narrowed to its own entry', () => {
    const base = { IpProtocol: 'tcp', FromPort: 443, ToPort: 443 };
    expect(ruleRows([web], 'Ingress').map((r) => r.rawPermission)).toEqual([
      { ...base, ...empty, IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }] },
      { ...base, ...empty, IpRanges: [{ CidrIp: '192.168.0.0/16' }] },
      { ...base, ...empty, Ipv6Ranges: [{ CidrIpv6: '::/0', Description: '' }] },
      { ...base, ...empty, UserIdGroupPairs: [{ GroupId: 'sg-9', UserId: '1234', Description: 'lb' }] },
      { ...base, ...empty, PrefixListIds: [{ PrefixListId: 'pl-1' }] }
    ]);
  });

  it('leaves the answer untouched and shares no entry with it', () => {
    const answer = structuredClone(web);
    const rows = ruleRows([answer], 'Egress');
    expect(answer).toEqual(web);
    expect(rows[0].rawPermission.IpRanges?.[0]).not.toBe(answer.IpRanges?.[0]);
    expect(rows[0].rawPermission.IpRanges).not.toBe(answer.IpRanges);
  });

  it('shows all traffic as All and All, and skips a permission without entries', () => {
    const rows = ruleRows([{ IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }] }, { IpProtocol: 'tcp', FromPort: 22, ToPort: 22 }], 'Egress');
    expect(rows.map(({ rawPermission: _, ...r }) => r)).toEqual([
      { type: 'Egress', protocol: 'All', portRange: 'All', sourceDest: '0.0.0.0/0', description: '-' }
    ]);
    expect(rows[0].rawPermission).toEqual({ IpProtocol: '-1', ...empty, IpRanges: [{ CidrIp: '0.0.0.0/0' }] });
  });

  it('has no rows for absent permissions', () => {
    expect(ruleRows(undefined, 'Ingress')).toEqual([]);
  });

  it('asks about a row by its type, protocol, ports and source', () => {
    const [row] = ruleRows([web], 'Ingress');
    expect(ruleQuestion(row)).toBe('Delete Ingress rule: TCP 443 from/to 10.0.0.0/8?');
  });
});

describe('the permission of the add-rule form', () => {
  it.each([
    ['tcp', '80', { FromPort: 80, ToPort: 80 }],
    ['tcp', '80-8080', { FromPort: 80, ToPort: 8080 }],
    ['udp', ' 53 - 54 ', { FromPort: 53, ToPort: 54 }],
    ['tcp', '1-2-3', { FromPort: 1, ToPort: 2 }],
    ['tcp', '+22', { FromPort: 22, ToPort: 22 }],
    ['tcp', '443abc', { FromPort: 443, ToPort: 443 }],
    ['icmp', '8', { FromPort: 8, ToPort: 8 }],
    ['tcp', 'all', {}],
    ['tcp', 'ALL', {}],
    ['udp', 'aLl', {}],
    ['tcp', '', {}],
    ['-1', '80-90', {}]
  ])('%s with the port text "%s" sends %o', (protocol, text, ports) => {
    expect(parsePorts(protocol, text)).toEqual(ports);
  });

  it.each(['http', '-1', '80-', 'x-90', ' '])('refuses the port text "%s" before anything is sent', (text) => {
    expect(() => parsePorts('tcp', text)).toThrow(PortRangeError);
    expect(() => parsePorts('tcp', text)).toThrow(`Port range "${text}" is not a number or two numbers joined by a hyphen.`);
  });

  it.each([
    ['sg-0123', 'app', { UserIdGroupPairs: [{ GroupId: 'sg-0123', Description: 'app' }] }],
    ['2001:db8::/32', '', { Ipv6Ranges: [{ CidrIpv6: '2001:db8::/32', Description: undefined }] }],
    ['::/0', 'any', { Ipv6Ranges: [{ CidrIpv6: '::/0', Description: 'any' }] }],
    ['10.0.0.0/8', '', { IpRanges: [{ CidrIp: '10.0.0.0/8', Description: undefined }] }],
    ['pl-0abc', '', { IpRanges: [{ CidrIp: 'pl-0abc', Description: undefined }] }],
    ['SG-1', '', { IpRanges: [{ CidrIp: 'SG-1', Description: undefined }] }]
  ])('the source %s becomes %o', (source, description, list) => {
    expect(sourceList(source, description)).toEqual(list);
  });

  it('builds the whole permission from the form', () => {
    expect(buildPermission({ ...freshRuleForm('inbound'), ports: '8000-8100', source: 'sg-7', description: 'api' })).toEqual({
      IpProtocol: 'tcp',
      FromPort: 8000,
      ToPort: 8100,
      UserIdGroupPairs: [{ GroupId: 'sg-7', Description: 'api' }]
    });
    expect(buildPermission({ ...freshRuleForm('outbound'), protocol: '-1' })).toEqual({ IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }] });
  });

  it('opens with tcp, port 80 and every IPv4 address', () => {
    expect(freshRuleForm('outbound')).toEqual({ direction: 'outbound', protocol: 'tcp', ports: '80', source: '0.0.0.0/0', description: '' });
  });
});
