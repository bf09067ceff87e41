// Lambda functions as the console lists, shows, edits and runs them.
import {
  DeleteFunctionCommand,
  GetFunctionConfigurationCommand,
  InvokeCommand,
  ListFunctionsCommand,
  UpdateFunctionConfigurationCommand,
  type FunctionConfiguration,
  type LambdaClient
} from '@aws-sdk/client-lambda';
import type { ListPage } from '$lib/console/list.svelte';

export const PAGE_SIZE = 50;

export async function listFunctions(lambda: LambdaClient, token?: string): Promise<ListPage<FunctionConfiguration>> {
  const answer = await lambda.send(new ListFunctionsCommand({ MaxItems: PAGE_SIZE, Marker: token }));
  return { rows: answer.Functions ?? [], next: answer.NextMarker };
}

/** The function page of a function name, the name written into the path as it is. */
export function functionHref(name: string): string {
  return `/lambda/function/${name}`;
}

/**
 * The function's name in a page parameter that may be its name or an ARN
 * (full, partial or with a version or alias): log groups and metric
 * dimensions are named by the bare function name.
 */
export function functionNameOf(param: string): string {
  const match = /(?:^|:)function:([^:]+)/.exec(param);
  return match ? match[1] : param;
}

/** The log group page of a function. */
export function logGroupHref(param: string): string {
  return `/cloudwatch/logs/${encodeURIComponent(`/aws/lambda/${functionNameOf(param)}`)}`;
}

/**
 * A date of a Lambda record as local date-and-time text. The service writes
 * its offset without a colon ("2024-05-01T10:00:00.000+0000"), which not every
 * date parser reads; a text that is still no date is shown as it came.
 */
export function formatLambdaDate(value: string | undefined): string {
  if (!value) return '';
  const date = new Date(value.replace(/([+-]\d{2})(\d{2})$/, '$1:$2'));
  return Number.isNaN(date.getTime()) ? value : date.toLocaleString();
}

export async function getConfiguration(lambda: LambdaClient, name: string): Promise<FunctionConfiguration> {
  return lambda.send(new GetFunctionConfigurationCommand({ FunctionName: name }));
}

export interface GeneralSettings {
  memory: number | null;
  timeout: number | null;
  handler: string;
}

/** The edit fields as a configuration fills them: 128 MB, 3 s and no handler when it names none. */
export function generalSettingsOf(config: FunctionConfiguration): GeneralSettings {
  return { memory: config.MemorySize ?? 128, timeout: config.Timeout ?? 3, handler: config.Handler ?? '' };
}

export async function updateGeneral(lambda: LambdaClient, name: string, settings: GeneralSettings): Promise<FunctionConfiguration> {
  return lambda.send(
    new UpdateFunctionConfigurationCommand({
      FunctionName: name,
      MemorySize: settings.memory ?? undefined,
      Timeout: settings.timeout ?? undefined,
      Handler: settings.handler
    })
  );
}

/** One row of the environment editor. */
export interface EnvRow {
  key: string;
  value: string;
}

/** The rows of a configuration's variables, in their order. */
export function envRowsOf(config: FunctionConfiguration | null): EnvRow[] {
  return Object.entries(config?.Environment?.Variables ?? {}).map(([key, value]) => ({ key, value }));
}

/**
 * The variables the rows stand for: blank keys are left out, keys are
 * trimmed (values are not), and a later row wins over an earlier one.
 */
export function envMapOf(rows: readonly EnvRow[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim();
    if (key !== '') map[key] = row.value;
  }
  return map;
}

/** Replaces the function's whole set of variables. */
export async function updateEnvironment(lambda: LambdaClient, name: string, rows: readonly EnvRow[]): Promise<FunctionConfiguration> {
  return lambda.send(new UpdateFunctionConfigurationCommand({ FunctionName: name, Environment: { Variables: envMapOf(rows) } }));
}

export async function deleteFunction(lambda: LambdaClient, name: string): Promise<void> {
  await lambda.send(new DeleteFunctionCommand({ FunctionName: name }));
}

/** What an invocation answered, or (without a status) how the request failed. */
export interface InvokeResult {
  statusCode?: number;
  /** The function's answer as it came, decoded as UTF-8. */
  response: string;
  /** The function's error (or the failed request's message). */
  functionError?: string;
}

/** Runs the function and waits for its answer; the payload goes as UTF-8 bytes, unchecked. */
export async function invokeFunction(lambda: LambdaClient, name: string, payload: string): Promise<InvokeResult> {
  const answer = await lambda.send(new InvokeCommand({ FunctionName: name, Payload: new TextEncoder().encode(payload) }));
  return {
    statusCode: answer.StatusCode,
    response: answer.Payload ? new TextDecoder().decode(answer.Payload) : '',
    functionError: answer.FunctionError
  };
}
