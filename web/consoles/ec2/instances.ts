// EC2 instances as the instance list and the instance page show them, and the
// four state changes both pages offer.
import {
  DescribeInstancesCommand,
  RebootInstancesCommand,
  StartInstancesCommand,
  StopInstancesCommand,
  TerminateInstancesCommand,
  type DescribeInstancesCommandOutput,
  type EC2Client,
  type Instance
} from '@aws-sdk/client-ec2';
import type { CloudWatchClient } from '@aws-sdk/client-cloudwatch';
import { loadChartSeries, type ChartMetric, type ChartSeries } from '$lib/aws/metrics';
import { mark, MARKS } from '$lib/aws/timing';
import { confirmAction } from '$lib/dialogs';
import { formatBytes } from '$lib/format/bytes';

/** One row of the instance list. */
export interface InstanceRow {
  id?: string;
  name: string;
  type?: string;
  state: string;
  publicIp: string;
  privateIp: string;
  az: string;
}

export interface SecurityGroupEntry {
  id: string;
  name: string;
}

/** What the instance page shows of its instance. */
export interface InstanceRecord {
  id?: string;
  name: string;
  state: string;
  type?: string;
  publicIp: string;
  publicDns: string;
  privateIp: string;
  vpcId: string;
  subnetId: string;
  keyName: string;
  launchTime: string;
  arch: string;
  platform: string;
  monitoring: string;
  securityGroups: SecurityGroupEntry[];
}

const orDash = (v: string | undefined) => v ?? '-';

/** The value of the first "Name" tag, "Unnamed" without one. */
export function instanceName(instance: Instance): string {
  return instance.Tags?.find((t) => t.Key === 'Name')?.Value ?? 'Unnamed';
}

export function instanceRow(instance: Instance): InstanceRow {
  return {
    id: instance.InstanceId,
    name: instanceName(instance),
    type: instance.InstanceType,
    state: instance.State?.Name ?? 'unknown',
    publicIp: orDash(instance.PublicIpAddress),
    privateIp: orDash(instance.PrivateIpAddress),
    az: orDash(instance.Placement?.AvailabilityZone)
  };
}

/** Every instance of every reservation, in answer order. */
export function instanceRows(answer: DescribeInstancesCommandOutput): InstanceRow[] {
  return (answer.Reservations ?? []).flatMap((r) => (r.Instances ?? []).map(instanceRow));
}

export function instanceRecord(instance: Instance): InstanceRecord {
  return {
    id: instance.InstanceId,
    name: instanceName(instance),
    state: instance.State?.Name ?? 'unknown',
    type: instance.InstanceType,
    publicIp: orDash(instance.PublicIpAddress),
    publicDns: instance.PublicDnsName ? instance.PublicDnsName : '-',
    privateIp: orDash(instance.PrivateIpAddress),
    vpcId: orDash(instance.VpcId),
    subnetId: orDash(instance.SubnetId),
    keyName: orDash(instance.KeyName),
    launchTime: instance.LaunchTime ? new Date(instance.LaunchTime).toLocaleString() : '-',
    arch: orDash(instance.Architecture),
    platform: orDash(instance.PlatformDetails),
    monitoring: orDash(instance.Monitoring?.State),
    securityGroups: (instance.SecurityGroups ?? []).map((g) => ({ id: g.GroupId ?? '', name: g.GroupName ?? 'Unnamed' }))
  };
}

/** The list: DescribeInstances without any field. */
export async function listInstances(ec2: EC2Client): Promise<InstanceRow[]> {
  const answer = await ec2.send(new DescribeInstancesCommand({}));
  mark(MARKS.rowsStart);
  const rows = instanceRows(answer);
  mark(MARKS.rowsEnd);
  return rows;
}

/** The first instance of the first reservation for the id, if the answer holds one. */
export async function describeInstance(ec2: EC2Client, id: string): Promise<InstanceRecord | null> {
  const answer = await ec2.send(new DescribeInstancesCommand({ InstanceIds: [id] }));
  const instance = answer.Reservations?.[0]?.Instances?.[0];
  return instance ? instanceRecord(instance) : null;
}

/** How the header names an instance: "name (id)", or the id alone for an unnamed one. */
export function instanceCrumb(record: InstanceRecord | null, id: string): string {
  return record && record.name !== 'Unnamed' ? `${record.name} (${id})` : id;
}

export type InstanceAction = 'start' | 'stop' | 'reboot' | 'terminate';

export const ACTION_LABELS: Record<InstanceAction, string> = {
  start: 'Start',
  stop: 'Stop',
  reboot: 'Reboot',
  terminate: 'Terminate'
};

const PAST_TENSE: Record<InstanceAction, string> = {
  start: 'started',
  stop: 'stopped',
  reboot: 'rebooted',
  terminate: 'terminated'
};

/** The actions an instance in this state offers, in menu order. */
export function actionsFor(state: string): InstanceAction[] {
  if (state === 'stopped') return ['start', 'terminate'];
  if (state === 'running') return ['stop', 'reboot', 'terminate'];
  return ['terminate'];
}

/** The blue line after an action succeeded. */
export function actionMessage(action: InstanceAction, id: string): string {
  return `Instance ${id} ${PAST_TENSE[action]}.`;
}

/** Termination asks first; the other actions run at once. Answers whether to go on. */
export function confirmInstanceAction(action: InstanceAction, id: string): Promise<boolean> {
  return action === 'terminate' ? confirmAction(`Terminate instance ${id}?`) : Promise.resolve(true);
}

export async function sendInstanceAction(ec2: EC2Client, action: InstanceAction, id: string): Promise<void> {
  const input = { InstanceIds: [id] };
  switch (action) {
    case 'start':
      await ec2.send(new StartInstancesCommand(input));
      return;
    case 'stop':
      await ec2.send(new StopInstancesCommand(input));
      return;
    case 'reboot':
      await ec2.send(new RebootInstancesCommand(input));
      return;
    case 'terminate':
      await ec2.send(new TerminateInstancesCommand(input));
      return;
  }
}

/** The instance page's three charts. */
export type InstanceChart = ChartMetric<'cpu' | 'networkIn' | 'networkOut'>;

const bytes = (v: number) => formatBytes(v);

export const INSTANCE_CHARTS: readonly InstanceChart[] = [
  { key: 'cpu', title: 'CPU Utilization (Avg)', metricName: 'CPUUtilization', statistic: 'Average', formatValue: (v) => `${v.toFixed(2)}%`, yLabel: '%' },
  { key: 'networkIn', title: 'Network In (Sum)', metricName: 'NetworkIn', statistic: 'Sum', formatValue: bytes, yLabel: 'Bytes' },
  { key: 'networkOut', title: 'Network Out (Sum)', metricName: 'NetworkOut', statistic: 'Sum', formatValue: bytes, yLabel: 'Bytes' }
];

/** The three series of an instance over the range ending now, or null while there is no client. */
export function loadInstanceSeries(cw: CloudWatchClient | null | undefined, id: string, rangeSeconds: number): Promise<ChartSeries<InstanceChart['key']> | null> {
  return loadChartSeries(cw, { rangeSeconds, namespace: 'AWS/EC2', dimensions: [{ Name: 'InstanceId', Value: id }], charts: INSTANCE_CHARTS });
}
