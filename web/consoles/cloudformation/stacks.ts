// CloudFormation stacks as the console shows them: read-only, a paged list of
// the region's stacks and one page per stack with its resources.
import {
  DescribeStacksCommand,
  ListStackResourcesCommand,
  type CloudFormationClient,
  type Stack,
  type StackResourceSummary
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
  resources: StackResourceSummary[];
  /** The service had more resources than the page asked for: the table shows the first ones. */
  cut: boolean;
}

/** How many pages of resources a stack page asks for at most (the service answers 100 a page). */
export const RESOURCE_PAGES = 50;

/**
 * Every resource of the stack, page after page of `ListStackResources`
 * (`DescribeStackResources` would stop at 100 without saying so). Stops at
 * `RESOURCE_PAGES` pages, or when the service hands a token back a second
 * time, and says the list is cut then.
 */
export async function listStackResources(cfn: CloudFormationClient, id: string): Promise<{ resources: StackResourceSummary[]; cut: boolean }> {
  const resources: StackResourceSummary[] = [];
  const seen = new Set<string>();
  let token: string | undefined;
  for (let page = 0; page < RESOURCE_PAGES; page++) {
    const answer = await cfn.send(new ListStackResourcesCommand({ StackName: id, NextToken: token }));
    resources.push(...(answer.StackResourceSummaries ?? []));
    token = answer.NextToken ? answer.NextToken : undefined;
    if (token === undefined) return { resources, cut: false };
    if (seen.has(token)) break;
    seen.add(token);
  }
  return { resources, cut: true };
}

/**
 * The stack and its resources, asked for at the same time. Fails with the
 * first failure once both have answered.
 */
export async function describeStack(cfn: CloudFormationClient, id: string): Promise<StackDetails> {
  const [stacks, listed] = await Promise.allSettled([cfn.send(new DescribeStacksCommand({ StackName: id })), listStackResources(cfn, id)]);
  if (stacks.status === 'rejected') throw stacks.reason;
  if (listed.status === 'rejected') throw listed.reason;
  return { stack: stacks.value.Stacks?.[0], resources: listed.value.resources, cut: listed.value.cut };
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
