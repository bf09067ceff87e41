import { CloudWatchClient, GetMetricStatisticsCommand, type GetMetricStatisticsCommandInput } from '@aws-sdk/client-cloudwatch';
import { DescribeInstancesCommand, EC2Client, StartInstancesCommand, StopInstancesCommand, TerminateInstancesCommand, type DescribeInstancesCommandOutput, type Instance } from '@aws-sdk/client-ec2';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import { aws } from '$lib/aws/clientManager';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import InstancePage from './InstancePage.svelte';

const ec2 = mockClient(EC2Client);
const cw = mockClient(CloudWatchClient);

const web: Instance = {
  InstanceId: 'i-0web',
  InstanceType: 't3.micro',
  State: { Name: 'running' },
  Tags: [{ Key: 'Name', Value: 'web' }],
  PublicIpAddress: '3.3.3.3',
  PublicDnsName: 'ec2-3-3-3-3.compute-1.amazonaws.com',
  PrivateIpAddress: '10.0.0.1',
  VpcId: 'vpc-1',
  SubnetId: 'subnet-1',
  KeyName: 'deploy',
  LaunchTime: new Date('2024-05-01T10:00:00Z'),
  Architecture: 'x86_64',
  PlatformDetails: 'Linux/UNIX',
  Monitoring: { State: 'disabled' },
  SecurityGroups: [{ GroupId: 'sg-1', GroupName: 'web-sg' }, { GroupId: 'sg-2' }]
};
const unnamed: Instance = { InstanceId: 'i-0bare', State: { Name: 'stopped' }, PublicDnsName: '' };

const answer = (...instances: Instance[]): DescribeInstancesCommandOutput => ({ $metadata: {}, Reservations: [{ Instances: instances }] });
const path = (id: string) => `/ec2/instances/${id}`;
const tick = () => new Promise((r) => setTimeout(r, 20));
// The page's own clock, for the look again a second after an action: the test
// moves it on itself. The rest (the answers, the waits) keeps real time.
const holdClock = () => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

function cardValue(label: string): HTMLElement {
  const heading = screen.getByRole('heading', { name: label });
  return heading.nextElementSibling as HTMLElement;
}

function metricInputs(): GetMetricStatisticsCommandInput[] {
  return cw.commandCalls(GetMetricStatisticsCommand).map((c) => c.args[0].input);
}

async function open(id: string, ...answers: DescribeInstancesCommandOutput[]) {
  const call = ec2.on(DescribeInstancesCommand);
  for (const a of answers) call.resolvesOnce(a);
  const view = render(InstancePage, { id, path: path(id) });
  await waitFor(() => expect(ec2.commandCalls(DescribeInstancesCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading Instance Details...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('ec2', 'cw'), 60000);

beforeEach(() => {
  ec2.reset();
  cw.reset();
  cw.on(GetMetricStatisticsCommand).resolves({ Datapoints: [] });
  signInForTests();
});

afterEach(() => vi.useRealTimers());

describe('the instance page', () => {
  it('asks for its one instance and shows cards, configuration and security', async () => {
    await open('i-0web', answer(web));
    expect(ec2.commandCalls(DescribeInstancesCommand)[0].args[0].input).toEqual({ InstanceIds: ['i-0web'] });
    const cards = [
      ['Instance State', 'running'],
      ['Instance Type', 't3.micro'],
      ['Public IP', '3.3.3.3'],
      ['Private IP', '10.0.0.1'],
      ['VPC ID', 'vpc-1'],
      ['Subnet ID', 'subnet-1'],
      ['Key Pair', 'deploy'],
      ['Launch Time', new Date('2024-05-01T10:00:00Z').toLocaleString()]
    ];
    for (const [label, value] of cards) {
      expect(cardValue(label).textContent?.trim(), label).toBe(value);
      expect(cardValue(label).title).toBe(value);
    }
    expect(cardValue('Instance State').className).toContain('text-green');

    const config = screen.getByRole('heading', { name: 'Configuration' }).parentElement!;
    expect(within(config).getByText('ec2-3-3-3-3.compute-1.amazonaws.com')).toBeTruthy();
    expect(within(config).getByTitle('Copy to clipboard')).toBeTruthy();
    for (const value of ['x86_64', 'Linux/UNIX', 'disabled']) expect(within(config).getByText(value)).toBeTruthy();

    const links = within(screen.getByRole('heading', { name: 'Security Groups' }).parentElement!).getAllByRole('link');
    expect(links.map((a) => [a.textContent, a.getAttribute('href'), a.title])).toEqual([
      ['web-sg', '/ec2/security-groups/sg-1', 'sg-1'],
      ['Unnamed', '/ec2/security-groups/sg-2', 'sg-2']
    ]);
    await waitFor(() => expect(breadcrumbStore.resources).toEqual([{ name: 'web (i-0web)', path: '/ec2/instances/i-0web' }]));
  });

  it('shows the missing values of a bare instance as "-", no copy button, and names it by its id', async () => {
    await open('i-0bare', answer(unnamed));
    expect(cardValue('Instance State').textContent?.trim()).toBe('stopped');
    expect(cardValue('Instance State').className).toContain('text-red');
    for (const label of ['Public IP', 'Private IP', 'VPC ID', 'Subnet ID', 'Key Pair', 'Launch Time']) {
      expect(cardValue(label).textContent?.trim(), label).toBe('-');
    }
    const config = screen.getByRole('heading', { name: 'Configuration' }).parentElement!;
    expect(within(config).queryByTitle('Copy to clipboard')).toBeNull();
    const security = screen.getByRole('heading', { name: 'Security Groups' }).parentElement!;
    expect(within(security).queryAllByRole('link')).toHaveLength(0);
    expect(within(security).getByText('-')).toBeTruthy();
    expect(breadcrumbStore.resources[0].name).toBe('i-0bare');
  });

  it('names an instance whose Name holds "%" in the trail as it is', async () => {
    await open('i-0web', answer({ ...web, Tags: [{ Key: 'Name', Value: 'web 100%41' }] }));
    await waitFor(() => expect(breadcrumbStore.resources[0]?.name).toBe('web 100%41 (i-0web)'));
  });

  it('loads once per id, also when another service\'s client arrives meanwhile', async () => {
    await open('i-0web', answer(web));
    await waitFor(() => expect(metricInputs()).toHaveLength(3));
    await aws.client('sqs');
    await tick();
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1);
    expect(metricInputs()).toHaveLength(3);
  });

  it('shows nothing below the banners when the answer holds no instance', async () => {
    await open('i-0gone', { $metadata: {} });
    expect(screen.queryByRole('heading', { name: 'Configuration' })).toBeNull();
    expect(screen.queryByText('No Instance Selected')).toBeNull();
    expect(breadcrumbStore.resources[0].name).toBe('i-0gone');
  });

  it('shows "No Instance Selected" for an empty id and asks for nothing', async () => {
    render(InstancePage, { id: '', path: '/ec2/instances/' });
    await screen.findByText('No Instance Selected');
    await new Promise((r) => setTimeout(r, 20));
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(0);
    expect(metricInputs()).toHaveLength(0);
  });

  it('shows a refused Start beside the message of the Stop before it, and keeps the banner over later successes', async () => {
    const refused = Object.assign(new Error('The instance i-0web is not in a state from which it can be started.'), { name: 'IncorrectInstanceState' });
    ec2.on(StopInstancesCommand).resolves({});
    ec2.on(StartInstancesCommand).rejects(refused);
    ec2.on(TerminateInstancesCommand).resolves({});
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    const stopped = answer({ ...web, State: { Name: 'stopped' } });
    await open('i-0web', answer(web), stopped, stopped);
    holdClock();
    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'stop' } });
    await waitFor(() => expect(screen.getByRole('status').textContent?.trim()).toBe('Instance i-0web stopped.'));
    await advance(1000);
    await waitFor(() => expect(cardValue('Instance State').textContent?.trim()).toBe('stopped'));

    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'start' } });
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe(refused.message);
    expect(screen.getByRole('status').textContent?.trim()).toBe('Instance i-0web stopped.');
    // Both stand in the frame's column of banners, one after the other.
    expect(screen.getByRole('alert').nextElementSibling).toBe(screen.getByRole('status'));

    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'terminate' } });
    await waitFor(() => expect(screen.getByRole('status').textContent?.trim()).toBe('Instance i-0web terminated.'));
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(2);
    await advance(1000);
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(3);
    expect(screen.getByRole('alert').textContent?.trim()).toBe(refused.message);
  });

  it('keeps a failed load\'s banner while the page shows its instance, and shows nothing of it on another instance', async () => {
    ec2.on(DescribeInstancesCommand).rejectsOnce(Object.assign(new Error('Request limit exceeded.'), { name: 'RequestLimitExceeded' })).resolves(answer(web));
    const view = render(InstancePage, { id: 'i-0web', path: path('i-0web') });
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('Request limit exceeded.');
    await view.rerender({ id: 'i-0web2', path: path('i-0web2') });
    await screen.findByRole('heading', { name: 'Configuration' });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows nothing on the next instance of an action still running for the one before, and does not reload for it', async () => {
    let finish!: () => void;
    ec2.on(StopInstancesCommand).callsFake(() => new Promise((resolve) => (finish = () => resolve({}))));
    const view = await open('i-0web', answer(web), answer({ ...web, InstanceId: 'i-0db', Tags: [{ Key: 'Name', Value: 'db' }] }));
    holdClock();
    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'stop' } });
    await waitFor(() => expect(ec2.commandCalls(StopInstancesCommand)).toHaveLength(1));
    expect(screen.getByText('Loading Instance Details...')).toBeTruthy();

    await view.rerender({ id: 'i-0db', path: path('i-0db') });
    await waitFor(() => expect(breadcrumbStore.resources[0]?.name).toBe('db (i-0db)'));
    expect((screen.getByLabelText('Instance actions') as HTMLSelectElement).disabled).toBe(false);
    finish();
    // A look again would be due a second after the answer.
    await advance(1000);
    expect(screen.queryByRole('status')).toBeNull();
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(2);
  });

  it('stops the instance, shows the message and reloads it once a second later', async () => {
    ec2.on(StopInstancesCommand).resolves({});
    await open('i-0web', answer(web), answer({ ...web, State: { Name: 'stopping' } }));
    holdClock();
    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'stop' } });
    expect((await screen.findByRole('status')).textContent?.trim()).toBe('Instance i-0web stopped.');
    expect(ec2.commandCalls(StopInstancesCommand).map((c) => c.args[0].input)).toEqual([{ InstanceIds: ['i-0web'] }]);
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1);
    await advance(999);
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1);
    await advance(1);
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(2);
    await waitFor(() => expect(cardValue('Instance State').textContent?.trim()).toBe('stopping'));
    expect(metricInputs()).toHaveLength(3);
  });

  it('sends no termination when the question is cancelled', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValue(false as never);
    await open('i-0web', answer(web));
    await fireEvent.change(screen.getByLabelText('Instance actions'), { target: { value: 'terminate' } });
    await waitFor(() => expect(confirm).toHaveBeenCalledWith('Terminate instance i-0web?'));
    await new Promise((r) => setTimeout(r, 20));
    expect(ec2.commandCalls(TerminateInstancesCommand)).toHaveLength(0);
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Configuration' })).toBeTruthy();
  });

  it('loads the three series over the last 24 hours, and again for each range chosen', async () => {
    await open('i-0web', answer(web));
    await waitFor(() => expect(metricInputs()).toHaveLength(3));
    const dims = [{ Name: 'InstanceId', Value: 'i-0web' }];
    expect(metricInputs().map(({ StartTime, EndTime, ...rest }) => [rest, (EndTime!.getTime() - StartTime!.getTime()) / 1000])).toEqual([
      [{ Namespace: 'AWS/EC2', MetricName: 'CPUUtilization', Dimensions: dims, Period: 300, Statistics: ['Average'] }, 86400],
      [{ Namespace: 'AWS/EC2', MetricName: 'NetworkIn', Dimensions: dims, Period: 300, Statistics: ['Sum'] }, 86400],
      [{ Namespace: 'AWS/EC2', MetricName: 'NetworkOut', Dimensions: dims, Period: 300, Statistics: ['Sum'] }, 86400]
    ]);
    const range = screen.getByLabelText('Metric range') as HTMLSelectElement;
    expect([...range.options].map((o) => o.textContent)).toEqual(['Last 1 hour', 'Last 24 hours', 'Last 7 days']);
    for (const [index, seconds, period] of [[0, 3600, 60], [2, 604800, 3600]]) {
      const before = metricInputs().length;
      await fireEvent.change(range, { target: { value: range.options[index].value } });
      await waitFor(() => expect(metricInputs()).toHaveLength(before + 3));
      const last = metricInputs().slice(-3);
      expect(last.map((i) => i.Period)).toEqual([period, period, period]);
      expect(last.map((i) => (i.EndTime!.getTime() - i.StartTime!.getTime()) / 1000)).toEqual([seconds, seconds, seconds]);
    }
  });

  it('draws the answered series and keeps them when a later load fails', async () => {
    cw.reset();
    cw.on(GetMetricStatisticsCommand, { MetricName: 'CPUUtilization' }).resolvesOnce({ Datapoints: [{ Timestamp: new Date(), Average: 12.5 }] }).rejects(new Error('Throttling'));
    cw.on(GetMetricStatisticsCommand, { MetricName: 'NetworkIn' }).resolves({ Datapoints: [{ Timestamp: new Date(), Sum: 2048 }] });
    cw.on(GetMetricStatisticsCommand, { MetricName: 'NetworkOut' }).resolves({});
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open('i-0web', answer(web));
    await waitFor(() => expect(screen.getAllByText('No data available')).toHaveLength(1));
    await fireEvent.change(screen.getByLabelText('Metric range'), { target: { value: '3600' } });
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    expect(screen.getAllByText('No data available')).toHaveLength(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows none of one instance\'s charts on the next, while its own load runs nor after it failed', async () => {
    cw.reset();
    cw.on(GetMetricStatisticsCommand, { Dimensions: [{ Name: 'InstanceId', Value: 'i-0web' }] }).resolves({ Datapoints: [{ Timestamp: new Date(), Average: 12.5, Sum: 4 }] });
    cw.on(GetMetricStatisticsCommand, { Dimensions: [{ Name: 'InstanceId', Value: 'i-0db' }] }).rejects(new Error('Throttling'));
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = await open('i-0web', answer(web), answer({ ...web, InstanceId: 'i-0db', Tags: [{ Key: 'Name', Value: 'db' }] }));
    await waitFor(() => expect(screen.queryAllByText('No data available')).toHaveLength(0));
    await view.rerender({ id: 'i-0db', path: path('i-0db') });
    await waitFor(() => expect(logged).toHaveBeenCalledWith('Failed to load metrics:', expect.any(Error)));
    expect(screen.getAllByText('No data available')).toHaveLength(3);
  });
});
