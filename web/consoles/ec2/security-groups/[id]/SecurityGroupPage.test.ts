import {
  AuthorizeSecurityGroupEgressCommand,
  AuthorizeSecurityGroupIngressCommand,
  DescribeSecurityGroupsCommand,
  EC2Client,
  RevokeSecurityGroupEgressCommand,
  RevokeSecurityGroupIngressCommand,
  type DescribeSecurityGroupsCommandOutput,
  type SecurityGroup
} from '@aws-sdk/client-ec2';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import SecurityGroupPage from './SecurityGroupPage.svelte';

installInstantAnimations();

const ec2 = mockClient(EC2Client);

const web: SecurityGroup = {
  GroupId: 'sg-0web',
  GroupName: 'web',
  Description: 'Web servers',
  VpcId: 'vpc-1',
  OwnerId: '123456789012',
  IpPermissions: [
    {
      IpProtocol: 'tcp',
      FromPort: 443,
      ToPort: 443,
      IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }, { CidrIp: '192.168.0.0/16' }],
      UserIdGroupPairs: [{ GroupId: 'sg-0lb', UserId: '123456789012' }]
    },
    { IpProtocol: 'tcp', FromPort: 1024, ToPort: 2048, Ipv6Ranges: [{ CidrIpv6: '::/0' }] }
  ],
  IpPermissionsEgress: [{ IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }], PrefixListIds: [{ PrefixListId: 'pl-0s3', Description: 'S3' }] }]
};

const answer = (...groups: SecurityGroup[]): DescribeSecurityGroupsCommandOutput => ({ $metadata: {}, SecurityGroups: groups });
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const revokes = (type: 'Ingress' | 'Egress') =>
  (type === 'Ingress' ? ec2.commandCalls(RevokeSecurityGroupIngressCommand) : ec2.commandCalls(RevokeSecurityGroupEgressCommand)).map((c) => c.args[0].input);
const authorizes = (type: 'Ingress' | 'Egress') =>
  (type === 'Ingress' ? ec2.commandCalls(AuthorizeSecurityGroupIngressCommand) : ec2.commandCalls(AuthorizeSecurityGroupEgressCommand)).map((c) => c.args[0].input);
const describes = () => ec2.commandCalls(DescribeSecurityGroupsCommand).map((c) => c.args[0].input);
const panel = (title: string) => screen.getByRole('region', { name: title });
const rowsOf = (title: string) => within(panel(title)).getAllByRole('row').slice(1);
const cellsOf = (title: string) => rowsOf(title).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const rowWith = (title: string, source: string) => rowsOf(title).find((r) => within(r).queryByText(source) !== null)!;
const cardValue = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;

async function open(id = 'sg-0web') {
  const view = render(SecurityGroupPage, { id, path: `/ec2/security-groups/${id}` });
  await waitFor(() => expect(describes().length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading Security Group...')).toBeNull());
  return view;
}

async function addRule(button: string, { protocol, ports, source, description }: { protocol?: string; ports?: string; source?: string; description?: string }) {
  await fireEvent.click(screen.getByRole('button', { name: button }));
  const dialog = screen.getByRole('dialog', { name: button });
  if (protocol !== undefined) await fireEvent.change(within(dialog).getByLabelText('Protocol'), { target: { value: protocol } });
  if (ports !== undefined) await fireEvent.input(within(dialog).getByLabelText('Port Range'), { target: { value: ports } });
  const sourceLabel = button === 'Add Inbound Rule' ? 'Source' : 'Destination';
  if (source !== undefined) await fireEvent.input(within(dialog).getByLabelText(sourceLabel), { target: { value: source } });
  if (description !== undefined) await fireEvent.input(within(dialog).getByLabelText('Description (Optional)'), { target: { value: description } });
  await fireEvent.click(within(dialog).getByRole('button', { name: 'Add Rule' }));
}

beforeAll(() => loadClientsForTests('ec2'), 60000);

beforeEach(() => {
  ec2.reset();
  ec2.on(DescribeSecurityGroupsCommand).resolves(answer(web));
  signInForTests();
});

describe('the security group page', () => {
  it('asks for its group and shows the four cards, the rules as one row per entry, and its crumb', async () => {
    await open();
    expect(describes()).toEqual([{ GroupIds: ['sg-0web'] }]);
    for (const [label, value] of [['Name', 'web'], ['Group ID', 'sg-0web'], ['VPC ID', 'vpc-1'], ['Description', 'Web servers']]) {
      expect(cardValue(label).textContent?.trim()).toBe(value);
      expect(cardValue(label).title).toBe(value);
    }
    const headers = (title: string) => within(panel(title)).getAllByRole('columnheader').map((h) => h.textContent?.trim());
    expect(headers('Inbound Rules')).toEqual(['Protocol', 'Port Range', 'Source', 'Description', 'Actions']);
    expect(headers('Outbound Rules')).toEqual(['Protocol', 'Port Range', 'Destination', 'Description', 'Actions']);
    expect(cellsOf('Inbound Rules')).toEqual([
      ['TCP', '443', '10.0.0.0/8', 'office', 'Delete'],
      ['TCP', '443', '192.168.0.0/16', '-', 'Delete'],
      ['TCP', '443', 'sg-0lb', '-', 'Delete'],
      ['TCP', '1024-2048', '::/0', '-', 'Delete']
    ]);
    expect(cellsOf('Outbound Rules')).toEqual([
      ['All', 'All', '0.0.0.0/0', '-', 'Delete'],
      ['All', 'All', 'pl-0s3', 'S3', 'Delete']
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: 'web (sg-0web)', path: '/ec2/security-groups/sg-0web' }]);
  });

  it('shows the service\'s error and "Security Group Not Found" for an unknown group', async () => {
    ec2.on(DescribeSecurityGroupsCommand).rejects(failure('InvalidGroup.NotFound', "The security group 'sg-0gone' does not exist"));
    await open('sg-0gone');
    expect(alert()).toBe("The security group 'sg-0gone' does not exist");
    expect(screen.getByText('Security Group Not Found')).toBeTruthy();
    expect(breadcrumbStore.resources).toEqual([{ name: 'sg-0gone', path: '/ec2/security-groups/sg-0gone' }]);
  });

  it('shows "Security Group Not Found" for an empty answer', async () => {
    ec2.on(DescribeSecurityGroupsCommand).resolves(answer());
    await open('sg-0none');
    expect(screen.getByText('Security Group Not Found')).toBeTruthy();
    expect(alert()).toBeUndefined();
  });

  const none = { IpRanges: [], Ipv6Ranges: [], UserIdGroupPairs: [], PrefixListIds: [] };
  const https = { IpProtocol: 'tcp', FromPort: 443, ToPort: 443, ...none };

  it.each([
    ['an inbound IPv4 range', 'Inbound Rules', '10.0.0.0/8', 'Ingress', 'Delete Ingress rule: TCP 443 from/to 10.0.0.0/8?', { ...https, IpRanges: [{ CidrIp: '10.0.0.0/8', Description: 'office' }] }],
    ['an inbound group pair', 'Inbound Rules', 'sg-0lb', 'Ingress', 'Delete Ingress rule: TCP 443 from/to sg-0lb?', { ...https, UserIdGroupPairs: [{ GroupId: 'sg-0lb', UserId: '123456789012' }] }],
    ['an inbound IPv6 range', 'Inbound Rules', '::/0', 'Ingress', 'Delete Ingress rule: TCP 1024-2048 from/to ::/0?', { IpProtocol: 'tcp', FromPort: 1024, ToPort: 2048, ...none, Ipv6Ranges: [{ CidrIpv6: '::/0' }] }],
    ['an outbound prefix list', 'Outbound Rules', 'pl-0s3', 'Egress', 'Delete Egress rule: All All from/to pl-0s3?', { IpProtocol: '-1', ...none, PrefixListIds: [{ PrefixListId: 'pl-0s3', Description: 'S3' }] }]
  ] as const)('deletes %s alone after OK', async (_name, title, source, type, question, permission) => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.on(RevokeSecurityGroupIngressCommand).resolves({ Return: true });
    ec2.on(RevokeSecurityGroupEgressCommand).resolves({ Return: true });
    await open();
    await fireEvent.click(within(rowWith(title, source)).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Rule deleted successfully.'));
    expect(confirm).toHaveBeenCalledWith(question);
    expect(revokes(type)).toEqual([{ GroupId: 'sg-0web', IpPermissions: [permission] }]);
    expect(revokes(type === 'Ingress' ? 'Egress' : 'Ingress')).toHaveLength(0);
    expect(describes()).toHaveLength(2);
  });

  it('keeps the group shown when a later answer holds none', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.on(DescribeSecurityGroupsCommand).resolvesOnce(answer(web)).resolves(answer());
    ec2.on(RevokeSecurityGroupIngressCommand).resolves({ Return: true });
    await open();
    await fireEvent.click(within(rowWith('Inbound Rules', '10.0.0.0/8')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Rule deleted successfully.'));
    expect(describes()).toHaveLength(2);
    expect(cardValue('Group ID').textContent?.trim()).toBe('sg-0web');
    expect(rowsOf('Inbound Rules')).toHaveLength(4);
  });

  it('sends nothing when the question is cancelled', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(false as never);
    await open();
    await fireEvent.click(within(rowWith('Inbound Rules', '10.0.0.0/8')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(ec2.commandCalls(RevokeSecurityGroupIngressCommand)).toHaveLength(0);
    expect(status()).toBeUndefined();
    expect(describes()).toHaveLength(1);
  });

  it('keeps the group shown while a deletion fails, with the error in the banner', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.on(RevokeSecurityGroupIngressCommand).rejects(failure('InvalidPermission.NotFound', 'The specified rule does not exist in this security group.'));
    await open();
    await fireEvent.click(within(rowWith('Inbound Rules', '10.0.0.0/8')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('The specified rule does not exist in this security group.'));
    expect(rowsOf('Inbound Rules')).toHaveLength(4);
    expect(describes()).toHaveLength(1);
  });

  it.each([
    ['a group pair', 'Add Inbound Rule', 'Ingress', { source: 'sg-0app', description: 'app' }, { IpProtocol: 'tcp', FromPort: 80, ToPort: 80, UserIdGroupPairs: [{ GroupId: 'sg-0app', Description: 'app' }] }, 'Inbound rule added successfully.'],
    ['an IPv6 range', 'Add Inbound Rule', 'Ingress', { protocol: 'udp', ports: '5000-6000', source: '2001:db8::/32' }, { IpProtocol: 'udp', FromPort: 5000, ToPort: 6000, Ipv6Ranges: [{ CidrIpv6: '2001:db8::/32' }] }, 'Inbound rule added successfully.'],
    ['an IPv4 range with all ports', 'Add Inbound Rule', 'Ingress', { ports: 'ALL', source: '203.0.113.0/24' }, { IpProtocol: 'tcp', IpRanges: [{ CidrIp: '203.0.113.0/24' }] }, 'Inbound rule added successfully.'],
    ['all outbound traffic', 'Add Outbound Rule', 'Egress', { protocol: '-1' }, { IpProtocol: '-1', IpRanges: [{ CidrIp: '0.0.0.0/0' }] }, 'Outbound rule added successfully.'],
    ['outbound ICMP', 'Add Outbound Rule', 'Egress', { protocol: 'icmp', ports: '8', source: '10.1.0.0/16', description: 'ping' }, { IpProtocol: 'icmp', FromPort: 8, ToPort: 8, IpRanges: [{ CidrIp: '10.1.0.0/16', Description: 'ping' }] }, 'Outbound rule added successfully.']
  ] as const)('adds %s with the form\'s permission', async (_name, button, type, form, permission, message) => {
    ec2.on(AuthorizeSecurityGroupIngressCommand).resolves({ Return: true });
    ec2.on(AuthorizeSecurityGroupEgressCommand).resolves({ Return: true });
    await open();
    await addRule(button, form);
    await waitFor(() => expect(status()).toBe(message));
    expect(authorizes(type)).toEqual([{ GroupId: 'sg-0web', IpPermissions: [permission] }]);
    expect(authorizes(type === 'Ingress' ? 'Egress' : 'Ingress')).toHaveLength(0);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(describes()).toHaveLength(2);
  });

  it('opens the form afresh for each button, with no port field for all traffic', async () => {
    await open();
    await fireEvent.click(screen.getByRole('button', { name: 'Add Inbound Rule' }));
    let dialog = screen.getByRole('dialog', { name: 'Add Inbound Rule' });
    expect((within(dialog).getByLabelText('Protocol') as HTMLSelectElement).value).toBe('tcp');
    expect([...within(dialog).getByLabelText('Protocol').querySelectorAll('option')].map((o) => [o.textContent, o.value])).toEqual([
      ['TCP', 'tcp'],
      ['UDP', 'udp'],
      ['ICMP', 'icmp'],
      ['All Traffic', '-1']
    ]);
    const ports = within(dialog).getByLabelText('Port Range') as HTMLInputElement;
    expect([ports.value, ports.placeholder]).toEqual(['80', 'e.g. 80, or 80-8080']);
    const source = within(dialog).getByLabelText('Source') as HTMLInputElement;
    expect([source.value, source.placeholder]).toEqual(['0.0.0.0/0', 'CIDR (0.0.0.0/0) or SG ID (sg-1234)']);
    expect((within(dialog).getByLabelText('Description (Optional)') as HTMLInputElement).placeholder).toBe('Rule description');
    await fireEvent.input(source, { target: { value: 'sg-typed' } });
    await fireEvent.change(within(dialog).getByLabelText('Protocol'), { target: { value: '-1' } });
    expect(within(dialog).queryByLabelText('Port Range')).toBeNull();
    await fireEvent.click(within(dialog).getByTitle('Close'));

    await fireEvent.click(screen.getByRole('button', { name: 'Add Outbound Rule' }));
    dialog = screen.getByRole('dialog', { name: 'Add Outbound Rule' });
    expect((within(dialog).getByLabelText('Protocol') as HTMLSelectElement).value).toBe('tcp');
    expect((within(dialog).getByLabelText('Destination') as HTMLInputElement).value).toBe('0.0.0.0/0');
  });

  it('keeps the dialog open with the typed values after a refusal, and sends nothing for a port text without digits', async () => {
    ec2.on(AuthorizeSecurityGroupIngressCommand).rejects(failure('InvalidParameterValue', 'Value (pl-0abc) for parameter cidrIp is invalid.'));
    await open();
    await addRule('Add Inbound Rule', { source: 'pl-0abc' });
    await waitFor(() => expect(alert()).toBe('Value (pl-0abc) for parameter cidrIp is invalid.'));
    const dialog = screen.getByRole('dialog', { name: 'Add Inbound Rule' });
    expect((within(dialog).getByLabelText('Source') as HTMLInputElement).value).toBe('pl-0abc');
    expect(ec2.commandCalls(AuthorizeSecurityGroupIngressCommand)[0].args[0].input.IpPermissions).toEqual([{ IpProtocol: 'tcp', FromPort: 80, ToPort: 80, IpRanges: [{ CidrIp: 'pl-0abc' }] }]);

    await fireEvent.input(within(dialog).getByLabelText('Port Range'), { target: { value: 'http' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Add Rule' }));
    await waitFor(() => expect(alert()).toBe('Port range "http" is not a number or two numbers joined by a hyphen.'));
    expect(ec2.commandCalls(AuthorizeSecurityGroupIngressCommand)).toHaveLength(1);
    expect(screen.getByRole('dialog', { name: 'Add Inbound Rule' })).toBeTruthy();
    expect(describes()).toHaveLength(1);
  });

  it('loads the other group when the id changes', async () => {
    const view = await open();
    ec2.on(DescribeSecurityGroupsCommand).resolves(answer({ GroupId: 'sg-0db', GroupName: 'db', IpPermissions: [] }));
    await view.rerender({ id: 'sg-0db', path: '/ec2/security-groups/sg-0db' });
    await waitFor(() => expect(cardValue('Group ID').textContent?.trim()).toBe('sg-0db'));
    expect(describes()).toEqual([{ GroupIds: ['sg-0web'] }, { GroupIds: ['sg-0db'] }]);
    expect(screen.getAllByText('No results found.')).toHaveLength(2);
  });

  it('closes the add-rule dialog when the rule is added, before the reload answers; the line keeps its message over refusals, and adding clears the red banner as it starts', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    let reloaded!: (a: DescribeSecurityGroupsCommandOutput) => void;
    ec2.on(DescribeSecurityGroupsCommand).resolvesOnce(answer(web)).callsFakeOnce(() => new Promise((r) => (reloaded = r))).resolves(answer(web));
    ec2.on(AuthorizeSecurityGroupIngressCommand).resolvesOnce({ Return: true }).rejects(failure('InvalidPermission.Duplicate', 'the specified rule already exists'));
    ec2.on(RevokeSecurityGroupIngressCommand).rejects(failure('InvalidPermission.NotFound', 'The specified rule does not exist in this security group.'));
    await open();
    await addRule('Add Inbound Rule', { source: '198.51.100.0/24' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(status()).toBe('Inbound rule added successfully.');
    expect(describes()).toHaveLength(2);
    reloaded(answer(web));

    await fireEvent.click(within(rowWith('Inbound Rules', '10.0.0.0/8')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('The specified rule does not exist in this security group.'));
    expect(status()).toBe('Inbound rule added successfully.');

    let during: (string | undefined)[] = [];
    ec2.on(AuthorizeSecurityGroupIngressCommand).callsFake(async () => {
      await tick();
      during = [alert(), status()];
      throw failure('InvalidPermission.Duplicate', 'the specified rule already exists');
    });
    await addRule('Add Inbound Rule', { source: '198.51.100.0/24' });
    await waitFor(() => expect(alert()).toBe('the specified rule already exists'));
    expect(during).toEqual([undefined, 'Inbound rule added successfully.']);
    expect(status()).toBe('Inbound rule added successfully.');
    expect(screen.getByRole('dialog', { name: 'Add Inbound Rule' })).toBeTruthy();
  });

  it('shows nothing on another group of a rule still being added to the first, and keeps a dialog opened meanwhile busy only for its own group', async () => {
    let added!: () => void;
    ec2.on(AuthorizeSecurityGroupIngressCommand).callsFake(() => new Promise((r) => (added = () => r({ Return: true }))));
    const view = await open();
    await addRule('Add Inbound Rule', { source: '198.51.100.0/24' });
    await waitFor(() => expect(authorizes('Ingress')).toHaveLength(1));
    await fireEvent.click(within(screen.getByRole('dialog')).getByTitle('Close'));
    await fireEvent.click(screen.getByRole('button', { name: 'Add Inbound Rule' }));
    expect(within(screen.getByRole('dialog')).getByRole('button', { name: /Add Rule/ })).toHaveProperty('disabled', true);
    await fireEvent.click(within(screen.getByRole('dialog')).getByTitle('Close'));

    ec2.on(DescribeSecurityGroupsCommand).resolves(answer({ GroupId: 'sg-0db', GroupName: 'db', IpPermissions: [] }));
    await view.rerender({ id: 'sg-0db', path: '/ec2/security-groups/sg-0db' });
    await waitFor(() => expect(cardValue('Group ID').textContent?.trim()).toBe('sg-0db'));
    await fireEvent.click(screen.getByRole('button', { name: 'Add Inbound Rule' }));
    expect(within(screen.getByRole('dialog')).getByRole('button', { name: 'Add Rule' })).toHaveProperty('disabled', false);
    await fireEvent.click(within(screen.getByRole('dialog')).getByTitle('Close'));

    added();
    await tick();
    expect(status()).toBeUndefined();
    expect(describes()).toEqual([{ GroupIds: ['sg-0web'] }, { GroupIds: ['sg-0db'] }]);
  });
});
