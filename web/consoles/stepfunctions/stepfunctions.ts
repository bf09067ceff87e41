// Step Functions state machines and executions as the console shows them, and
// the requests of its pages.
import {
  DeleteStateMachineCommand,
  DescribeExecutionCommand,
  DescribeStateMachineCommand,
  GetExecutionHistoryCommand,
  ListExecutionsCommand,
  ListStateMachinesCommand,
  RedriveExecutionCommand,
  StartExecutionCommand,
  StopExecutionCommand,
  type DescribeExecutionOutput,
  type DescribeStateMachineOutput,
  type ExecutionListItem,
  type HistoryEvent,
  type LoggingConfiguration,
  type SFNClient,
  type StartExecutionCommandInput,
  type StateMachineListItem
} from '@aws-sdk/client-sfn';
import type { ListPage } from '$lib/console/list.svelte';
import { namedPath } from '$lib/links/names';

const PAGE_SIZE = 50;

export async function listStateMachines(sfn: SFNClient, token?: string): Promise<ListPage<StateMachineListItem>> {
  const answer = await sfn.send(new ListStateMachinesCommand({ maxResults: PAGE_SIZE, nextToken: token }));
  return { rows: answer.stateMachines ?? [], next: answer.nextToken };
}

export async function describeStateMachine(sfn: SFNClient, stateMachineArn: string): Promise<DescribeStateMachineOutput> {
  return sfn.send(new DescribeStateMachineCommand({ stateMachineArn }));
}

export async function listExecutions(sfn: SFNClient, stateMachineArn: string, token?: string): Promise<ListPage<ExecutionListItem>> {
  const answer = await sfn.send(new ListExecutionsCommand({ stateMachineArn, maxResults: PAGE_SIZE, nextToken: token }));
  return { rows: answer.executions ?? [], next: answer.nextToken };
}

/** The request of a start: no name when the name is empty. */
export function startExecutionInput(stateMachineArn: string, name: string, input: string): StartExecutionCommandInput {
  const request: StartExecutionCommandInput = { stateMachineArn, input };
  if (name !== '') request.name = name;
  return request;
}

/** Starts an execution; answers its ARN. */
export async function startExecution(sfn: SFNClient, stateMachineArn: string, name: string, input: string): Promise<string> {
  const answer = await sfn.send(new StartExecutionCommand(startExecutionInput(stateMachineArn, name, input)));
  return answer.executionArn ?? '';
}

export async function deleteStateMachine(sfn: SFNClient, stateMachineArn: string): Promise<void> {
  await sfn.send(new DeleteStateMachineCommand({ stateMachineArn }));
}

export async function describeExecution(sfn: SFNClient, executionArn: string): Promise<DescribeExecutionOutput> {
  return sfn.send(new DescribeExecutionCommand({ executionArn }));
}

/** One page of an execution's history, newest events first. */
export async function getExecutionHistory(sfn: SFNClient, executionArn: string, token?: string): Promise<ListPage<HistoryEvent>> {
  const answer = await sfn.send(new GetExecutionHistoryCommand({ executionArn, maxResults: PAGE_SIZE, nextToken: token, reverseOrder: true }));
  return { rows: answer.events ?? [], next: answer.nextToken };
}

export async function stopExecution(sfn: SFNClient, executionArn: string): Promise<void> {
  await sfn.send(new StopExecutionCommand({ executionArn }));
}

export async function redriveExecution(sfn: SFNClient, executionArn: string): Promise<void> {
  await sfn.send(new RedriveExecutionCommand({ executionArn }));
}

/** The part of an ARN after its last ":". */
export function arnTail(arn: string): string {
  return arn.slice(arn.lastIndexOf(':') + 1);
}

// The pages of a state machine and of an execution take the ARN in the `id`
// query parameter, encoded so that every character of a name reads back as it
// is ("+" above all, which a query would read as a blank).
export const detailsHref = (stateMachineArn: string) => `/stepfunctions/details?id=${encodeURIComponent(stateMachineArn)}`;
export const executionHref = (executionArn: string) => `/stepfunctions/execution?id=${encodeURIComponent(executionArn)}`;

/**
 * The ARN of a page's address, as `detailsHref` and `executionHref` wrote it.
 * A "+" stands for itself, never for a blank (no ARN holds one): an address
 * written with the ARN unencoded (an older bookmark) reads back as well.
 */
export function queryArn(url: URL): string {
  for (const pair of url.search.replace(/^\?/, '').split('&')) {
    const at = pair.indexOf('=');
    if ((at < 0 ? pair : pair.slice(0, at)) !== 'id') continue;
    const raw = at < 0 ? '' : pair.slice(at + 1);
    try {
      return decodeURIComponent(raw);
    } catch {
      return raw;
    }
  }
  return '';
}
export const logGroupHref = (logGroup: string) => namedPath('/cloudwatch/logs', { group: logGroup });

export function typeLabel(type: unknown): string {
  return type === 'STANDARD' ? '🔵 Standard' : '🟠 Express';
}

export function statusLabel(status: unknown): string {
  if (status === 'SUCCEEDED') return '🟢 SUCCEEDED';
  if (status === 'RUNNING') return '🔵 RUNNING';
  return `🔴 ${String(status ?? '')}`;
}

/** A record's date as local date-and-time text; empty when missing. */
export function dateText(value: unknown): string {
  return value instanceof Date ? value.toLocaleString() : '';
}

/** An execution that ended this way can be redriven. */
export const canRedrive = (status: string | undefined) => status === 'FAILED' || status === 'TIMED_OUT' || status === 'ABORTED';
export const canStop = (status: string | undefined) => status === 'RUNNING';

/**
 * The log group a state machine logs to: the name inside the log group ARN of
 * its first destination, without a trailing ":*"; none without such an ARN.
 */
export function logGroupName(logging: LoggingConfiguration | undefined): string | undefined {
  const arn = logging?.destinations?.[0]?.cloudWatchLogsLogGroup?.logGroupArn;
  if (arn === undefined) return undefined;
  const at = arn.indexOf(':log-group:');
  if (at < 0) return undefined;
  const name = arn.slice(at + ':log-group:'.length);
  return name.endsWith(':*') ? name.slice(0, -2) : name;
}

/** The state machine's name while only its ARN is known: the part after the last ":", else the ARN. */
export function machineNameFromArn(arn: string): string {
  const tail = arnTail(arn);
  return tail === '' ? arn : tail;
}

/**
 * The names of the execution page's two crumbs: from the loaded execution
 * when there is one, else from the parts of the execution ARN.
 */
export function executionCrumbNames(executionArn: string, execution: DescribeExecutionOutput | undefined): [string, string] {
  if (execution) {
    const machine = execution.stateMachineArn ? arnTail(execution.stateMachineArn) : '';
    return [machine || 'Unknown Machine', execution.name || 'Unknown Execution'];
  }
  const parts = executionArn.split(':');
  if (parts.length >= 8 && parts[5] === 'execution') return [parts[6], parts[7]];
  return ['Unknown Machine', 'Unknown Execution'];
}
