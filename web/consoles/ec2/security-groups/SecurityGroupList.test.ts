import { CreateSecurityGroupCommand, DeleteSecurityGroupCommand, DescribeSecurityGroupsCommand, EC2Client } from '@aws-sdk/client-ec2';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import SecurityGroupList from './SecurityGroupList.svelte';

installInstantAnimations();

const ec2 = mockClient(EC2Client);

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = () => dataRows().map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));
const rowOf = (id: string) => dataRows().find((r) => within(r).queryByText(id) !== null)!;
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const describes = () => ec2.commandCalls(DescribeSecurityGroupsCommand).map((c) => c.args[0].input);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

async function shown() {
  render(SecurityGroupList, { path: '/ec2/security-groups' });
  await waitFor(() => expect(describes()).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

async function fillCreate(name: string, description: string, vpc: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Create Security Group' }));
  await fireEvent.input(field('Group Name'), { target: { value: name } });
  await fireEvent.input(field('Description'), { target: { value: description } });
  await fireEvent.input(field('VPC ID (Optional)'), { target: { value: vpc } });
  await fireEvent.click(within(screen.getByRole('dialog', { name: 'Create Security Group' })).getByRole('button', { name: 'Create' }));
}

beforeAll(() => loadClientsForTests('ec2'), 60000);

beforeEach(() => {
  ec2.reset();
  ec2.on(DescribeSecurityGroupsCommand).resolves({
    SecurityGroups: [
      { GroupId: 'sg-0web', GroupName: 'web', Description: 'Web servers', VpcId: 'vpc-1', OwnerId: '123456789012' },
      { GroupId: 'sg-0bare', GroupName: 'bare', Description: 'No VPC', VpcId: '', OwnerId: '123456789012' }
    ]
  });
  signInForTests();
});

describe('the security group list', () => {
  it('asks for every group and shows its columns; the name leads to the group page', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(describes()).toEqual([{}]);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Name', 'Security Group ID', 'Description', 'VPC ID', 'Owner', 'Actions']);
    expect(cells()).toEqual([
      ['web', 'sg-0web', 'Web servers', 'vpc-1', '123456789012', 'Delete'],
      ['bare', 'sg-0bare', 'No VPC', '-', '123456789012', 'Delete']
    ]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(within(rowOf('sg-0web')).getByRole('button', { name: 'web' }));
    expect(goto).toHaveBeenCalledWith('/ec2/security-groups/sg-0web');
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/ec2/security-groups' }]);
  });

  it('filters the loaded groups', async () => {
    await shown();
    await fireEvent.input(screen.getByPlaceholderText('Filter currently loaded...'), { target: { value: 'servers' } });
    expect(cells().map((c) => c[1])).toEqual(['sg-0web']);
  });

  it('shows a failed load in the red banner', async () => {
    ec2.on(DescribeSecurityGroupsCommand).rejects(failure('UnauthorizedOperation', 'You are not authorized'));
    await shown();
    expect(alert()).toBe('You are not authorized');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it.each([
    ['with a VPC', 'vpc-2', { GroupName: 'api', Description: 'API', VpcId: 'vpc-2' }],
    ['without a VPC', '', { GroupName: 'api', Description: 'API', VpcId: undefined }]
  ])('creates a group %s, reloads, and keeps the typed texts', async (_name, vpc, input) => {
    ec2.on(CreateSecurityGroupCommand).resolves({ GroupId: 'sg-0new' });
    await shown();
    await fillCreate('api', 'API', vpc);
    await waitFor(() => expect(status()).toBe('Security group api created.'));
    expect(ec2.commandCalls(CreateSecurityGroupCommand).map((c) => c.args[0].input)).toEqual([input]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(describes()).toHaveLength(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Create Security Group' }));
    expect([field('Group Name').value, field('Description').value, field('VPC ID (Optional)').value]).toEqual(['api', 'API', vpc]);
  });

  it.each([
    ['name', '', 'API'],
    ['description', 'api', '']
  ])('sends nothing without a %s', async (_what, name, description) => {
    await shown();
    await fillCreate(name, description, '');
    await tick();
    expect(ec2.commandCalls(CreateSecurityGroupCommand)).toHaveLength(0);
    expect(status()).toBeUndefined();
    expect(alert()).toBeUndefined();
    expect(screen.getByRole('dialog', { name: 'Create Security Group' })).toBeTruthy();
  });

  it('keeps the dialog open with its texts after a failed creation', async () => {
    ec2.on(CreateSecurityGroupCommand).rejects(failure('InvalidGroup.Duplicate', "The security group 'web' already exists"));
    await shown();
    await fillCreate('web', 'again', 'vpc-1');
    await waitFor(() => expect(alert()).toBe("The security group 'web' already exists"));
    expect(screen.getByRole('dialog', { name: 'Create Security Group' })).toBeTruthy();
    expect(field('Group Name').value).toBe('web');
    expect(describes()).toHaveLength(1);
  });

  it('deletes a group after OK; Cancel sends nothing', async () => {
    const confirm = vi.spyOn(window, 'confirm').mockResolvedValueOnce(false as never).mockResolvedValueOnce(true as never);
    ec2.on(DeleteSecurityGroupCommand).resolves({});
    await shown();
    await fireEvent.click(within(rowOf('sg-0web')).getByRole('button', { name: 'Delete' }));
    await tick();
    expect(confirm).toHaveBeenCalledWith('Delete security group sg-0web?');
    expect(ec2.commandCalls(DeleteSecurityGroupCommand)).toHaveLength(0);
    expect(status()).toBeUndefined();

    await fireEvent.click(within(rowOf('sg-0web')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Security group sg-0web deleted.'));
    expect(ec2.commandCalls(DeleteSecurityGroupCommand).map((c) => c.args[0].input)).toEqual([{ GroupId: 'sg-0web' }]);
    expect(describes()).toHaveLength(2);
  });

  it('shows a refused deletion and loads nothing again', async () => {
    vi.spyOn(window, 'confirm').mockResolvedValue(true as never);
    ec2.on(DeleteSecurityGroupCommand).rejects(failure('DependencyViolation', 'resource sg-0web has a dependent object'));
    await shown();
    await fireEvent.click(within(rowOf('sg-0web')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('resource sg-0web has a dependent object'));
    expect(describes()).toHaveLength(1);
    expect(dataRows()).toHaveLength(2);
  });
});
