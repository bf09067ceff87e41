// CloudFormation runs on moto; the fake answers instead once a test seeds
// stacks here (until reset): DescribeStacks (paged by NextToken) and
// ListStackResources (paged by NextToken, 100 a page) (query protocol), for
// what moto cannot show: it completes every stack at once (no failed or
// in-progress stacks), pages DescribeStacks only by 50, and answers
// ListStackResources canned (every resource CREATE_COMPLETE, without a time,
// in one page).
// Seed: { stacks: [{ StackName, StackStatus, region? ('us-east-1'), CreationTime?, Description?,
//   Parameters?: [{ ParameterKey, ParameterValue }], Outputs?: [{ OutputKey, OutputValue, Description? }],
//   Resources?: [{ LogicalResourceId, PhysicalResourceId?, ResourceType, ResourceStatus, Timestamp? }] }],
//   pageSize?: number (stacks per DescribeStacks page, 100 by default),
//   }   (a failing call is a fault: fakeAdmin.fault)
// A stack is found by its name or its id; deleted stacks (DELETE_COMPLETE) are
// found by id only and never listed.
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const time = (v) => (v === undefined ? undefined : new Date(v));
const notFound = (id) => new AwsError('ValidationError', `Stack with id ${id} does not exist`);

function find(ctx, id) {
  const stack = ctx.state.stacks.find((s) => s.region === ctx.region && (s.StackId === id || (s.StackName === id && s.StackStatus !== 'DELETE_COMPLETE')));
  if (!stack) throw notFound(id);
  return stack;
}

// The stack as the wire format names its members.
const wireStack = (s) => ({
  StackId: s.StackId, StackName: s.StackName, Description: s.Description, Parameters: s.Parameters,
  CreationTime: time(s.CreationTime), LastUpdatedTime: time(s.LastUpdatedTime), StackStatus: s.StackStatus, DisableRollback: false,
  Outputs: s.Outputs, Tags: [], EnableTerminationProtection: false, DriftInformation: { StackDriftStatus: 'NOT_CHECKED' },
});

export default {
  name: 'cloudformation',
  hosts: [/^cloudformation\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'http://cloudformation.amazonaws.com/doc/2010-05-15/',
  moto: true,
  claims: (action, input, { state }) => state.stacks.length > 0,
  initialState: () => ({ stacks: [], pageSize: 100 }),
  seed(state, data) {
    for (const s of data.stacks ?? []) {
      const region = s.region ?? 'us-east-1';
      state.stacks.push({
        ...s,
        region,
        StackId: s.StackId ?? `arn:aws:cloudformation:${region}:123456789012:stack/${s.StackName}/${crypto.randomUUID()}`,
        CreationTime: s.CreationTime ?? new Date().toISOString(),
      });
    }
    if (data.pageSize !== undefined) state.pageSize = data.pageSize;
  },
  actions: {
    DescribeStacks(input, ctx) {
      if (input.StackName !== undefined) return { Stacks: [wireStack(find(ctx, input.StackName))] };
      const list = ctx.state.stacks.filter((s) => s.region === ctx.region).filter((s) => s.StackStatus !== 'DELETE_COMPLETE');
      let from = 0;
      if (input.NextToken !== undefined) {
        from = Number(input.NextToken);
        if (!Number.isInteger(from) || from < 0 || from > list.length) throw new AwsError('ValidationError', 'Invalid NextToken');
      }
      const size = ctx.state.pageSize;
      return {
        Stacks: list.slice(from, from + size).map(wireStack),
        NextToken: from + size < list.length ? String(from + size) : undefined,
      };
    },
    ListStackResources(input, ctx) {
      const stack = find(ctx, input.StackName);
      const all = stack.Resources ?? [];
      const from = input.NextToken === undefined ? 0 : Number(input.NextToken);
      if (!Number.isInteger(from) || from < 0 || from > all.length) throw new AwsError('ValidationError', 'Invalid NextToken');
      return {
        StackResourceSummaries: all.slice(from, from + 100).map((r) => ({
          LogicalResourceId: r.LogicalResourceId,
          PhysicalResourceId: r.PhysicalResourceId,
          ResourceType: r.ResourceType,
          LastUpdatedTimestamp: time(r.Timestamp ?? stack.CreationTime),
          ResourceStatus: r.ResourceStatus,
          DriftInformation: { StackResourceDriftStatus: 'NOT_CHECKED' },
        })),
        NextToken: from + 100 < all.length ? String(from + 100) : undefined,
      };
    },
  },
};
