// Elastic Beanstalk as the console shows it: the region's applications,
// environments and application versions, the links between their pages, the
// texts of their cells and the requests of the environment's actions.
import {
  AbortEnvironmentUpdateCommand,
  DescribeApplicationsCommand,
  DescribeApplicationVersionsCommand,
  DescribeEnvironmentsCommand,
  RestartAppServerCommand,
  TerminateEnvironmentCommand,
  type ApplicationDescription,
  type ApplicationVersionDescription,
  type DescribeEnvironmentsCommandInput,
  type ElasticBeanstalkClient,
  type EnvironmentDescription
} from '@aws-sdk/client-elastic-beanstalk';
import type { CloudWatchClient } from '@aws-sdk/client-cloudwatch';
import { loadChartSeries, type ChartMetric, type ChartSeries } from '$lib/aws/metrics';
import type { ListPage } from '$lib/console/list.svelte';
import { namedHref } from '$lib/links/names';

// ---- links -----------------------------------------------------------------

export function environmentHref(env: EnvironmentDescription): string {
  return `/elasticbeanstalk/environment/${encodeURIComponent(env.EnvironmentId || env.EnvironmentName || '')}`;
}

/** An application's page: its name one segment ("." and ".." in the query, see `namedHref`). */
export function applicationHref(name: string): string {
  return namedHref('/elasticbeanstalk/application', name);
}

export function versionHref(application: string, label: string): string {
  return `/elasticbeanstalk/versions/${encodeURIComponent(`${application}::${label}`)}`;
}

/**
 * A version page's id: the application, "::" and the version label (pieces
 * after a second "::" are ignored). Null unless both parts are there.
 */
export function splitVersionId(id: string): { application: string; label: string } | null {
  const pieces = id.split('::');
  if (pieces.length < 2) return null;
  const [application, label] = pieces;
  return application !== '' && label !== '' ? { application, label } : null;
}

/** The crumb of a version page: its label, or the whole id without one. */
export function versionCrumb(id: string): string {
  const pieces = id.split('::');
  return pieces.length >= 2 && pieces[1] !== '' ? pieces[1] : id;
}

// ---- cell texts ------------------------------------------------------------

export function environmentStatusText(status: string | undefined): string {
  return status === 'Ready' ? '🟢 Ready' : `🟠 ${status ?? ''}`;
}

export function environmentHealthText(health: string | undefined): string {
  switch (health) {
    case 'Green':
      return '🟢 Green';
    case 'Yellow':
      return '🟡 Yellow';
    case 'Red':
      return '🔴 Red';
    default:
      return `⚪ ${health ? health : 'Unknown'}`;
  }
}

export function versionStatusText(status: string | undefined): string {
  return status === 'Processed' ? '🟢 Processed' : `🟠 ${status ?? ''}`;
}

/** A date of a list: local date and time, empty when absent. */
export function listDate(value: unknown): string {
  return value instanceof Date ? value.toLocaleString() : '';
}

/** A date of a detail card: local date and time, "-" when absent. */
export function cardDate(value: Date | undefined): string {
  return value ? value.toLocaleString() : '-';
}

/** The platform's own name: the part of its ARN after the last "/". */
export function platformName(arn: string | undefined): string {
  return arn ? arn.slice(arn.lastIndexOf('/') + 1) : '-';
}

export function endpointHref(url: string): string {
  return url.startsWith('http') ? url : `http://${url}`;
}

/** The file name a source bundle is saved under. */
export function bundleFileName(key: string): string {
  const name = key.slice(key.lastIndexOf('/') + 1);
  return name === '' ? 'source-bundle.zip' : name;
}

// ---- requests --------------------------------------------------------------

export async function listEnvironments(eb: ElasticBeanstalkClient, token?: string): Promise<ListPage<EnvironmentDescription>> {
  const answer = await eb.send(new DescribeEnvironmentsCommand({ NextToken: token }));
  return { rows: answer.Environments ?? [], next: answer.NextToken };
}

export async function listApplications(eb: ElasticBeanstalkClient): Promise<ApplicationDescription[]> {
  const answer = await eb.send(new DescribeApplicationsCommand({}));
  return answer.Applications ?? [];
}

export async function listVersions(eb: ElasticBeanstalkClient, token?: string): Promise<ListPage<ApplicationVersionDescription>> {
  const answer = await eb.send(new DescribeApplicationVersionsCommand({ NextToken: token }));
  return { rows: answer.ApplicationVersions ?? [], next: answer.NextToken };
}

/** The application of that name, or null when the answer has none. */
export async function describeApplication(eb: ElasticBeanstalkClient, name: string): Promise<ApplicationDescription | null> {
  const answer = await eb.send(new DescribeApplicationsCommand({ ApplicationNames: [name] }));
  return answer.Applications?.[0] ?? null;
}

export async function applicationEnvironments(eb: ElasticBeanstalkClient, name: string): Promise<EnvironmentDescription[]> {
  const answer = await eb.send(new DescribeEnvironmentsCommand({ ApplicationName: name }));
  return answer.Environments ?? [];
}

/** An id beginning with "e-" is an environment id, anything else its name. */
export function environmentQuery(id: string): DescribeEnvironmentsCommandInput {
  return id.startsWith('e-') ? { EnvironmentIds: [id] } : { EnvironmentNames: [id] };
}

export async function describeEnvironment(eb: ElasticBeanstalkClient, id: string): Promise<EnvironmentDescription | null> {
  const answer = await eb.send(new DescribeEnvironmentsCommand(environmentQuery(id)));
  return answer.Environments?.[0] ?? null;
}

export async function describeVersion(
  eb: ElasticBeanstalkClient,
  application: string,
  label: string
): Promise<ApplicationVersionDescription | null> {
  const answer = await eb.send(new DescribeApplicationVersionsCommand({ ApplicationName: application, VersionLabels: [label] }));
  return answer.ApplicationVersions?.[0] ?? null;
}

// ---- environment actions ---------------------------------------------------

export type EnvironmentAction = 'restart' | 'terminate' | 'abort';

export const ENVIRONMENT_ACTIONS: readonly { action: EnvironmentAction; label: string }[] = [
  { action: 'restart', label: 'Restart App Server' },
  { action: 'terminate', label: 'Terminate' },
  { action: 'abort', label: 'Abort Update' }
];

export function actionQuestion(action: EnvironmentAction): string {
  return `Are you sure you want to ${action} this environment?`;
}

const ACTION_MESSAGES: Record<EnvironmentAction, string> = {
  restart: 'App server restart initiated successfully.',
  terminate: 'Environment termination initiated successfully.',
  abort: 'Environment update aborted successfully.'
};

export async function runEnvironmentAction(eb: ElasticBeanstalkClient, action: EnvironmentAction, environmentId: string): Promise<string> {
  const input = { EnvironmentId: environmentId };
  if (action === 'restart') await eb.send(new RestartAppServerCommand(input));
  else if (action === 'terminate') await eb.send(new TerminateEnvironmentCommand(input));
  else await eb.send(new AbortEnvironmentUpdateCommand(input));
  return ACTION_MESSAGES[action];
}

// ---- environment metrics ---------------------------------------------------

const HEALTH_NAMES = ['Unknown', 'Ok', 'Info', 'Warning', 'Degraded', 'Severe', 'Pending'];

/** An environment health average as the name of its rounded value; other values with one decimal. */
export function healthName(value: number): string {
  const rounded = Math.round(value);
  return rounded >= 0 && rounded < HEALTH_NAMES.length ? HEALTH_NAMES[rounded] : value.toFixed(1);
}

const localNumber = (value: number) => value.toLocaleString();

export type EnvironmentChart = ChartMetric<'health' | 'requests' | 'errors4xx' | 'errors5xx'>;
export type EnvironmentSeries = ChartSeries<EnvironmentChart['key']>;

export const ENVIRONMENT_CHARTS: readonly EnvironmentChart[] = [
  { key: 'health', title: 'Environment Health (Avg)', metricName: 'EnvironmentHealth', statistic: 'Average', formatValue: healthName, yLabel: 'Status' },
  { key: 'requests', title: 'Requests Total (Sum)', metricName: 'ApplicationRequestsTotal', statistic: 'Sum', formatValue: localNumber, yLabel: 'Count' },
  { key: 'errors4xx', title: '4xx Errors (Sum)', metricName: 'ApplicationRequests4xx', statistic: 'Sum', formatValue: localNumber, yLabel: 'Count' },
  { key: 'errors5xx', title: '5xx Errors (Sum)', metricName: 'ApplicationRequests5xx', statistic: 'Sum', formatValue: localNumber, yLabel: 'Count' }
];

/** The four series of an environment (by name) over the range ending now, or null while there is no client. */
export function loadEnvironmentSeries(cw: CloudWatchClient | null | undefined, name: string, rangeSeconds: number): Promise<EnvironmentSeries | null> {
  const dimensions = [{ Name: 'EnvironmentName', Value: name }];
  return loadChartSeries(cw, { rangeSeconds, namespace: 'AWS/ElasticBeanstalk', dimensions, charts: ENVIRONMENT_CHARTS });
}
