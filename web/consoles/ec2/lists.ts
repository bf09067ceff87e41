// The EC2 console's plain list pages, one description each: the request, the
// columns, the toolbar's button and the row's button with its question,
// request and message. `ResourceList` draws them.
import type { EC2Client } from '@aws-sdk/client-ec2';
import { goto } from '$app/navigation';
import type { TableColumn } from '$lib/components/PaginatedTable.svelte';
import {
  allocateAddress,
  deleteKeyPair,
  deleteSnapshot,
  deleteVolume,
  deregisterImage,
  listAddresses,
  listImages,
  listKeyPairs,
  listSnapshots,
  listVolumes,
  localTime,
  releaseAddress,
  type AddressRow,
  type ImageRow,
  type KeyPairRow,
  type SnapshotRow,
  type VolumeRow
} from './resources';
import { deleteGroup, listGroups, type GroupRow } from './securityGroups';

export interface ResourceKind<T extends object> {
  fetch: (ec2: EC2Client) => Promise<T[]>;
  columns: TableColumn<T>[];
  /** The toolbar's button: it opens the page's create dialog, or sends `run` at once, without a question. */
  toolbar?: { label: string; run?: (ec2: EC2Client) => Promise<string> };
  /** The button of each row, off for a row without `key` (what the request names); asked first. */
  row: {
    label: string;
    key: (row: T) => string | undefined;
    question: (key: string, row: T) => string;
    /** The request; answers the message shown when it answered. */
    run: (ec2: EC2Client, key: string, row: T) => Promise<string>;
  };
}

export const IMAGES: ResourceKind<ImageRow> = {
  fetch: listImages,
  columns: [
    { key: 'name', label: 'Name' },
    { key: 'id', label: 'AMI ID' },
    { key: 'state', label: 'State' },
    { key: 'creation', label: 'Creation Date', format: localTime },
    { key: 'arch', label: 'Architecture' },
    { key: 'visibility', label: 'Visibility' }
  ],
  row: {
    label: 'Deregister',
    key: (row) => row.id,
    question: (id) => `Deregister AMI ${id}?`,
    run: (ec2, id) => deregisterImage(ec2, id).then(() => `AMI ${id} deregistered.`)
  }
};

export const ADDRESSES: ResourceKind<AddressRow> = {
  fetch: listAddresses,
  columns: [
    { key: 'name', label: 'Name' },
    { key: 'publicIp', label: 'Public IP' },
    { key: 'id', label: 'Allocation ID' },
    { key: 'instance', label: 'Instance ID' },
    { key: 'privateIp', label: 'Private IP' }
  ],
  // Each press is one more address.
  toolbar: { label: 'Allocate Elastic IP', run: (ec2) => allocateAddress(ec2).then(() => 'Elastic IP allocated.') },
  row: {
    label: 'Release',
    key: (row) => row.id,
    question: (_id, row) => `Release Elastic IP ${row.publicIp ?? ''}?`,
    run: (ec2, id, row) => releaseAddress(ec2, id).then(() => `Elastic IP ${row.publicIp ?? ''} released.`)
  }
};

export const KEY_PAIRS: ResourceKind<KeyPairRow> = {
  fetch: listKeyPairs,
  columns: [
    { key: 'name', label: 'Name' },
    { key: 'id', label: 'Key Pair ID' },
    { key: 'fingerprint', label: 'Fingerprint' },
    { key: 'type', label: 'Type' },
    { key: 'creation', label: 'Created', format: localTime }
  ],
  toolbar: { label: 'Create Key Pair' },
  row: {
    label: 'Delete',
    key: (row) => row.name,
    question: (name) => `Delete key pair ${name}?`,
    run: (ec2, name) => deleteKeyPair(ec2, name).then(() => `Key pair ${name} deleted.`)
  }
};

export const SNAPSHOTS: ResourceKind<SnapshotRow> = {
  fetch: listSnapshots,
  columns: [
    { key: 'id', label: 'Snapshot ID' },
    { key: 'description', label: 'Description' },
    { key: 'size', label: 'Size' },
    { key: 'state', label: 'State' },
    { key: 'volume', label: 'Volume ID' },
    { key: 'start', label: 'Started', format: localTime }
  ],
  toolbar: { label: 'Create Snapshot' },
  row: {
    label: 'Delete',
    key: (row) => row.id,
    question: (id) => `Delete snapshot ${id}?`,
    run: (ec2, id) => deleteSnapshot(ec2, id).then(() => `Snapshot ${id} deleted.`)
  }
};

export const VOLUMES: ResourceKind<VolumeRow> = {
  fetch: listVolumes,
  columns: [
    { key: 'name', label: 'Name' },
    { key: 'id', label: 'Volume ID' },
    { key: 'size', label: 'Size' },
    { key: 'state', label: 'State' },
    { key: 'type', label: 'Type' },
    { key: 'az', label: 'Availability Zone' },
    { key: 'creation', label: 'Created', format: localTime }
  ],
  toolbar: { label: 'Create Volume' },
  row: {
    label: 'Delete',
    key: (row) => row.id,
    question: (id) => `Delete volume ${id}?`,
    run: (ec2, id) => deleteVolume(ec2, id).then(() => `Volume ${id} deleted.`)
  }
};

export const SECURITY_GROUPS: ResourceKind<GroupRow> = {
  fetch: listGroups,
  columns: [
    { key: 'name', label: 'Name', onClick: (row) => void goto(`/ec2/security-groups/${encodeURIComponent(row.id ?? '')}`) },
    { key: 'id', label: 'Security Group ID' },
    { key: 'description', label: 'Description' },
    { key: 'vpc', label: 'VPC ID' },
    { key: 'owner', label: 'Owner' }
  ],
  toolbar: { label: 'Create Security Group' },
  row: {
    label: 'Delete',
    key: (row) => row.id,
    question: (id) => `Delete security group ${id}?`,
    run: (ec2, id) => deleteGroup(ec2, id).then(() => `Security group ${id} deleted.`)
  }
};
