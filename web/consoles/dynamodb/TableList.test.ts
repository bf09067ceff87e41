import {
  CreateTableCommand,
  DeleteTableCommand,
  DescribeTableCommand,
  DynamoDBClient,
  ListTablesCommand
} from '@aws-sdk/client-dynamodb';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import TableList from './TableList.svelte';

const ddb = mockClient(DynamoDBClient);
const denied = () => Object.assign(new Error('User is not authorized'), { name: 'AccessDeniedException' });

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const listInputs = () => ddb.commandCalls(ListTablesCommand).map((c) => c.args[0].input);

async function shown() {
  render(TableList, { path: '/dynamodb' });
  await waitFor(() => expect(ddb.commandCalls(ListTablesCommand)).toHaveLength(1));
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
}

beforeAll(() => loadClientsForTests('dynamodb'), 60000);

beforeEach(() => {
  ddb.reset();
  ddb.on(ListTablesCommand).resolves({ TableNames: ['orders', 'secret', 'new one'] });
  ddb.on(DescribeTableCommand, { TableName: 'orders' }).resolves({
    Table: { TableName: 'orders', TableStatus: 'ACTIVE', ItemCount: 1234567, TableSizeBytes: 1536 }
  });
  ddb.on(DescribeTableCommand, { TableName: 'secret' }).rejects(denied());
  ddb.on(DescribeTableCommand, { TableName: 'new one' }).resolves({ Table: { TableName: 'new one', TableStatus: 'CREATING' } });
  signInForTests();
});

// A busy machine runs the whole suite at once; the page's first render is slow there.
describe('the table list', { timeout: 20000 }, () => {
  it('lists a page of 100 tables, describing each in turn; an undescribable table is listed as ERROR', async () => {
    breadcrumbStore.setResource('old', undefined, '/');
    await shown();
    expect(listInputs()).toEqual([{ Limit: 100, ExclusiveStartTableName: undefined }]);
    expect(ddb.commandCalls(DescribeTableCommand).map((c) => c.args[0].input.TableName)).toEqual(['orders', 'secret', 'new one']);
    expect(dataRows().map((r) => cells(r).slice(0, 4))).toEqual([
      ['orders', '🟢 ACTIVE', (1234567).toLocaleString(), '1.5 KB'],
      ['secret', '⚪ ERROR', '0', '0 B'],
      ['new one', '⚪ CREATING', '0', '0 B']
    ]);
    expect(alert()).toBeUndefined();
    expect(breadcrumbStore.resources).toEqual([{ name: '', path: '/dynamodb' }]);
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByRole('button', { name: 'new one' }));
    expect(goto).toHaveBeenCalledWith('/dynamodb/table/new%20one/explore');
  });

  it.each([
    ['an empty answer', () => ddb.on(ListTablesCommand).resolves({}), undefined],
    ['a failed answer', () => ddb.on(ListTablesCommand).rejects(denied()), 'AccessDeniedException: User is not authorized']
  ])('shows %s', async (_name, arrange, banner) => {
    arrange();
    await shown();
    expect(screen.getByText('No results found.')).toBeTruthy();
    expect(alert()).toBe(banner);
  });

  it('pages forward and back through the last evaluated table name', async () => {
    ddb.on(ListTablesCommand).resolves({ TableNames: ['orders'], LastEvaluatedTableName: 'orders' });
    ddb.on(ListTablesCommand, { ExclusiveStartTableName: 'orders' }).resolves({ TableNames: ['new one'], LastEvaluatedTableName: 'new one' });
    ddb.on(ListTablesCommand, { ExclusiveStartTableName: 'new one' }).resolves({ TableNames: ['secret'] });
    await shown();
    const next = screen.getByLabelText('Next page');
    const prev = screen.getByLabelText('Previous page');
    expect(prev).toHaveProperty('disabled', true);
    await fireEvent.click(next);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('new one'));
    await fireEvent.click(next);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('secret'));
    expect(next).toHaveProperty('disabled', true);
    await fireEvent.click(prev);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('new one'));
    await fireEvent.click(prev);
    await waitFor(() => expect(cells(dataRows()[0])[0]).toBe('orders'));
    expect(prev).toHaveProperty('disabled', true);
    expect(listInputs().map((i) => i.ExclusiveStartTableName)).toEqual([undefined, 'orders', 'new one', 'orders', undefined]);
  });

  it.each([
    [
      'an on-demand table with a partition key only (the sort key is on but unnamed)',
      { name: 'events', pk: 'id', pkType: 'N', sort: '', mode: '', cls: '', protect: false },
      {
        TableName: 'events',
        AttributeDefinitions: [{ AttributeName: 'id', AttributeType: 'N' }],
        KeySchema: [{ AttributeName: 'id', KeyType: 'HASH' }],
        BillingMode: 'PAY_PER_REQUEST',
        DeletionProtectionEnabled: false,
        TableClass: 'STANDARD'
      }
    ],
    [
      'a provisioned, protected, infrequent-access table with a sort key',
      { name: 'logs', pk: 'pk', pkType: 'S', sort: 'ts', mode: 'PROVISIONED', cls: 'STANDARD_INFREQUENT_ACCESS', protect: true },
      {
        TableName: 'logs',
        AttributeDefinitions: [{ AttributeName: 'pk', AttributeType: 'S' }, { AttributeName: 'ts', AttributeType: 'B' }],
        KeySchema: [{ AttributeName: 'pk', KeyType: 'HASH' }, { AttributeName: 'ts', KeyType: 'RANGE' }],
        BillingMode: 'PROVISIONED',
        DeletionProtectionEnabled: true,
        TableClass: 'STANDARD_INFREQUENT_ACCESS',
        ProvisionedThroughput: { ReadCapacityUnits: 5, WriteCapacityUnits: 5 }
      }
    ]
  ])('creates %s and reloads from the first page', async (_name, f, input) => {
    ddb.on(CreateTableCommand).resolves({});
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Table' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Table' });
    const create = within(dialog).getByRole('button', { name: 'Create' });
    expect(create).toHaveProperty('disabled', true);
    await fireEvent.input(within(dialog).getByPlaceholderText('MyTable'), { target: { value: f.name } });
    expect(create).toHaveProperty('disabled', true);
    await fireEvent.input(within(dialog).getByPlaceholderText('PK Attribute Name'), { target: { value: f.pk } });
    await fireEvent.change(within(dialog).getByLabelText('Partition key type'), { target: { value: f.pkType } });
    await fireEvent.click(within(dialog).getByLabelText('Add Sort Key'));
    await fireEvent.input(within(dialog).getByPlaceholderText('SK Attribute Name'), { target: { value: f.sort } });
    await fireEvent.change(within(dialog).getByLabelText('Sort key type'), { target: { value: 'B' } });
    if (f.mode) await fireEvent.change(within(dialog).getByLabelText('Capacity Mode'), { target: { value: f.mode } });
    if (f.cls) await fireEvent.change(within(dialog).getByLabelText('Table Class'), { target: { value: f.cls } });
    if (f.protect) await fireEvent.click(within(dialog).getByLabelText('Enable Deletion Protection'));
    await fireEvent.click(create);

    await waitFor(() => expect(status()).toBe(`Successfully requested creation of table ${f.name}.`));
    expect(ddb.commandCalls(CreateTableCommand).map((c) => c.args[0].input)).toEqual([input]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(listInputs()).toHaveLength(2));
    await tick();
    expect(status()).toBe(`Successfully requested creation of table ${f.name}.`);
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Table' }));
    expect((screen.getByPlaceholderText('MyTable') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Capacity Mode') as HTMLSelectElement).value).toBe('PAY_PER_REQUEST');
  });

  it('keeps the create dialog open and shows the error as text on a failure', async () => {
    ddb.on(CreateTableCommand).rejects(Object.assign(new Error('Table already exists: orders'), { name: 'ResourceInUseException' }));
    await shown();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Table' }));
    await fireEvent.input(screen.getByPlaceholderText('MyTable'), { target: { value: 'orders' } });
    await fireEvent.input(screen.getByPlaceholderText('PK Attribute Name'), { target: { value: 'id' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(alert()).toBe('ResourceInUseException: Table already exists: orders'));
    expect(screen.getByRole('dialog', { name: 'Create Table' })).toBeTruthy();
    expect(listInputs()).toHaveLength(1);
  });

  it('deletes a table only from the dialog\'s Delete button; Cancel sends nothing and forgets the table', async () => {
    ddb.on(DeleteTableCommand).resolves({});
    await shown();
    const rowOf = (name: string) => dataRows().find((r) => cells(r)[0] === name)!;
    await fireEvent.click(within(rowOf('orders')).getByRole('button', { name: 'Delete' }));
    let dialog = screen.getByRole('dialog', { name: 'Delete Table' });
    expect(dialog.textContent).toContain('Are you sure you want to delete table orders? This action cannot be undone.');
    expect(within(dialog).getByText('orders').tagName).toBe('STRONG');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await tick();
    expect(ddb.commandCalls(DeleteTableCommand)).toHaveLength(0);

    await fireEvent.click(within(rowOf('new one')).getByRole('button', { name: 'Delete' }));
    dialog = screen.getByRole('dialog', { name: 'Delete Table' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Successfully deleted table new one.'));
    expect(ddb.commandCalls(DeleteTableCommand).map((c) => c.args[0].input)).toEqual([{ TableName: 'new one' }]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(listInputs()).toHaveLength(2));
  });

  it('keeps the delete dialog open on a failure', async () => {
    ddb.on(DeleteTableCommand).rejects(Object.assign(new Error('Table is protected'), { name: 'ValidationException' }));
    await shown();
    await fireEvent.click(within(dataRows()[0]).getByRole('button', { name: 'Delete' }));
    await fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(alert()).toBe('ValidationException: Table is protected'));
    expect(screen.getByRole('dialog', { name: 'Delete Table' }).textContent).toContain('orders');
    expect(listInputs()).toHaveLength(1);
  });
});
