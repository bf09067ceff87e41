import {
  CloudFormationClient,
  ListStackResourcesCommand,
  DescribeStacksCommand,
  type Stack,
  type StackResourceSummary
} from '@aws-sdk/client-cloudformation';
import { render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { aws } from '$lib/aws/clientManager';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import StackPage from './StackPage.svelte';

const cfn = mockClient(CloudFormationClient);

const ARN = 'arn:aws:cloudformation:us-east-1:123456789012:stack/web/0a1b2c3d-4e5f';
const created = new Date('2024-03-02T08:15:00Z');
const updated = new Date('2024-03-02T08:17:30Z');
const web: Stack = {
  StackName: 'web',
  StackId: ARN,
  StackStatus: 'UPDATE_ROLLBACK_COMPLETE',
  CreationTime: created,
  Description: 'The web tier'
};
const resources: StackResourceSummary[] = [
  {
    LogicalResourceId: 'Bucket',
    PhysicalResourceId: 'web-bucket-1x2y',
    ResourceType: 'AWS::S3::Bucket',
    ResourceStatus: 'CREATE_COMPLETE',
    LastUpdatedTimestamp: updated
  },
  { LogicalResourceId: 'Queue', ResourceType: 'AWS::SQS::Queue', ResourceStatus: 'CREATE_IN_PROGRESS', LastUpdatedTimestamp: undefined }
];

const failure = (name: string, message: string) => Object.assign(new Error(message), { name });
const tick = () => new Promise((r) => setTimeout(r, 20));
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const cardValue = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling as HTMLElement;
const resourceCells = () =>
  screen
    .getAllByRole('row')
    .slice(1)
    .map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.trim()));

async function open(id: string) {
  const view = render(StackPage, { id, path: `/cloudformation/${id}` });
  await waitFor(() => expect(cfn.commandCalls(ListStackResourcesCommand).length).toBeGreaterThan(0));
  await waitFor(() => expect(screen.queryByText('Loading Stack Details...')).toBeNull());
  return view;
}

beforeAll(() => loadClientsForTests('cloudFormation'), 60000);

beforeEach(() => {
  cfn.reset();
  signInForTests();
});

describe('the stack page', () => {
  it('asks for the stack and its resources by the id and shows the cards and the resource table', async () => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [web] });
    cfn.on(ListStackResourcesCommand).resolves({ StackResourceSummaries: resources });
    await open('web');
    expect(cfn.commandCalls(DescribeStacksCommand).map((c) => c.args[0].input)).toEqual([{ StackName: 'web', NextToken: undefined }]);
    expect(cfn.commandCalls(ListStackResourcesCommand).map((c) => c.args[0].input)).toEqual([{ StackName: 'web', NextToken: undefined }]);
    for (const [label, value] of [
      ['Stack ID', ARN],
      ['Status', 'UPDATE_ROLLBACK_COMPLETE'],
      ['Created', created.toLocaleString()],
      ['Description', 'The web tier']
    ]) {
      expect(cardValue(label).textContent?.trim(), label).toBe(value);
      expect(cardValue(label).title, label).toBe(value);
      expect(cardValue(label).className, label).toContain('truncate');
    }
    expect(screen.getByRole('heading', { name: 'Resources' })).toBeTruthy();
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Logical ID', 'Physical ID', 'Type', 'Status', 'Last Updated']);
    expect(resourceCells()).toEqual([
      ['Bucket', 'web-bucket-1x2y', 'AWS::S3::Bucket', 'CREATE_COMPLETE', updated.toLocaleString()],
      ['Queue', '-', 'AWS::SQS::Queue', 'CREATE_IN_PROGRESS', '-']
    ]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Previous page')).toHaveProperty('disabled', true);
    expect(breadcrumbStore.resources).toEqual([{ name: 'web', path: '/cloudformation/web' }]);
  });

  it.each([
    ['absent', undefined],
    ['empty', '']
  ])('shows "-" for a description that is %s, and "No results found." for a stack without resources', async (_name, description) => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [{ ...web, Description: description }] });
    cfn.on(ListStackResourcesCommand).resolves({});
    await open('web');
    expect(cardValue('Description').textContent?.trim()).toBe('-');
    expect(screen.getByText('No results found.')).toBeTruthy();
  });

  it('names the crumb by the stack name inside an ARN until the stack is loaded, then by the loaded name', async () => {
    let answer: (value: { Stacks: Stack[] }) => void = () => {};
    cfn.on(DescribeStacksCommand).callsFake(() => new Promise((resolve) => (answer = resolve)));
    cfn.on(ListStackResourcesCommand).resolves({ StackResourceSummaries: [] });
    render(StackPage, { id: ARN, path: '/cloudformation/x' });
    await screen.findByText('Loading Stack Details...');
    expect(breadcrumbStore.resources[0].name).toBe('web');
    answer({ Stacks: [{ ...web, StackName: 'web-renamed' }] });
    await waitFor(() => expect(breadcrumbStore.resources[0].name).toBe('web-renamed'));
    expect(cfn.commandCalls(DescribeStacksCommand)[0].args[0].input).toEqual({ StackName: ARN });
  });

  it.each([
    ['a plain name', 'web', 'web'],
    ['an id whose name part is empty', 'arn:aws:cloudformation:us-east-1:1:stack//x', 'arn:aws:cloudformation:us-east-1:1:stack//x']
  ])('names the crumb of %s before it loads', async (_name, id, crumb) => {
    cfn.on(DescribeStacksCommand).callsFake(() => new Promise(() => {}));
    cfn.on(ListStackResourcesCommand).callsFake(() => new Promise(() => {}));
    render(StackPage, { id, path: '/cloudformation/x' });
    await screen.findByText('Loading Stack Details...');
    expect(breadcrumbStore.resources[0].name).toBe(crumb);
  });

  it('shows the service\'s error and no stack for a name it does not know', async () => {
    const missing = failure('ValidationError', 'Stack with id nope does not exist');
    cfn.on(DescribeStacksCommand).rejects(missing);
    cfn.on(ListStackResourcesCommand).rejects(missing);
    await open('nope');
    expect(alert()).toBe('Stack with id nope does not exist');
    expect(screen.queryByRole('heading', { name: 'Resources' })).toBeNull();
    expect(screen.queryByText('No Stack Selected')).toBeNull();
    expect(breadcrumbStore.resources[0].name).toBe('nope');
  });

  it('shows a failed resource request of another stack without the stack shown before', async () => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [web] });
    cfn.on(ListStackResourcesCommand, { StackName: 'web' }).resolves({ StackResourceSummaries: resources });
    cfn.on(ListStackResourcesCommand, { StackName: 'api' }).rejects(failure('Throttling', 'Rate exceeded'));
    const view = await open('web');
    await view.rerender({ id: 'api', path: '/cloudformation/api' });
    await waitFor(() => expect(alert()).toBe('Rate exceeded'));
    expect(screen.queryByRole('heading', { name: 'Resources' })).toBeNull();
    expect(breadcrumbStore.resources[0].name).toBe('api');
  });

  it('waits for both answers before it shows a failed stack request', async () => {
    let answerResources: (value: { StackResourceSummaries: StackResourceSummary[] }) => void = () => {};
    cfn.on(DescribeStacksCommand).rejects(failure('ValidationError', 'Stack with id web does not exist'));
    cfn.on(ListStackResourcesCommand).callsFake(() => new Promise((resolve) => (answerResources = resolve)));
    render(StackPage, { id: 'web', path: '/cloudformation/web' });
    await screen.findByText('Loading Stack Details...');
    await tick();
    expect(alert()).toBeUndefined();
    answerResources({ StackResourceSummaries: resources });
    await waitFor(() => expect(alert()).toBe('Stack with id web does not exist'));
    expect(screen.queryByText('Loading Stack Details...')).toBeNull();
    expect(screen.queryByRole('heading', { name: 'Resources' })).toBeNull();
  });

  it('shows "No Stack Selected" for an empty id and asks for nothing', async () => {
    render(StackPage, { id: '', path: '/cloudformation/' });
    await screen.findByText('No Stack Selected');
    await tick();
    expect(cfn.commandCalls(DescribeStacksCommand)).toHaveLength(0);
    expect(cfn.commandCalls(ListStackResourcesCommand)).toHaveLength(0);
  });

  it('loads once per id, also when another service\'s client arrives meanwhile, and again for another id', async () => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [web] });
    cfn.on(ListStackResourcesCommand).resolves({ StackResourceSummaries: resources });
    const view = await open('web');
    await aws.client('sqs');
    await tick();
    expect(cfn.commandCalls(DescribeStacksCommand)).toHaveLength(1);
    await view.rerender({ id: 'api', path: '/cloudformation/api' });
    await waitFor(() => expect(cfn.commandCalls(DescribeStacksCommand)).toHaveLength(2));
    expect(cfn.commandCalls(DescribeStacksCommand)[1].args[0].input).toEqual({ StackName: 'api' });
  });

  it('pages through every resource of a large stack, not only the first 100', async () => {
    const many: StackResourceSummary[] = Array.from({ length: 250 }, (_, i) => ({ LogicalResourceId: `Queue${i}`, ResourceType: 'AWS::SQS::Queue', ResourceStatus: 'CREATE_COMPLETE', LastUpdatedTimestamp: updated }));
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [web] });
    cfn.on(ListStackResourcesCommand, { NextToken: undefined }).resolves({ StackResourceSummaries: many.slice(0, 100), NextToken: 'p2' });
    cfn.on(ListStackResourcesCommand, { NextToken: 'p2' }).resolves({ StackResourceSummaries: many.slice(100, 200), NextToken: 'p3' });
    cfn.on(ListStackResourcesCommand, { NextToken: 'p3' }).resolves({ StackResourceSummaries: many.slice(200) });
    await open('web');
    await waitFor(() => expect(screen.getByTestId('table-footer').textContent).toContain('Displaying 250 items'));
    expect(cfn.commandCalls(ListStackResourcesCommand).map((c) => c.args[0].input.NextToken)).toEqual([undefined, 'p2', 'p3']);
    expect(screen.queryByTestId('resources-cut')).toBeNull();
  });

  it('says the list is cut when the service keeps answering a token it gave before', async () => {
    cfn.on(DescribeStacksCommand).resolves({ Stacks: [web] });
    cfn.on(ListStackResourcesCommand, { NextToken: undefined }).resolves({ StackResourceSummaries: resources, NextToken: 'again' });
    cfn.on(ListStackResourcesCommand, { NextToken: 'again' }).resolves({ StackResourceSummaries: [], NextToken: 'again' });
    await open('web');
    expect((await screen.findByTestId('resources-cut')).textContent?.trim()).toBe('The stack has more resources than the page asked for: the table shows the first 2.');
    expect(cfn.commandCalls(ListStackResourcesCommand)).toHaveLength(2);
  });
});
