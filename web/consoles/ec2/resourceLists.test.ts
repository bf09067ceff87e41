// The five resource lists of the EC2 console: what each asks for, shows,
// deletes and creates.
import {
  AllocateAddressCommand,
  CreateKeyPairCommand,
  CreateSecurityGroupCommand,
  CreateSnapshotCommand,
  CreateVolumeCommand,
  DeleteKeyPairCommand,
  DeleteSnapshotCommand,
  DeleteVolumeCommand,
  DeregisterImageCommand,
  DescribeAddressesCommand,
  DescribeImagesCommand,
  DescribeKeyPairsCommand,
  DescribeSecurityGroupsCommand,
  DescribeSnapshotsCommand,
  DescribeVolumesCommand,
  EC2Client,
  ReleaseAddressCommand
} from '@aws-sdk/client-ec2';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import type { Component } from 'svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import AmiList from './amis/AmiList.svelte';
import ElasticIpList from './elastic-ips/ElasticIpList.svelte';
import KeyPairList from './key-pairs/KeyPairList.svelte';
import SecurityGroupList from './security-groups/SecurityGroupList.svelte';
import SnapshotList from './snapshots/SnapshotList.svelte';
import VolumeList from './volumes/VolumeList.svelte';

installInstantAnimations();

const ec2 = mockClient(EC2Client);

const when = new Date('2024-05-01T10:00:00Z');
const local = when.toLocaleString();

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const rowOf = (text: string) => dataRows().find((r) => within(r).queryAllByText(text).length > 0)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const inputsOf = (command: Parameters<typeof ec2.commandCalls>[0]) => ec2.commandCalls(command).map((c) => c.args[0].input);
const field = (label: string) => within(screen.getByRole('dialog')).getByLabelText(label) as HTMLInputElement;

interface Page {
  name: string;
  component: Component<{ path: string }>;
  path: string;
  list: typeof DescribeImagesCommand | typeof DescribeAddressesCommand | typeof DescribeKeyPairsCommand | typeof DescribeSnapshotsCommand | typeof DescribeVolumesCommand;
  listInput: object;
  answer: object;
  headers: string[];
  rows: string[][];
  /** A text of the row the test deletes, its button, question, request and message. */
  row: string;
  button: string;
  question: string;
  /** The delete request and the inputs of those sent. */
  remove: typeof DeregisterImageCommand | typeof ReleaseAddressCommand | typeof DeleteKeyPairCommand | typeof DeleteSnapshotCommand | typeof DeleteVolumeCommand;
  removed: () => object[];
  removeInput: object;
  message: string;
}

const PAGES: Page[] = [
  {
    name: 'AMIs',
    component: AmiList,
    path: '/ec2/amis',
    list: DescribeImagesCommand,
    listInput: { Owners: ['self'] },
    answer: {
      Images: [
        { ImageId: 'ami-0base', Name: 'base-image', State: 'available', CreationDate: when.toISOString(), Architecture: 'x86_64', Public: false },
        { ImageId: 'ami-0anon', State: 'pending', Architecture: 'arm64', Public: true }
      ]
    },
    headers: ['Name', 'AMI ID', 'State', 'Creation Date', 'Architecture', 'Visibility', 'Actions'],
    rows: [
      ['base-image', 'ami-0base', 'available', local, 'x86_64', 'Private', 'Deregister'],
      ['ami-0anon', 'ami-0anon', 'pending', '-', 'arm64', 'Public', 'Deregister']
    ],
    row: 'base-image',
    button: 'Deregister',
    question: 'Deregister AMI ami-0base?',
    remove: DeregisterImageCommand,
    removed: () => inputsOf(DeregisterImageCommand),
    removeInput: { ImageId: 'ami-0base' },
    message: 'AMI ami-0base deregistered.'
  },
  {
    name: 'Elastic IPs',
    component: ElasticIpList,
    path: '/ec2/elastic-ips',
    list: DescribeAddressesCommand,
    listInput: {},
    answer: {
      Addresses: [
        { AllocationId: 'eipalloc-0web', PublicIp: '198.51.100.7', PrivateIpAddress: '10.0.0.5', InstanceId: 'i-0web', Tags: [{ Key: 'Name', Value: 'web-ip' }] },
        { AllocationId: 'eipalloc-0free', PublicIp: '198.51.100.8' }
      ]
    },
    headers: ['Name', 'Public IP', 'Allocation ID', 'Instance ID', 'Private IP', 'Actions'],
    rows: [
      ['web-ip', '198.51.100.7', 'eipalloc-0web', 'i-0web', '10.0.0.5', 'Release'],
      ['-', '198.51.100.8', 'eipalloc-0free', '-', '-', 'Release']
    ],
    row: '198.51.100.8',
    button: 'Release',
    question: 'Release Elastic IP 198.51.100.8?',
    remove: ReleaseAddressCommand,
    removed: () => inputsOf(ReleaseAddressCommand),
    removeInput: { AllocationId: 'eipalloc-0free' },
    message: 'Elastic IP 198.51.100.8 released.'
  },
  {
    name: 'Key Pairs',
    component: KeyPairList,
    path: '/ec2/key-pairs',
    list: DescribeKeyPairsCommand,
    listInput: {},
    answer: { KeyPairs: [{ KeyPairId: 'key-0deploy', KeyName: 'deploy', KeyFingerprint: 'ab:cd:ef', KeyType: 'ed25519', CreateTime: when }] },
    headers: ['Name', 'Key Pair ID', 'Fingerprint', 'Type', 'Created', 'Actions'],
    rows: [['deploy', 'key-0deploy', 'ab:cd:ef', 'ed25519', local, 'Delete']],
    row: 'deploy',
    button: 'Delete',
    question: 'Delete key pair deploy?',
    remove: DeleteKeyPairCommand,
    removed: () => inputsOf(DeleteKeyPairCommand),
    removeInput: { KeyName: 'deploy' },
    message: 'Key pair deploy deleted.'
  },
  {
    name: 'Snapshots',
    component: SnapshotList,
    path: '/ec2/snapshots',
    list: DescribeSnapshotsCommand,
    listInput: { OwnerIds: ['self'] },
    answer: {
      Snapshots: [
        { SnapshotId: 'snap-0night', Description: 'nightly', VolumeSize: 8, State: 'completed', VolumeId: 'vol-0data', StartTime: when },
        { SnapshotId: 'snap-0bare', Description: '', VolumeSize: 100, State: 'pending', VolumeId: 'vol-0big' }
      ]
    },
    headers: ['Snapshot ID', 'Description', 'Size', 'State', 'Volume ID', 'Started', 'Actions'],
    rows: [
      ['snap-0night', 'nightly', '8 GiB', 'completed', 'vol-0data', local, 'Delete'],
      ['snap-0bare', '-', '100 GiB', 'pending', 'vol-0big', '-', 'Delete']
    ],
    row: 'snap-0bare',
    button: 'Delete',
    question: 'Delete snapshot snap-0bare?',
    remove: DeleteSnapshotCommand,
    removed: () => inputsOf(DeleteSnapshotCommand),
    removeInput: { SnapshotId: 'snap-0bare' },
    message: 'Snapshot snap-0bare deleted.'
  },
  {
    name: 'Volumes',
    component: VolumeList,
    path: '/ec2/volumes',
    list: DescribeVolumesCommand,
    listInput: {},
    answer: {
      Volumes: [
        { VolumeId: 'vol-0data', Size: 8, State: 'available', VolumeType: 'gp3', AvailabilityZone: 'us-east-1a', CreateTime: when, Tags: [{ Key: 'Name', Value: 'data' }] },
        { VolumeId: 'vol-0root', Size: 30, State: 'in-use', VolumeType: 'gp2', AvailabilityZone: 'us-east-1b' }
      ]
    },
    headers: ['Name', 'Volume ID', 'Size', 'State', 'Type', 'Availability Zone', 'Created', 'Actions'],
    rows: [
      ['data', 'vol-0data', '8 GiB', 'available', 'gp3', 'us-east-1a', local, 'Delete'],
      ['-', 'vol-0root', '30 GiB', 'in-use', 'gp2', 'us-east-1b', '-', 'Delete']
    ],
    row: 'vol-0data',
    button: 'Delete',
    question: 'Delete volume vol-0data?',
    remove: DeleteVolumeCommand,
    removed: () => inputsOf(DeleteVolumeCommand),
    removeInput: { VolumeId: 'vol-0data' },
    message: 'Volume vol-0data deleted.'
  }
];

async function shown(page: Page) {
  ec2.on(page.list).resolves(page.answer);
  render(page.component, { path: page.path });
  await waitFor(() => expect(ec2.commandCalls(page.list)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('ec2'), 60000);

beforeEach(() => {
  ec2.reset();
  signInForTests();
});

describe.each(PAGES)('the $name list', (page) => {
  it('asks for its resources and shows one row per entry', async () => {
    await shown(page);
    expect(inputsOf(page.list)).toEqual([page.listInput]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(page.headers);
    expect(cells()).toEqual(page.rows);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
  });

  it.each([
    ['an empty answer', {}, undefined],
    ['a failed answer', failure('UnauthorizedOperation', 'You are not authorized to perform this operation.'), 'You are not authorized to perform this operation.']
  ])('shows %s', async (_name, outcome, banner) => {
    if (outcome instanceof Error) ec2.on(page.list).rejects(outcome);
    else ec2.on(page.list).resolves(outcome);
    render(page.component, { path: page.path });
    await waitFor(() => expect(ec2.commandCalls(page.list)).toHaveLength(1));
    await waitFor(() => expect(screen.getByText('No results found.')).toBeTruthy());
    expect(alert()).toBe(banner);
  });

  it(`asks "${page.question}" and sends nothing on Cancel, the request after OK`, async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ec2.resolves({});
    await shown(page);
    await fireEvent.click(within(rowOf(page.row)).getByRole('button', { name: page.button }));
    await tick();
    expect(confirm).toHaveBeenCalledWith(page.question);
    expect(page.removed()).toHaveLength(0);
    expect(status()).toBeUndefined();
    expect(ec2.commandCalls(page.list)).toHaveLength(1);

    await fireEvent.click(within(rowOf(page.row)).getByRole('button', { name: page.button }));
    await waitFor(() => expect(status()).toBe(page.message));
    expect(page.removed()).toEqual([page.removeInput]);
    expect(ec2.commandCalls(page.list)).toHaveLength(2);
  });

  it('shows a refused deletion in the red banner and keeps the rows', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.rejects(failure('InvalidParameterValue', 'refused by the service'));
    await shown(page);
    await fireEvent.click(within(rowOf(page.row)).getByRole('button', { name: page.button }));
    await waitFor(() => expect(alert()).toBe('refused by the service'));
    expect(cells()).toEqual(page.rows);
    expect(ec2.commandCalls(page.list)).toHaveLength(1);
  });
});

describe.each(PAGES)('the $name list\'s blue line', (page) => {
  it('keeps the last message over a refused deletion; the red banner goes when the list loads again', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.on(page.remove as typeof DeleteVolumeCommand).resolvesOnce({}).rejectsOnce(failure('InvalidParameterValue', 'refused by the service')).resolves({});
    await shown(page);
    const press = () => fireEvent.click(within(rowOf(page.row)).getByRole('button', { name: page.button }));
    await press();
    await waitFor(() => expect(status()).toBe(page.message));
    await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
    await waitFor(() => expect(within(rowOf(page.row)).getByRole('button', { name: page.button })).toHaveProperty('disabled', false));

    await press();
    await waitFor(() => expect(alert()).toBe('refused by the service'));
    expect(status()).toBe(page.message);
    expect(ec2.commandCalls(page.list)).toHaveLength(2);

    await press();
    await waitFor(() => expect(ec2.commandCalls(page.list)).toHaveLength(3));
    await waitFor(() => expect(alert()).toBeUndefined());
    expect(status()).toBe(page.message);
  });
});

describe('the date columns', () => {
  // As text, 1/10/2024 would come before 1/2/2024 (and 10.1.2024 before 2.1.2024).
  const dates = ['2024-02-01T08:00:00Z', '2024-01-10T08:00:00Z', '2024-01-02T08:00:00Z'];
  it.each([
    ['Volumes', 4, 'Created', (d: string, i: number) => ({ Volumes: [{ VolumeId: `vol-${i}`, CreateTime: new Date(d) }] })],
    ['Snapshots', 3, 'Started', (d: string, i: number) => ({ Snapshots: [{ SnapshotId: `snap-${i}`, StartTime: new Date(d) }] })],
    ['Key Pairs', 2, 'Created', (d: string, i: number) => ({ KeyPairs: [{ KeyPairId: `key-${i}`, KeyName: `k${i}`, CreateTime: new Date(d) }] })],
    ['AMIs', 0, 'Creation Date', (d: string, i: number) => ({ Images: [{ ImageId: `ami-${i}`, Name: `image-${i}`, CreationDate: d }] })]
  ] as const)('of the %s list sort by time', async (_name, index, header, record) => {
    const page = PAGES[index];
    const merged: Record<string, unknown[]> = {};
    dates.forEach((d, i) => {
      for (const [key, list] of Object.entries(record(d, i))) merged[key] = [...(merged[key] ?? []), ...list];
    });
    ec2.on(page.list).resolves(merged);
    render(page.component, { path: page.path });
    await waitFor(() => expect(dataRows()).toHaveLength(3));
    const column = page.headers.indexOf(header);
    const heading = () => screen.getAllByRole('columnheader')[column];
    expect(heading().textContent?.trim()).toBe(header);
    await fireEvent.click(heading());
    expect(cells().map((row) => row[column])).toEqual([...dates].reverse().map((d) => new Date(d).toLocaleString()));
    await fireEvent.click(heading());
    expect(cells().map((row) => row[column])).toEqual(dates.map((d) => new Date(d).toLocaleString()));
  });
});

describe('the AMI list', () => {
  it('offers no creation', async () => {
    await shown(PAGES[0]);
    expect(screen.queryByRole('button', { name: /Create|Allocate/ })).toBeNull();
  });
});

describe('the Elastic IP list', () => {
  it('allocates at once, one address per press, without a question', async () => {
    const confirm = vi.spyOn(window, 'confirm');
    ec2.on(AllocateAddressCommand).resolves({ AllocationId: 'eipalloc-0new', PublicIp: '198.51.100.9' });
    await shown(PAGES[1]);
    await fireEvent.click(screen.getByRole('button', { name: 'Allocate Elastic IP' }));
    await waitFor(() => expect(status()).toBe('Elastic IP allocated.'));
    await fireEvent.click(screen.getByRole('button', { name: 'Allocate Elastic IP' }));
    await waitFor(() => expect(ec2.commandCalls(DescribeAddressesCommand)).toHaveLength(3));
    expect(inputsOf(AllocateAddressCommand)).toEqual([{ Domain: 'vpc' }, { Domain: 'vpc' }]);
    expect(confirm).not.toHaveBeenCalled();
  });

  it('shows a refused allocation', async () => {
    ec2.on(AllocateAddressCommand).rejects(failure('AddressLimitExceeded', 'The maximum number of addresses has been reached.'));
    await shown(PAGES[1]);
    await fireEvent.click(screen.getByRole('button', { name: 'Allocate Elastic IP' }));
    await waitFor(() => expect(alert()).toBe('The maximum number of addresses has been reached.'));
    expect(ec2.commandCalls(DescribeAddressesCommand)).toHaveLength(1);
  });
});

describe('the volume list', () => {
  it('opens its dialog with 8 GiB in us-east-1a and creates a gp3 volume, keeping the fields', async () => {
    ec2.on(CreateVolumeCommand).resolves({ VolumeId: 'vol-0new' });
    await shown(PAGES[4]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Volume' }));
    expect(screen.getByRole('dialog', { name: 'Create Volume' })).toBeTruthy();
    expect([field('Size (GiB)').type, field('Size (GiB)').value, field('Availability Zone').value]).toEqual(['number', '8', 'us-east-1a']);
    await fireEvent.input(field('Size (GiB)'), { target: { value: '20' } });
    await fireEvent.input(field('Availability Zone'), { target: { value: 'us-east-1c' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(status()).toBe('Volume created in us-east-1c.'));
    expect(inputsOf(CreateVolumeCommand)).toEqual([{ Size: 20, AvailabilityZone: 'us-east-1c', VolumeType: 'gp3' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ec2.commandCalls(DescribeVolumesCommand)).toHaveLength(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Volume' }));
    expect([field('Size (GiB)').value, field('Availability Zone').value]).toEqual(['20', 'us-east-1c']);
  });

  it('sends no size for an emptied field and keeps the dialog open on the refusal', async () => {
    ec2.on(CreateVolumeCommand).rejects(failure('MissingParameter', 'The request must contain the parameter size or snapshotId'));
    await shown(PAGES[4]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Volume' }));
    await fireEvent.input(field('Size (GiB)'), { target: { value: '' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('The request must contain the parameter size or snapshotId'));
    expect(inputsOf(CreateVolumeCommand)).toEqual([{ Size: undefined, AvailabilityZone: 'us-east-1a', VolumeType: 'gp3' }]);
    expect(screen.getByRole('dialog', { name: 'Create Volume' })).toBeTruthy();
  });
});

// The create dialogs of the lists: the dialog closes and the message goes up as
// soon as the creation answers; the reload after it, held open here, neither
// keeps the dialog spinning nor blanks the line; a Create pressed again while the
// first runs sends nothing.
interface Creation {
  name: string;
  component: Component<{ path: string }>;
  path: string;
  /** The list request, its first answer and its answer once the resource is there. */
  list: Parameters<typeof ec2.commandCalls>[0];
  answer: object;
  added: object;
  /** The creation request and its answer. */
  create: Parameters<typeof ec2.commandCalls>[0];
  created: object;
  /** The toolbar button that opens the dialog, the fields typed into it and the message. */
  opener: string;
  fields: Record<string, string>;
  message: string;
}

const CREATIONS: Creation[] = [
  {
    name: 'volume',
    component: VolumeList,
    path: '/ec2/volumes',
    list: DescribeVolumesCommand,
    answer: PAGES[4].answer,
    added: { Volumes: [...(PAGES[4].answer as { Volumes: object[] }).Volumes, { VolumeId: 'vol-0new', Size: 8, AvailabilityZone: 'us-east-1a' }] },
    create: CreateVolumeCommand,
    created: { VolumeId: 'vol-0new' },
    opener: 'Create Volume',
    fields: {},
    message: 'Volume created in us-east-1a.'
  },
  {
    name: 'snapshot',
    component: SnapshotList,
    path: '/ec2/snapshots',
    list: DescribeSnapshotsCommand,
    answer: PAGES[3].answer,
    added: { Snapshots: [...(PAGES[3].answer as { Snapshots: object[] }).Snapshots, { SnapshotId: 'snap-0new', VolumeId: 'vol-0data', State: 'pending' }] },
    create: CreateSnapshotCommand,
    created: { SnapshotId: 'snap-0new' },
    opener: 'Create Snapshot',
    fields: { 'Volume ID': 'vol-0data' },
    message: 'Snapshot creation initiated for vol-0data.'
  },
  {
    name: 'security group',
    component: SecurityGroupList,
    path: '/ec2/security-groups',
    list: DescribeSecurityGroupsCommand,
    answer: { SecurityGroups: [{ GroupId: 'sg-0web', GroupName: 'web', Description: 'Web servers' }, { GroupId: 'sg-0db', GroupName: 'db', Description: 'Databases' }] },
    added: {
      SecurityGroups: [
        { GroupId: 'sg-0web', GroupName: 'web', Description: 'Web servers' },
        { GroupId: 'sg-0db', GroupName: 'db', Description: 'Databases' },
        { GroupId: 'sg-0api', GroupName: 'api', Description: 'API' }
      ]
    },
    create: CreateSecurityGroupCommand,
    created: { GroupId: 'sg-0api' },
    opener: 'Create Security Group',
    fields: { 'Group Name': 'api', Description: 'API' },
    message: 'Security group api created.'
  }
];

describe.each(CREATIONS)('the $name dialog', (c) => {
  it('closes as soon as the creation answers, keeps the message through a slow reload, and sends one creation however often Create is pressed', async () => {
    let created!: () => void;
    let reloaded!: (answer: object) => void;
    ec2.on(c.list).resolvesOnce(c.answer).callsFake(() => new Promise((r) => (reloaded = r)));
    ec2.on(c.create).callsFake(() => new Promise((r) => (created = () => r(c.created))));
    render(c.component, { path: c.path });
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    await fireEvent.click(screen.getByRole('button', { name: c.opener }));
    for (const [label, value] of Object.entries(c.fields)) await fireEvent.input(field(label), { target: { value } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(ec2.commandCalls(c.create)).toHaveLength(1));

    // Given up on and opened again while the request runs: its Create waits.
    await fireEvent.click(within(screen.getByRole('dialog')).getByTitle('Close'));
    await fireEvent.click(screen.getByRole('button', { name: c.opener }));
    const again = within(screen.getByRole('dialog')).getByRole('button', { name: /Create/ });
    expect(again).toHaveProperty('disabled', true);
    await fireEvent.click(again);

    created();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(status()).toBe(c.message);
    expect(ec2.commandCalls(c.list)).toHaveLength(2);
    expect(screen.getAllByRole('button', { name: 'Delete' }).map((b) => (b as HTMLButtonElement).disabled)).toEqual([true, true]);

    reloaded(c.added);
    await waitFor(() => expect(dataRows()).toHaveLength(3));
    expect(status()).toBe(c.message);
    expect(ec2.commandCalls(c.create)).toHaveLength(1);
    expect(alert()).toBeUndefined();
  });
});

describe('the snapshot list', () => {
  it.each([
    ['with a description', 'before upgrade'],
    ['with an empty description', '']
  ])('creates a snapshot %s, sent as typed', async (_name, description) => {
    ec2.on(CreateSnapshotCommand).resolves({ SnapshotId: 'snap-0new' });
    await shown(PAGES[3]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Snapshot' }));
    expect(screen.getByRole('dialog', { name: 'Create Snapshot' })).toBeTruthy();
    await fireEvent.input(field('Volume ID'), { target: { value: 'vol-0data' } });
    await fireEvent.input(field('Description (Optional)'), { target: { value: description } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(status()).toBe('Snapshot creation initiated for vol-0data.'));
    expect(inputsOf(CreateSnapshotCommand)).toEqual([{ VolumeId: 'vol-0data', Description: description }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(ec2.commandCalls(DescribeSnapshotsCommand)).toHaveLength(2);
  });

  it('sends nothing without a volume id, and keeps the dialog open on a refusal', async () => {
    ec2.on(CreateSnapshotCommand).rejects(failure('InvalidVolume.NotFound', "The volume 'vol-0gone' does not exist."));
    await shown(PAGES[3]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Snapshot' }));
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await tick();
    expect(ec2.commandCalls(CreateSnapshotCommand)).toHaveLength(0);
    expect([status(), alert()]).toEqual([undefined, undefined]);

    await fireEvent.input(field('Volume ID'), { target: { value: 'vol-0gone' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe("The volume 'vol-0gone' does not exist."));
    expect(field('Volume ID').value).toBe('vol-0gone');
  });
});

describe('the key pair list', () => {
  const MATERIAL = '-----BEGIN RSA PRIVATE KEY-----\nMIIEunit\ntest\n-----END RSA PRIVATE KEY-----';
  const shownMaterial = () => screen.queryByLabelText('Private Key Material (Save now!)') as HTMLTextAreaElement | null;

  it('creates a key pair by its name alone and shows the private key once', async () => {
    const log = vi.spyOn(console, 'log');
    const error = vi.spyOn(console, 'error');
    ec2.on(CreateKeyPairCommand).resolves({ KeyName: 'ci', KeyMaterial: MATERIAL, KeyPairId: 'key-0ci' });
    await shown(PAGES[2]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Key Pair' }));
    expect(shownMaterial()).toBeNull();
    await fireEvent.input(field('Key Name'), { target: { value: 'ci' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(status()).toBe('Key pair ci created. COPY THE PRIVATE KEY NOW!'));
    expect(inputsOf(CreateKeyPairCommand)).toEqual([{ KeyName: 'ci' }]);
    expect(ec2.commandCalls(DescribeKeyPairsCommand)).toHaveLength(2);

    const dialog = screen.getByRole('dialog', { name: 'Create Key Pair' });
    const area = shownMaterial()!;
    expect(area.value).toBe(MATERIAL);
    expect(area.readOnly).toBe(true);
    expect(area.className).toContain('font-mono');
    expect(within(dialog).queryByLabelText('Key Name')).toBeNull();
    expect(within(dialog).queryByRole('button', { name: 'Create' })).toBeNull();

    await fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.body.innerHTML).not.toContain('MIIEunit');

    await fireEvent.click(screen.getByRole('button', { name: 'Create Key Pair' }));
    expect(shownMaterial()).toBeNull();
    expect(field('Key Name').value).toBe('ci');
    expect(document.body.innerHTML).not.toContain('MIIEunit');
    for (const spy of [log, error]) expect(JSON.stringify(spy.mock.calls)).not.toContain('MIIEunit');
    expect(JSON.stringify({ ...localStorage })).not.toContain('MIIEunit');
    expect(JSON.stringify({ ...sessionStorage })).not.toContain('MIIEunit');
  });

  it('says so when the answer holds no key material', async () => {
    ec2.on(CreateKeyPairCommand).resolves({ KeyName: 'bare' });
    await shown(PAGES[2]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Key Pair' }));
    await fireEvent.input(field('Key Name'), { target: { value: 'bare' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(shownMaterial()?.value).toBe('No key material returned.'));
  });

  it('sends nothing without a name, and keeps the form open on a refusal', async () => {
    ec2.on(CreateKeyPairCommand).rejects(failure('InvalidKeyPair.Duplicate', "The keypair 'deploy' already exists."));
    await shown(PAGES[2]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Key Pair' }));
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await tick();
    expect(ec2.commandCalls(CreateKeyPairCommand)).toHaveLength(0);
    expect([status(), alert()]).toEqual([undefined, undefined]);

    await fireEvent.input(field('Key Name'), { target: { value: 'deploy' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe("The keypair 'deploy' already exists."));
    expect(field('Key Name').value).toBe('deploy');
    expect(shownMaterial()).toBeNull();
  });

  it('shows the key all the same when the dialog was closed while it was created', async () => {
    let answer: (value: { KeyMaterial: string }) => void = () => {};
    ec2.on(CreateKeyPairCommand).callsFake(() => new Promise((resolve) => (answer = resolve)));
    await shown(PAGES[2]);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Key Pair' }));
    await fireEvent.input(field('Key Name'), { target: { value: 'late' } });
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(ec2.commandCalls(CreateKeyPairCommand)).toHaveLength(1));
    await fireEvent.click(within(screen.getByRole('dialog')).getByTitle('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();
    answer({ KeyMaterial: MATERIAL });
    await waitFor(() => expect(shownMaterial()?.value).toBe(MATERIAL));
  });
});
