import type { Image, Snapshot, Volume } from '@aws-sdk/client-ec2';
import { describe, expect, it } from 'vitest';
import { addressRow, imageRow, keyPairRow, localTime, nameTag, recordDate, snapshotRow, volumeRow, type ImageRow, type SnapshotRow, type VolumeRow } from './resources';

const when = '2024-05-01T10:00:00.000Z';
const local = new Date(when).toLocaleString();
const date = new Date(when);

describe('the rows of the resource lists', () => {
  it.each([
    [undefined, undefined, '-'],
    ['', undefined, '-'],
    ['not a date', undefined, '-'],
    [when, date, local],
    [new Date(when), date, local]
  ])('the time %s is kept as %s and shows as %s', (value, kept, text) => {
    expect(recordDate(value)).toEqual(kept);
    expect(localTime(recordDate(value))).toBe(text);
  });

  it.each([
    [undefined, '-'],
    [[], '-'],
    [[{ Key: 'env', Value: 'prod' }], '-'],
    [[{ Key: 'Name', Value: 'first' }, { Key: 'Name', Value: 'second' }], 'first']
  ])('the tags %o name the row %s', (tags, name) => {
    expect(nameTag(tags)).toBe(name);
  });

  it.each<[Image, ImageRow]>([
    [
      { ImageId: 'ami-1', Name: 'base', State: 'available', CreationDate: when, Architecture: 'arm64', Public: true },
      { id: 'ami-1', name: 'base', state: 'available', creation: date, arch: 'arm64', visibility: 'Public' }
    ],
    [{ ImageId: 'ami-2', Name: '', Public: false }, { id: 'ami-2', name: 'ami-2', state: undefined, creation: undefined, arch: undefined, visibility: 'Private' }],
    [{ ImageId: 'ami-3' }, { id: 'ami-3', name: 'ami-3', state: undefined, creation: undefined, arch: undefined, visibility: 'Private' }]
  ])('an image %o', (image, row) => {
    expect(imageRow(image)).toEqual(row);
  });

  it.each([
    [
      { AllocationId: 'eipalloc-1', PublicIp: '198.51.100.7', PrivateIpAddress: '10.0.0.5', InstanceId: 'i-1', NetworkInterfaceId: 'eni-1', Tags: [{ Key: 'Name', Value: 'web' }] },
      { id: 'eipalloc-1', name: 'web', publicIp: '198.51.100.7', privateIp: '10.0.0.5', instance: 'i-1', networkInterface: 'eni-1' }
    ],
    [
      { AllocationId: 'eipalloc-2', PublicIp: '198.51.100.8' },
      { id: 'eipalloc-2', name: '-', publicIp: '198.51.100.8', privateIp: '-', instance: '-', networkInterface: '-' }
    ]
  ])('an address %o', (address, row) => {
    expect(addressRow(address)).toEqual(row);
  });

  it('a key pair', () => {
    expect(keyPairRow({ KeyPairId: 'key-1', KeyName: 'deploy', KeyFingerprint: 'ab:cd', KeyType: 'rsa', CreateTime: new Date(when) })).toEqual({
      id: 'key-1',
      name: 'deploy',
      fingerprint: 'ab:cd',
      type: 'rsa',
      creation: date
    });
    expect(keyPairRow({ KeyName: 'old' }).creation).toBeUndefined();
  });

  it.each<[Snapshot, SnapshotRow]>([
    [
      { SnapshotId: 'snap-1', Description: 'nightly', VolumeSize: 8, State: 'completed', VolumeId: 'vol-1', StartTime: new Date(when) },
      { id: 'snap-1', description: 'nightly', size: '8 GiB', state: 'completed', volume: 'vol-1', start: date }
    ],
    [{ SnapshotId: 'snap-2', Description: '' }, { id: 'snap-2', description: '-', size: '-', state: undefined, volume: undefined, start: undefined }]
  ])('a snapshot %o', (snapshot, row) => {
    expect(snapshotRow(snapshot)).toEqual(row);
  });

  it.each<[Volume, VolumeRow]>([
    [
      { VolumeId: 'vol-1', Size: 100, State: 'in-use', VolumeType: 'gp3', AvailabilityZone: 'us-east-1b', CreateTime: new Date(when), Tags: [{ Key: 'Name', Value: 'data' }] },
      { id: 'vol-1', name: 'data', size: '100 GiB', state: 'in-use', type: 'gp3', az: 'us-east-1b', creation: date }
    ],
    [{ VolumeId: 'vol-2', Size: 0 }, { id: 'vol-2', name: '-', size: '0 GiB', state: undefined, type: undefined, az: undefined, creation: undefined }]
  ])('a volume %o', (volume, row) => {
    expect(volumeRow(volume)).toEqual(row);
  });
});
