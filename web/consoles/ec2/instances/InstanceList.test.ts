import {
  DescribeInstancesCommand,
  EC2Client,
  RebootInstancesCommand,
  StartInstancesCommand,
  StopInstancesCommand,
  TerminateInstancesCommand,
  type DescribeInstancesCommandOutput,
  type Instance
} from '@aws-sdk/client-ec2';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import InstanceList from './InstanceList.svelte';

const ec2 = mockClient(EC2Client);

const web: Instance = {
  InstanceId: 'i-0web',
  InstanceType: 't3.micro',
  State: { Name: 'running' },
  Tags: [{ Key: 'env', Value: 'prod' }, { Key: 'Name', Value: 'web' }, { Key: 'Name', Value: 'second' }],
  PublicIpAddress: '3.3.3.3',
  PrivateIpAddress: '10.0.0.1',
  Placement: { AvailabilityZone: 'us-east-1a' }
};
const bare: Instance = { InstanceId: 'i-0bare', InstanceType: 't3.nano' };
const stopped: Instance = { InstanceId: 'i-0off', State: { Name: 'stopped' } };

const answer = (...reservations: Instance[][]): DescribeInstancesCommandOutput => ({ $metadata: {}, Reservations: reservations.map((Instances) => ({ Instances })) });

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const rowOf = (id: string) => dataRows().find((r) => cells(r)[1] === id)!;
const menuOf = (id: string) => within(rowOf(id)).getByLabelText('Instance actions') as HTMLSelectElement;
const optionsOf = (select: HTMLSelectElement) => [...select.options].map((o) => o.textContent);

async function shown(...answers: DescribeInstancesCommandOutput[]) {
  const call = ec2.on(DescribeInstancesCommand);
  for (const a of answers) call.resolvesOnce(a);
  render(InstanceList);
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  await waitFor(() => expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1));
}

beforeAll(() => loadClientsForTests('ec2'), 60000);

beforeEach(() => {
  ec2.reset();
  signInForTests();
});

describe('the instance list', () => {
  it('lists every instance of every reservation, in answer order, from one bare DescribeInstances', async () => {
    await shown(answer([web, bare], [stopped]));
    await screen.findByText('web');
    expect(ec2.commandCalls(DescribeInstancesCommand)[0].args[0].input).toEqual({});
    expect(dataRows().map((r) => cells(r).slice(0, 7))).toEqual([
      ['web', 'i-0web', 't3.micro', 'RUNNING', '3.3.3.3', '10.0.0.1', 'us-east-1a'],
      ['Unnamed', 'i-0bare', 't3.nano', 'UNKNOWN', '-', '-', '-'],
      ['Unnamed', 'i-0off', '-', 'STOPPED', '-', '-', '-']
    ]);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
  });

  it('shows an empty answer as no results', async () => {
    await shown({ $metadata: {} });
    await screen.findByText('No results found.');
  });

  it('shows a failed load in the red banner', async () => {
    ec2.on(DescribeInstancesCommand).rejects(Object.assign(new Error('You are not authorized to perform this operation.'), { name: 'UnauthorizedOperation' }));
    render(InstanceList);
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('You are not authorized to perform this operation.');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('opens the instance page from the name', async () => {
    await shown(answer([web]));
    await fireEvent.click(await screen.findByRole('button', { name: 'web' }));
    expect(goto).toHaveBeenCalledWith('/ec2/instances/i-0web');
  });

  it.each([
    ['running', ['Actions ▾', 'Stop', 'Reboot', 'Terminate']],
    ['stopped', ['Actions ▾', 'Start', 'Terminate']],
    ['pending', ['Actions ▾', 'Terminate']],
    ['stopping', ['Actions ▾', 'Terminate']],
    ['unknown', ['Actions ▾', 'Terminate']]
  ])('offers the actions of an instance that is %s', async (state, expected) => {
    await shown(answer([{ InstanceId: 'i-1', State: state === 'unknown' ? undefined : { Name: state as 'running' } }]));
    await screen.findByText('i-1');
    const select = menuOf('i-1');
    expect(optionsOf(select)).toEqual(expected);
    expect(select.value).toBe('');
    expect(select.options[0].disabled).toBe(true);
  });

  it.each([
    ['Stop', 'stop', StopInstancesCommand, 'Instance i-0web stopped.'],
    ['Reboot', 'reboot', RebootInstancesCommand, 'Instance i-0web rebooted.'],
    ['Start', 'start', StartInstancesCommand, 'Instance i-0web started.']
  ] as const)('%s sends its request without asking, shows the message and reloads', async (_label, action, Command, text) => {
    const confirm = vi.spyOn(window, 'confirm');
    ec2.on(Command).resolves({});
    const state = action === 'start' ? 'stopped' : 'running';
    const before = { ...web, State: { Name: state } } as Instance;
    await shown(answer([before]), answer([{ ...web, State: { Name: 'stopping' } }]));
    await screen.findByText('web');
    await fireEvent.change(menuOf('i-0web'), { target: { value: action } });
    expect((await screen.findByRole('status')).textContent?.trim()).toBe(text);
    expect(ec2.commandCalls(Command).map((c) => c.args[0].input)).toEqual([{ InstanceIds: ['i-0web'] }]);
    await waitFor(() => expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(2));
    await screen.findByText('STOPPING');
    expect(menuOf('i-0web').value).toBe('');
    expect(confirm).not.toHaveBeenCalled();
  });

  it('terminates only after the question was answered with OK', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ec2.on(TerminateInstancesCommand).resolves({});
    await shown(answer([web]), answer([web]));
    await screen.findByText('web');

    await fireEvent.change(menuOf('i-0web'), { target: { value: 'terminate' } });
    await waitFor(() => expect(confirm).toHaveBeenCalledTimes(1));
    expect(confirm).toHaveBeenLastCalledWith('Terminate instance i-0web?');
    await new Promise((r) => setTimeout(r, 0));
    expect(ec2.commandCalls(TerminateInstancesCommand)).toHaveLength(0);
    expect(screen.queryByRole('status')).toBeNull();
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1);

    await fireEvent.change(menuOf('i-0web'), { target: { value: 'terminate' } });
    expect((await screen.findByRole('status')).textContent?.trim()).toBe('Instance i-0web terminated.');
    expect(ec2.commandCalls(TerminateInstancesCommand).map((c) => c.args[0].input)).toEqual([{ InstanceIds: ['i-0web'] }]);
  });

  it('shows a failed action in the red banner and clears it with the next load', async () => {
    ec2.on(StopInstancesCommand).rejectsOnce(Object.assign(new Error('The instance is not in a state from which it can be stopped.'), { name: 'IncorrectInstanceState' })).resolves({});
    await shown(answer([web]), answer([web]));
    await screen.findByText('web');
    await fireEvent.change(menuOf('i-0web'), { target: { value: 'stop' } });
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('The instance is not in a state from which it can be stopped.');
    expect(screen.queryByRole('status')).toBeNull();
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(1);

    await fireEvent.change(menuOf('i-0web'), { target: { value: 'stop' } });
    await screen.findByRole('status');
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('shows the message as soon as the action answers, keeps it through the reload and over a refused action, which leaves it beside the red banner', async () => {
    let reloaded!: (a: DescribeInstancesCommandOutput) => void;
    ec2.on(DescribeInstancesCommand).resolvesOnce(answer([web, stopped])).callsFakeOnce(() => new Promise((r) => (reloaded = r))).resolves(answer([web, stopped]));
    ec2.on(StopInstancesCommand).resolves({});
    ec2.on(StartInstancesCommand).rejects(Object.assign(new Error('Insufficient capacity.'), { name: 'InsufficientInstanceCapacity' }));
    render(InstanceList);
    await screen.findByText('web');

    await fireEvent.change(menuOf('i-0web'), { target: { value: 'stop' } });
    await waitFor(() => expect(screen.queryByRole('status')?.textContent?.trim()).toBe('Instance i-0web stopped.'));
    // The reload is still under way: the rows wait, the line does not.
    expect(ec2.commandCalls(DescribeInstancesCommand)).toHaveLength(2);
    expect(menuOf('i-0web').disabled).toBe(true);
    reloaded(answer([{ ...web, State: { Name: 'stopping' } }, stopped]));
    await screen.findByText('STOPPING');
    expect(screen.getByRole('status').textContent?.trim()).toBe('Instance i-0web stopped.');

    await fireEvent.change(menuOf('i-0off'), { target: { value: 'start' } });
    expect((await screen.findByRole('alert')).textContent?.trim()).toBe('Insufficient capacity.');
    expect(screen.getByRole('status').textContent?.trim()).toBe('Instance i-0web stopped.');
  });
});
