// CloudFormation stacks as the console shows them: read-only, a paged list of
// the region's stacks and one page per stack with its resources.
import {
  DescribeStackResourcesCommand,
  DescribeStacksCommand,
  type CloudFormationClient,
  type Stack,
  type StackResource
} from '@aws-sdk/client-cloudformation';
import type { ListPage } from '$lib/console/list.svelte';

/** One page of the region's stacks; the service's own page size. */
export async function listStacks(cfn: CloudFormationClient, token?: string): Promise<ListPage<Stack>> {
  const answer = await cfn.send(new DescribeStacksCommand({ NextToken: token }));
  return { rows: answer.Stacks ?? [], next: answer.NextToken };
}

export interface StackDetails {
  /** Absent when the answer names no stack. */
  stack: Stack | undefined;
  resources: StackResource[];
}

/**
 * The stack and its resources, asked for at the same time. Fails with the
 * first failure once both have answered.
 */
export async function describeStack(cfn: CloudFormationClient, id: string): Promise<StackDetails> {
  const [stacks, resources] = await Promise.allSettled([
    cfn.send(new DescribeStacksCommand({ StackName: id })),
    cfn.send(new DescribeStackResourcesCommand({ StackName: id }))
  ]);
  if (stacks.status === 'rejected') throw stacks.reason;
  if (resources.status === 'rejected') throw resources.reason;
  return { stack: stacks.value.Stacks?.[0], resources: resources.value.StackResources ?? [] };
}

/** A status with its mark: green when complete, red when failed, yellow otherwise. */
export function statusLabel(status: string | undefined): string {
  const text = status ?? '';
  if (text.includes('COMPLETE')) return `🟢 ${text}`;
  if (text.includes('FAILED')) return `🔴 ${text}`;
  return `🟡 ${text}`;
}

export function stackHref(name: string): string {
  return `/cloudformation/${encodeURIComponent(name)}`;
}

/** A date as the local date and time, or `none` when there is no date. */
export function localTime(value: unknown, none: string): string {
  return value instanceof Date ? value.toLocaleString() : none;
}

/**
 * The name of the stack page's crumb: the loaded stack's name; before that the
 * stack name inside a stack id (an ARN: "arn:...:stack/NAME/uuid"), else the id.
 */
export function stackCrumb(stack: Stack | undefined, id: string): string {
  if (stack?.StackName) return stack.StackName;
  const inside = id.split('/')[1];
  return inside ? inside : id;
}
