// Images, Elastic IPs, key pairs, snapshots and volumes of the fake EC2.
// Seed (each a list, fields as the SDK names them):
//   images: [{ ImageId, Name?, State?, CreationDate?, Architecture?, Public?, OwnerId? }]
//   addresses: [{ AllocationId?, PublicIp?, PrivateIpAddress?, InstanceId?, NetworkInterfaceId?, Tags? }]
//   keyPairs: [{ KeyName, KeyPairId?, KeyFingerprint?, KeyType?, CreateTime? }]
//   snapshots: [{ SnapshotId?, VolumeId, VolumeSize?, Description?, State?, StartTime?, OwnerId? }]
//   volumes: [{ VolumeId?, Size, AvailabilityZone?, VolumeType?, State?, CreateTime?, Tags? }]
// New snapshots start "pending" and new volumes "creating"; they settle
// ("completed", "available") settleMs later, as the next describe shows.
//
// A created key pair's private key is made for the answer alone: the fake keeps
// only the public facts (name, id, fingerprint), never the key material.
import { createHash, createPrivateKey, generateKeyPair } from 'node:crypto';
import { promisify } from 'node:util';
import { AwsError } from '../protocols.js';
import { ACCOUNT } from './ec2-security-groups.js';

const makeKeyPair = promisify(generateKeyPair);

const asList = (v) => (v === undefined ? [] : Array.isArray(v) ? v : [v]);
const tagSet = (tags) => (tags?.length ? tags.map((t) => ({ key: t.Key, value: t.Value })) : undefined);

function nextId(s, prefix) {
  s.nextId += 1;
  return `${prefix}-0e2e${s.nextId.toString(16).padStart(13, '0')}`;
}

function settleStorage(s) {
  const now = Date.now();
  for (const list of [s.snapshots, s.volumes]) {
    for (const r of list) {
      if (r.settlesAt !== undefined && r.settlesAt <= now) {
        r.State = r.settlesTo;
        delete r.settlesAt;
        delete r.settlesTo;
      }
    }
  }
}

function required(input, name, wireName = name) {
  if (input[name] === undefined || input[name] === '') throw new AwsError('MissingParameter', `The request must contain the parameter ${wireName}`);
  return input[name];
}

const ownedBySelf = (input, ownerId) => {
  const owners = asList(input.Owner ?? input.OwnerId);
  return owners.length === 0 || owners.some((o) => o === 'self' || o === ownerId);
};

export function seedResources(s, data) {
  for (const i of data.images ?? []) s.images.push({ State: 'available', Architecture: 'x86_64', Public: false, OwnerId: ACCOUNT, ...i });
  for (const a of data.addresses ?? []) {
    s.addresses.push({ AllocationId: nextId(s, 'eipalloc'), PublicIp: nextPublicIp(s), ...a });
  }
  for (const k of data.keyPairs ?? []) {
    s.keyPairs.push({ KeyPairId: nextId(s, 'key'), KeyType: 'rsa', KeyFingerprint: fingerprintOf(k.KeyName), CreateTime: new Date().toISOString(), ...k });
  }
  for (const v of data.volumes ?? []) {
    s.volumes.push({ VolumeId: nextId(s, 'vol'), AvailabilityZone: 'us-east-1a', VolumeType: 'gp3', State: 'available', CreateTime: new Date().toISOString(), ...v });
  }
  for (const n of data.snapshots ?? []) {
    s.snapshots.push({ SnapshotId: nextId(s, 'snap'), Description: '', State: 'completed', StartTime: new Date().toISOString(), OwnerId: ACCOUNT, ...n });
  }
}

export const initialResources = () => ({ images: [], addresses: [], keyPairs: [], snapshots: [], volumes: [], publicIps: 0 });

function nextPublicIp(s) {
  s.publicIps += 1;
  return `198.51.100.${s.publicIps}`;
}

// A stand-in fingerprint for seeded keys, from the name (the fake has no key for them).
function fingerprintOf(text) {
  return createHash('sha1').update(String(text)).digest('hex').match(/../g).join(':');
}

const wireImage = (i) => ({
  imageId: i.ImageId,
  imageLocation: `${i.OwnerId}/${i.Name ?? i.ImageId}`,
  imageState: i.State,
  imageOwnerId: i.OwnerId,
  creationDate: i.CreationDate,
  isPublic: i.Public === true,
  architecture: i.Architecture,
  imageType: 'machine',
  name: i.Name,
  rootDeviceType: 'ebs',
  virtualizationType: 'hvm',
});

const wireAddress = (a) => ({
  publicIp: a.PublicIp,
  allocationId: a.AllocationId,
  domain: 'vpc',
  instanceId: a.InstanceId,
  networkInterfaceId: a.NetworkInterfaceId,
  privateIpAddress: a.PrivateIpAddress,
  tagSet: tagSet(a.Tags),
  publicIpv4Pool: 'amazon',
});

const wireKeyPair = (k) => ({
  keyPairId: k.KeyPairId,
  keyName: k.KeyName,
  keyFingerprint: k.KeyFingerprint,
  keyType: k.KeyType,
  createTime: k.CreateTime ? new Date(k.CreateTime) : undefined,
});

const wireSnapshot = (n) => ({
  snapshotId: n.SnapshotId,
  volumeId: n.VolumeId,
  status: n.State,
  startTime: n.StartTime ? new Date(n.StartTime) : undefined,
  progress: n.State === 'completed' ? '100%' : '0%',
  ownerId: n.OwnerId,
  volumeSize: n.VolumeSize,
  description: n.Description,
  encrypted: false,
});

const wireVolume = (v) => ({
  volumeId: v.VolumeId,
  size: v.Size,
  snapshotId: v.SnapshotId ?? '',
  availabilityZone: v.AvailabilityZone,
  status: v.State,
  createTime: v.CreateTime ? new Date(v.CreateTime) : undefined,
  attachmentSet: v.InstanceId ? [{ volumeId: v.VolumeId, instanceId: v.InstanceId, device: '/dev/xvda', status: 'attached' }] : [],
  volumeType: v.VolumeType,
  encrypted: false,
  multiAttachEnabled: false,
  tagSet: tagSet(v.Tags),
});

function indexOf(list, field, id, { code, message, pattern }) {
  if (pattern && !pattern.test(id ?? '')) throw new AwsError(code.replace('NotFound', 'Malformed'), `Invalid id: "${id ?? ''}"`);
  const i = list.findIndex((x) => x[field] === id);
  if (i < 0) throw new AwsError(code, message(id));
  return i;
}

const VOLUME_TYPES = ['gp2', 'gp3', 'io1', 'io2', 'st1', 'sc1', 'standard'];

export const resourceActions = {
  DescribeImages(input, ctx) {
    return { imagesSet: ctx.state.images.filter((i) => ownedBySelf(input, i.OwnerId)).map(wireImage) };
  },
  DeregisterImage(input, ctx) {
    const s = ctx.state;
    const i = indexOf(s.images, 'ImageId', required(input, 'ImageId'), {
      code: 'InvalidAMIID.NotFound', message: (id) => `The image id '[${id}]' does not exist`, pattern: /^ami-[0-9a-f]{8,17}$/,
    });
    s.images.splice(i, 1);
    return { return: true };
  },

  DescribeAddresses(input, ctx) {
    return { addressesSet: ctx.state.addresses.map(wireAddress) };
  },
  AllocateAddress(input, ctx) {
    const s = ctx.state;
    if (input.Domain !== undefined && input.Domain !== 'vpc') throw new AwsError('InvalidParameterValue', `Invalid value '${input.Domain}' for domain.`);
    const a = { AllocationId: nextId(s, 'eipalloc'), PublicIp: nextPublicIp(s) };
    s.addresses.push(a);
    return { publicIp: a.PublicIp, domain: 'vpc', allocationId: a.AllocationId, publicIpv4Pool: 'amazon', networkBorderGroup: ctx.region };
  },
  ReleaseAddress(input, ctx) {
    const s = ctx.state;
    const i = indexOf(s.addresses, 'AllocationId', required(input, 'AllocationId'), {
      code: 'InvalidAllocationID.NotFound', message: (id) => `The allocation ID '${id}' does not exist`,
    });
    if (s.addresses[i].InstanceId || s.addresses[i].NetworkInterfaceId) throw new AwsError('InvalidIPAddress.InUse', 'Address is in use.');
    s.addresses.splice(i, 1);
    return { return: true };
  },

  DescribeKeyPairs(input, ctx) {
    return { keySet: ctx.state.keyPairs.map(wireKeyPair) };
  },
  async CreateKeyPair(input, ctx) {
    const s = ctx.state;
    const name = required(input, 'KeyName');
    if (s.keyPairs.some((k) => k.KeyName === name)) throw new AwsError('InvalidKeyPair.Duplicate', `The keypair '${name}' already exists.`);
    const type = input.KeyType ?? 'rsa';
    if (type !== 'rsa') throw new AwsError('InvalidParameterValue', `The fake makes rsa keys only, not '${type}'.`);
    const { privateKey } = await makeKeyPair('rsa', {
      modulusLength: 2048,
      privateKeyEncoding: { type: 'pkcs1', format: 'pem' },
      publicKeyEncoding: { type: 'spki', format: 'pem' },
    });
    // The service's fingerprint of a key it made: SHA-1 of the private key's PKCS#8 DER.
    const der = createPrivateKey(privateKey).export({ type: 'pkcs8', format: 'der' });
    const k = {
      KeyPairId: nextId(s, 'key'),
      KeyName: name,
      KeyType: type,
      KeyFingerprint: createHash('sha1').update(der).digest('hex').match(/../g).join(':'),
      CreateTime: new Date().toISOString(),
    };
    s.keyPairs.push(k);
    return { keyName: k.KeyName, keyFingerprint: k.KeyFingerprint, keyMaterial: privateKey.trimEnd(), keyPairId: k.KeyPairId };
  },
  DeleteKeyPair(input, ctx) {
    // Deleting a key pair that is not there succeeds, as the service does.
    const s = ctx.state;
    const name = input.KeyName;
    const i = s.keyPairs.findIndex((k) => (input.KeyPairId ? k.KeyPairId === input.KeyPairId : k.KeyName === name));
    const id = i >= 0 ? s.keyPairs[i].KeyPairId : undefined;
    if (i >= 0) s.keyPairs.splice(i, 1);
    return { return: true, keyPairId: id };
  },

  DescribeSnapshots(input, ctx) {
    settleStorage(ctx.state);
    return { snapshotSet: ctx.state.snapshots.filter((n) => ownedBySelf(input, n.OwnerId)).map(wireSnapshot) };
  },
  CreateSnapshot(input, ctx) {
    const s = ctx.state;
    settleStorage(s);
    const v = s.volumes[indexOf(s.volumes, 'VolumeId', required(input, 'VolumeId'), {
      code: 'InvalidVolume.NotFound', message: (id) => `The volume '${id}' does not exist.`, pattern: /^vol-[0-9a-f]{8,17}$/,
    })];
    const n = {
      SnapshotId: nextId(s, 'snap'), VolumeId: v.VolumeId, VolumeSize: v.Size, Description: input.Description ?? '',
      State: 'pending', StartTime: new Date().toISOString(), OwnerId: ctx.account, settlesAt: Date.now() + s.settleMs, settlesTo: 'completed',
    };
    s.snapshots.push(n);
    return wireSnapshot(n);
  },
  DeleteSnapshot(input, ctx) {
    const s = ctx.state;
    const i = indexOf(s.snapshots, 'SnapshotId', required(input, 'SnapshotId'), {
      code: 'InvalidSnapshot.NotFound', message: (id) => `The snapshot '${id}' does not exist.`, pattern: /^snap-[0-9a-f]{8,17}$/,
    });
    s.snapshots.splice(i, 1);
    return { return: true };
  },

  DescribeVolumes(input, ctx) {
    settleStorage(ctx.state);
    return { volumeSet: ctx.state.volumes.map(wireVolume) };
  },
  CreateVolume(input, ctx) {
    const s = ctx.state;
    if (input.Size === undefined && input.SnapshotId === undefined) throw new AwsError('MissingParameter', 'The request must contain the parameter size or snapshotId');
    const size = Number(input.Size);
    if (!/^\d+$/.test(String(input.Size)) || size < 1 || size > 16384) throw new AwsError('InvalidParameterValue', `Volume of ${input.Size}GiB is not valid: the size must be between 1 and 16384 GiB.`);
    const zone = required(input, 'AvailabilityZone');
    if (!new RegExp(`^${ctx.region}[a-f]$`).test(zone)) throw new AwsError('InvalidParameterValue', `Invalid availability zone: [${zone}]`);
    const type = input.VolumeType ?? 'gp2';
    if (!VOLUME_TYPES.includes(type)) throw new AwsError('InvalidParameterValue', `Value (${type}) for parameter volumeType is invalid.`);
    const v = {
      VolumeId: nextId(s, 'vol'), Size: size, AvailabilityZone: zone, VolumeType: type, State: 'creating',
      CreateTime: new Date().toISOString(), settlesAt: Date.now() + s.settleMs, settlesTo: 'available',
    };
    s.volumes.push(v);
    return wireVolume(v);
  },
  DeleteVolume(input, ctx) {
    const s = ctx.state;
    const i = indexOf(s.volumes, 'VolumeId', required(input, 'VolumeId'), {
      code: 'InvalidVolume.NotFound', message: (id) => `The volume '${id}' does not exist.`, pattern: /^vol-[0-9a-f]{8,17}$/,
    });
    if (s.volumes[i].InstanceId) throw new AwsError('VolumeInUse', `Volume ${s.volumes[i].VolumeId} is currently attached to ${s.volumes[i].InstanceId}`);
    s.volumes.splice(i, 1);
    return { return: true };
  },
};
