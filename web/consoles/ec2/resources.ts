// The five plain resource lists of the EC2 console (AMIs, Elastic IPs, key
// pairs, snapshots and volumes): their rows and the requests of their actions.
import {
  AllocateAddressCommand,
  CreateKeyPairCommand,
  CreateSnapshotCommand,
  CreateVolumeCommand,
  DeleteKeyPairCommand,
  DeleteSnapshotCommand,
  DeleteVolumeCommand,
  DeregisterImageCommand,
  DescribeAddressesCommand,
  DescribeImagesCommand,
  DescribeKeyPairsCommand,
  DescribeSnapshotsCommand,
  DescribeVolumesCommand,
  ReleaseAddressCommand,
  type Address,
  type EC2Client,
  type Image,
  type KeyPairInfo,
  type Snapshot,
  type Tag,
  type Volume
} from '@aws-sdk/client-ec2';

/** A date of a record as the web view's local date and time, "-" without one. */
export function localTime(value: unknown): string {
  return value instanceof Date && !Number.isNaN(value.getTime()) ? value.toLocaleString() : '-';
}

/**
 * A date of a record kept as a date, so its column sorts by time (as text,
 * 1/10/2024 would come before 1/2/2024); `localTime` shows it.
 */
export function recordDate(value: Date | string | undefined): Date | undefined {
  if (value === undefined || value === '') return undefined;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

/** The value of the first "Name" tag, "-" without one. */
export function nameTag(tags: Tag[] | undefined): string {
  return tags?.find((t) => t.Key === 'Name')?.Value ?? '-';
}

const orDash = (v: string | undefined) => v ?? '-';
const gib = (size: number | undefined) => (size === undefined ? '-' : `${size} GiB`);

export interface ImageRow {
  id?: string;
  name?: string;
  state?: string;
  /** Shown with `localTime`. */
  creation?: Date;
  arch?: string;
  visibility: string;
}

export function imageRow(image: Image): ImageRow {
  return {
    id: image.ImageId,
    name: image.Name ? image.Name : image.ImageId,
    state: image.State,
    creation: recordDate(image.CreationDate),
    arch: image.Architecture,
    visibility: image.Public === true ? 'Public' : 'Private'
  };
}

export interface AddressRow {
  id?: string;
  name: string;
  publicIp?: string;
  privateIp: string;
  instance: string;
  networkInterface: string;
}

export function addressRow(address: Address): AddressRow {
  return {
    id: address.AllocationId,
    name: nameTag(address.Tags),
    publicIp: address.PublicIp,
    privateIp: orDash(address.PrivateIpAddress),
    instance: orDash(address.InstanceId),
    networkInterface: orDash(address.NetworkInterfaceId)
  };
}

export interface KeyPairRow {
  id?: string;
  name?: string;
  fingerprint?: string;
  type?: string;
  /** Shown with `localTime`. */
  creation?: Date;
}

export function keyPairRow(key: KeyPairInfo): KeyPairRow {
  return { id: key.KeyPairId, name: key.KeyName, fingerprint: key.KeyFingerprint, type: key.KeyType, creation: recordDate(key.CreateTime) };
}

export interface SnapshotRow {
  id?: string;
  description: string;
  size: string;
  state?: string;
  volume?: string;
  /** Shown with `localTime`. */
  start?: Date;
}

export function snapshotRow(snapshot: Snapshot): SnapshotRow {
  return {
    id: snapshot.SnapshotId,
    description: snapshot.Description ? snapshot.Description : '-',
    size: gib(snapshot.VolumeSize),
    state: snapshot.State,
    volume: snapshot.VolumeId,
    start: recordDate(snapshot.StartTime)
  };
}

export interface VolumeRow {
  id?: string;
  name: string;
  size: string;
  state?: string;
  type?: string;
  az?: string;
  /** Shown with `localTime`. */
  creation?: Date;
}

export function volumeRow(volume: Volume): VolumeRow {
  return {
    id: volume.VolumeId,
    name: nameTag(volume.Tags),
    size: gib(volume.Size),
    state: volume.State,
    type: volume.VolumeType,
    az: volume.AvailabilityZone,
    creation: recordDate(volume.CreateTime)
  };
}

export async function listImages(ec2: EC2Client): Promise<ImageRow[]> {
  return ((await ec2.send(new DescribeImagesCommand({ Owners: ['self'] }))).Images ?? []).map(imageRow);
}

export async function deregisterImage(ec2: EC2Client, imageId: string): Promise<void> {
  await ec2.send(new DeregisterImageCommand({ ImageId: imageId }));
}

export async function listAddresses(ec2: EC2Client): Promise<AddressRow[]> {
  return ((await ec2.send(new DescribeAddressesCommand({}))).Addresses ?? []).map(addressRow);
}

export async function allocateAddress(ec2: EC2Client): Promise<void> {
  await ec2.send(new AllocateAddressCommand({ Domain: 'vpc' }));
}

export async function releaseAddress(ec2: EC2Client, allocationId: string): Promise<void> {
  await ec2.send(new ReleaseAddressCommand({ AllocationId: allocationId }));
}

export async function listKeyPairs(ec2: EC2Client): Promise<KeyPairRow[]> {
  return ((await ec2.send(new DescribeKeyPairsCommand({}))).KeyPairs ?? []).map(keyPairRow);
}

/**
 * Creates the key pair with the service's default type and format. Answers
 * the private key material: the caller shows it once and keeps it nowhere.
 */
export async function createKeyPair(ec2: EC2Client, name: string): Promise<string> {
  const answer = await ec2.send(new CreateKeyPairCommand({ KeyName: name }));
  return answer.KeyMaterial ?? 'No key material returned.';
}

export async function deleteKeyPair(ec2: EC2Client, name: string): Promise<void> {
  await ec2.send(new DeleteKeyPairCommand({ KeyName: name }));
}

export async function listSnapshots(ec2: EC2Client): Promise<SnapshotRow[]> {
  return ((await ec2.send(new DescribeSnapshotsCommand({ OwnerIds: ['self'] }))).Snapshots ?? []).map(snapshotRow);
}

/** The description goes as typed, also when it is empty. */
export async function createSnapshot(ec2: EC2Client, volumeId: string, description: string): Promise<void> {
  await ec2.send(new CreateSnapshotCommand({ VolumeId: volumeId, Description: description }));
}

export async function deleteSnapshot(ec2: EC2Client, snapshotId: string): Promise<void> {
  await ec2.send(new DeleteSnapshotCommand({ SnapshotId: snapshotId }));
}

export async function listVolumes(ec2: EC2Client): Promise<VolumeRow[]> {
  return ((await ec2.send(new DescribeVolumesCommand({}))).Volumes ?? []).map(volumeRow);
}

/** A gp3 volume; an emptied size field (no number) sends no size, which the service refuses. */
export async function createVolume(ec2: EC2Client, size: number | null | undefined, zone: string): Promise<void> {
  const Size = typeof size === 'number' && Number.isFinite(size) ? size : undefined;
  await ec2.send(new CreateVolumeCommand({ Size, AvailabilityZone: zone, VolumeType: 'gp3' }));
}

export async function deleteVolume(ec2: EC2Client, volumeId: string): Promise<void> {
  await ec2.send(new DeleteVolumeCommand({ VolumeId: volumeId }));
}
