// The fake EC2 (EC2 query protocol): instances with DescribeInstances and the
// four state changes here; security groups and their rules in
// ec2-security-groups.js; images, Elastic IPs, key pairs, snapshots and volumes
// in ec2-resources.js (each module tells its seed).
// Seed: { instances: [{ InstanceId, State: 'running' | 'stopped' | ..., InstanceType?,
//   Tags?: [{ Key, Value }], PublicIpAddress?, PublicDnsName?, PrivateIpAddress?,
//   AvailabilityZone?, VpcId?, SubnetId?, KeyName?, LaunchTime?, Architecture?,
//   PlatformDetails?, Monitoring?, SecurityGroups?: [{ GroupId, GroupName }],
//   ReservationId? }], settleMs?: number }
// A state change takes effect at once as its transitional state (pending,
// stopping, shutting-down) and settles settleMs later (default 1500 ms), as
// the next DescribeInstances after that moment shows.
import { AwsError } from '../protocols.js';
import { initialResources, resourceActions, seedResources } from './ec2-resources.js';
import { securityGroupActions, seedGroup } from './ec2-security-groups.js';

const CODES = { pending: 0, running: 16, 'shutting-down': 32, terminated: 48, stopping: 64, stopped: 80 };
const SETTLED = { pending: 'running', stopping: 'stopped', 'shutting-down': 'terminated' };

const state = (name) => ({ code: CODES[name], name });

function ids(input) {
  const list = input.InstanceId ?? [];
  return Array.isArray(list) ? list : [list];
}

function settle(s) {
  const now = Date.now();
  for (const i of s.instances) {
    if (i.settlesAt !== undefined && i.settlesAt <= now) {
      i.State = SETTLED[i.State] ?? i.State;
      delete i.settlesAt;
    }
  }
}

function find(s, requested) {
  for (const id of requested) {
    if (!/^i-[0-9a-f]{8,17}$/.test(id)) throw new AwsError('InvalidInstanceID.Malformed', `Invalid id: "${id}"`);
  }
  const missing = requested.filter((id) => !s.instances.some((i) => i.InstanceId === id));
  if (missing.length) {
    throw new AwsError('InvalidInstanceID.NotFound', `The instance ID${missing.length > 1 ? 's' : ''} '${missing.join(', ')}' ${missing.length > 1 ? 'do' : 'does'} not exist`);
  }
  return requested.map((id) => s.instances.find((i) => i.InstanceId === id));
}

// The instance as the EC2 wire format names its members.
function wireInstance(i) {
  return {
    instanceId: i.InstanceId,
    imageId: i.ImageId ?? 'ami-0e2e0000000000001',
    instanceState: state(i.State),
    privateDnsName: i.PrivateDnsName ?? '',
    dnsName: i.PublicDnsName ?? '',
    keyName: i.KeyName,
    instanceType: i.InstanceType ?? 't3.micro',
    launchTime: i.LaunchTime ? new Date(i.LaunchTime) : undefined,
    placement: { availabilityZone: i.AvailabilityZone ?? 'us-east-1a', tenancy: 'default' },
    monitoring: { state: i.Monitoring ?? 'disabled' },
    subnetId: i.SubnetId,
    vpcId: i.VpcId,
    privateIpAddress: i.PrivateIpAddress,
    ipAddress: i.State === 'running' ? i.PublicIpAddress : undefined,
    groupSet: (i.SecurityGroups ?? []).map((g) => ({ groupId: g.GroupId, groupName: g.GroupName })),
    architecture: i.Architecture ?? 'x86_64',
    platformDetails: i.PlatformDetails ?? 'Linux/UNIX',
    tagSet: i.Tags?.length ? i.Tags.map((t) => ({ key: t.Key, value: t.Value })) : undefined,
  };
}

// Moves the instances to a new state; answers the instancesSet of the change.
function change(ctx, input, { from, to, refuse }) {
  const s = ctx.state;
  settle(s);
  const instances = find(s, ids(input));
  for (const i of instances) {
    if (refuse.includes(i.State)) {
      throw new AwsError('IncorrectInstanceState', `This instance '${i.InstanceId}' is not in a state from which it can be ${from}.`);
    }
  }
  return {
    instancesSet: instances.map((i) => {
      const previous = i.State;
      if (to[previous] !== undefined) {
        i.State = to[previous];
        i.settlesAt = Date.now() + s.settleMs;
      }
      return { instanceId: i.InstanceId, currentState: state(i.State), previousState: state(previous) };
    }),
  };
}

export default {
  name: 'ec2',
  hosts: [/^ec2\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'ec2',
  xmlns: 'http://ec2.amazonaws.com/doc/2016-11-15/',
  initialState: () => ({ instances: [], settleMs: 1500, securityGroups: [], nextId: 0, ...initialResources() }),
  seed(s, data) {
    if (data.settleMs !== undefined) s.settleMs = data.settleMs;
    for (const i of data.instances ?? []) s.instances.push({ State: 'running', ...i });
    for (const g of data.securityGroups ?? []) s.securityGroups.push(seedGroup(s, g));
    seedResources(s, data);
  },
  actions: {
    ...securityGroupActions,
    ...resourceActions,
    DescribeInstances(input, ctx) {
      const s = ctx.state;
      settle(s);
      const requested = ids(input);
      const shown = requested.length ? find(s, requested) : s.instances;
      const reservations = new Map();
      for (const i of shown) {
        const r = i.ReservationId ?? `r-${i.InstanceId.slice(2)}`;
        if (!reservations.has(r)) reservations.set(r, []);
        reservations.get(r).push(i);
      }
      return {
        reservationSet: [...reservations.entries()].map(([reservationId, list]) => ({
          reservationId,
          ownerId: ctx.account,
          groupSet: [],
          instancesSet: list.map(wireInstance),
        })),
      };
    },
    StartInstances(input, ctx) {
      return change(ctx, input, { from: 'started', to: { stopped: 'pending' }, refuse: ['terminated', 'shutting-down', 'stopping'] });
    },
    StopInstances(input, ctx) {
      return change(ctx, input, { from: 'stopped', to: { running: 'stopping', pending: 'stopping' }, refuse: ['terminated', 'shutting-down'] });
    },
    RebootInstances(input, ctx) {
      settle(ctx.state);
      for (const i of find(ctx.state, ids(input))) {
        if (i.State !== 'running' && i.State !== 'pending') {
          throw new AwsError('IncorrectInstanceState', `This instance '${i.InstanceId}' is not in a state from which it can be rebooted.`);
        }
      }
      return { return: true };
    },
    TerminateInstances(input, ctx) {
      return change(ctx, input, {
        from: 'terminated',
        to: { running: 'shutting-down', pending: 'shutting-down', stopped: 'shutting-down', stopping: 'shutting-down' },
        refuse: [],
      });
    },
  },
};
