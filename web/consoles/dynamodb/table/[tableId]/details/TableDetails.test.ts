import { DescribeTableCommand, DynamoDBClient, UpdateTableCommand, type TableDescription } from '@aws-sdk/client-dynamodb';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import TableDetails from './TableDetails.svelte';

const ddb = mockClient(DynamoDBClient);
const created = new Date('2024-05-06T07:08:09Z');

const provisioned: TableDescription = {
  TableName: 'orders',
  TableStatus: 'ACTIVE',
  CreationDateTime: created,
  ItemCount: 12345,
  TableSizeBytes: 2048,
  TableArn: 'arn:aws:dynamodb:us-east-1:123456789012:table/orders',
  AttributeDefinitions: [
    { AttributeName: 'pk', AttributeType: 'S' },
    { AttributeName: 'sk', AttributeType: 'N' }
  ],
  KeySchema: [{ AttributeName: 'pk', KeyType: 'HASH' }, { AttributeName: 'sk', KeyType: 'RANGE' }],
  ProvisionedThroughput: { ReadCapacityUnits: 7, WriteCapacityUnits: 0 },
  GlobalSecondaryIndexes: [
    { IndexName: 'byStatus', IndexStatus: 'ACTIVE', Projection: { ProjectionType: 'ALL' }, KeySchema: [{ AttributeName: 'status', KeyType: 'HASH' }, { AttributeName: 'sk', KeyType: 'RANGE' }] },
    { IndexName: 'byOwner', IndexStatus: 'CREATING', KeySchema: [{ AttributeName: 'owner', KeyType: 'HASH' }] }
  ]
};

const onDemand: TableDescription = {
  TableName: 'events',
  TableStatus: 'UPDATING',
  BillingModeSummary: { BillingMode: 'PAY_PER_REQUEST' },
  TableClassSummary: { TableClass: 'STANDARD_INFREQUENT_ACCESS' },
  DeletionProtectionEnabled: true,
  ProvisionedThroughput: { ReadCapacityUnits: 0, WriteCapacityUnits: 0 },
  AttributeDefinitions: [{ AttributeName: 'id', AttributeType: 'S' }],
  KeySchema: [{ AttributeName: 'id', KeyType: 'HASH' }]
};

const rowValue = (label: string) => screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent?.replace(/\s+/g, ' ').trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const updates = () => ddb.commandCalls(UpdateTableCommand).map((c) => c.args[0].input);

async function open(table: TableDescription) {
  ddb.on(DescribeTableCommand, { TableName: table.TableName }).resolves({ Table: table });
  render(TableDetails, { tableName: table.TableName!, path: `/dynamodb/table/${table.TableName}/details` });
  await screen.findByText('Table Name', { selector: 'dt' });
}

beforeAll(() => loadClientsForTests('dynamodb'), 60000);

beforeEach(() => {
  ddb.reset();
  ddb.on(UpdateTableCommand).resolves({});
  signInForTests();
});

// A busy machine runs the whole suite at once; the page's first render is slow there.
describe('the table details page', { timeout: 20000 }, () => {
  it('shows a provisioned table without billing summary, its capacity and indexes', async () => {
    await open(provisioned);
    expect(ddb.commandCalls(DescribeTableCommand).map((c) => c.args[0].input)).toEqual([{ TableName: 'orders' }]);
    expect(
      ['Table Name', 'Status', 'Creation Date', 'Item Count', 'Table Size', 'Table ARN', 'Deletion Protection:', 'Table Class:', 'Billing Mode', 'Read Capacity (RCU)', 'Write Capacity (WCU)'].map(rowValue)
    ).toEqual([
      'orders', '🟢 ACTIVE', created.toLocaleString(), (12345).toLocaleString(), '2 KB', provisioned.TableArn,
      'Disabled Toggle', 'STANDARD Toggle', 'PROVISIONED', '7', '0'
    ]);
    const indexRows = within(screen.getByRole('region', { name: 'Global Secondary Indexes' })).getAllByRole('row').slice(1);
    expect(indexRows.map((r) => within(r).getAllByRole('cell').map((c) => c.textContent?.replace(/\s+/g, ' ').trim()))).toEqual([
      ['byStatus', '🟢 ACTIVE', 'ALL', 'PK: status SK: sk', 'Delete'],
      ['byOwner', '⚪ CREATING', '-', 'PK: owner SK: -', 'Delete']
    ]);
    expect(breadcrumbStore.resources).toEqual([
      { name: 'Tables', href: '/dynamodb', path: '/dynamodb' },
      { name: 'orders', path: '/dynamodb/table/orders/details' }
    ]);
  });

  it('shows an on-demand, protected, infrequent-access table in a transitional status', async () => {
    await open(onDemand);
    expect(['Status', 'Creation Date', 'Table ARN', 'Deletion Protection:', 'Table Class:', 'Billing Mode', 'Read Capacity (RCU)'].map(rowValue)).toEqual([
      '⚪ UPDATING', '-', '-', 'Enabled Toggle', 'STANDARD_INFREQUENT_ACCESS Toggle', 'PAY_PER_REQUEST', '-'
    ]);
    expect(screen.getByText('No Global Secondary Indexes found.')).toBeTruthy();
  });

  it('shows the failure of DescribeTable as text', async () => {
    ddb.on(DescribeTableCommand).rejects(Object.assign(new Error('Requested resource not found'), { name: 'ResourceNotFoundException' }));
    render(TableDetails, { tableName: 'gone', path: '/dynamodb/table/gone/details' });
    await waitFor(() => expect(alert()).toBe('ResourceNotFoundException: Requested resource not found'));
  });

  it.each([
    [provisioned, 'Toggle deletion protection', { TableName: 'orders', DeletionProtectionEnabled: true }, 'Successfully enabled deletion protection for orders.'],
    [onDemand, 'Toggle deletion protection', { TableName: 'events', DeletionProtectionEnabled: false }, 'Successfully disabled deletion protection for events.'],
    [provisioned, 'Toggle table class', { TableName: 'orders', TableClass: 'STANDARD_INFREQUENT_ACCESS' }, 'Successfully requested table class update to STANDARD_INFREQUENT_ACCESS for orders.'],
    [onDemand, 'Toggle table class', { TableName: 'events', TableClass: 'STANDARD' }, 'Successfully requested table class update to STANDARD for events.']
  ])('%#: toggles without asking and reloads', async (table, button, input, text) => {
    await open(table);
    await fireEvent.click(screen.getByLabelText(button));
    await waitFor(() => expect(status()).toBe(text));
    expect(updates()).toEqual([input]);
    await waitFor(() => expect(ddb.commandCalls(DescribeTableCommand)).toHaveLength(2));
  });

  it('edits capacity prefilled with the table\'s units (5 for zero) and shows a failure in the open dialog', async () => {
    await open(provisioned);
    await fireEvent.click(screen.getByRole('button', { name: 'Edit Capacity' }));
    const dialog = screen.getByRole('dialog', { name: 'Edit Capacity' });
    expect((within(dialog).getByLabelText('Capacity Mode') as HTMLSelectElement).value).toBe('PROVISIONED');
    expect((within(dialog).getByLabelText('Read Capacity (RCU)') as HTMLInputElement).value).toBe('7');
    expect((within(dialog).getByLabelText('Write Capacity (WCU)') as HTMLInputElement).value).toBe('5');
    await fireEvent.input(within(dialog).getByLabelText('Write Capacity (WCU)'), { target: { value: '12' } });

    ddb.on(UpdateTableCommand).rejectsOnce(Object.assign(new Error('Subscriber limit exceeded'), { name: 'LimitExceededException' }));
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toBe('Subscriber limit exceeded'));
    expect(screen.getByRole('dialog', { name: 'Edit Capacity' })).toBeTruthy();

    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(status()).toBe('Successfully requested capacity update for orders.'));
    expect(alert()).toBeUndefined();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(updates()[1]).toEqual({ TableName: 'orders', BillingMode: 'PROVISIONED', ProvisionedThroughput: { ReadCapacityUnits: 7, WriteCapacityUnits: 12 } });

    await fireEvent.click(screen.getByRole('button', { name: 'Edit Capacity' }));
    await fireEvent.change(screen.getByLabelText('Capacity Mode'), { target: { value: 'PAY_PER_REQUEST' } });
    expect(screen.queryByLabelText('Read Capacity (RCU)')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(updates()).toHaveLength(3));
    expect(updates()[2]).toEqual({ TableName: 'orders', BillingMode: 'PAY_PER_REQUEST' });
  });

  it.each([
    [
      'an index on a provisioned table, reusing the table\'s own sort key definition',
      provisioned,
      { name: 'byKind', pk: 'kind', pkType: 'N', sort: 'sk', projection: 'KEYS_ONLY' },
      {
        TableName: 'orders',
        AttributeDefinitions: [...provisioned.AttributeDefinitions!, { AttributeName: 'kind', AttributeType: 'N' }],
        GlobalSecondaryIndexUpdates: [{
          Create: {
            IndexName: 'byKind',
            KeySchema: [{ AttributeName: 'kind', KeyType: 'HASH' }, { AttributeName: 'sk', KeyType: 'RANGE' }],
            Projection: { ProjectionType: 'KEYS_ONLY' },
            ProvisionedThroughput: { ReadCapacityUnits: 5, WriteCapacityUnits: 5 }
          }
        }]
      }
    ],
    [
      'an index on an on-demand table, without capacity',
      onDemand,
      { name: 'byDay', pk: 'day', pkType: 'S', sort: '', projection: 'ALL' },
      {
        TableName: 'events',
        AttributeDefinitions: [{ AttributeName: 'id', AttributeType: 'S' }, { AttributeName: 'day', AttributeType: 'S' }],
        GlobalSecondaryIndexUpdates: [{ Create: { IndexName: 'byDay', KeySchema: [{ AttributeName: 'day', KeyType: 'HASH' }], Projection: { ProjectionType: 'ALL' } } }]
      }
    ]
  ])('creates %s and keeps the form', async (_name, table, f, input) => {
    await open(table);
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Index' }));
    const dialog = screen.getByRole('dialog', { name: 'Create Global Secondary Index' });
    const create = within(dialog).getByRole('button', { name: 'Create Index' });
    expect(create).toHaveProperty('disabled', true);
    await fireEvent.input(within(dialog).getByPlaceholderText('MyGSI'), { target: { value: f.name } });
    await fireEvent.input(within(dialog).getByPlaceholderText('PK Attribute Name'), { target: { value: f.pk } });
    await fireEvent.change(within(dialog).getByLabelText('Partition key type'), { target: { value: f.pkType } });
    if (f.sort !== '') {
      await fireEvent.click(within(dialog).getByLabelText('Add Sort Key'));
      await fireEvent.input(within(dialog).getByPlaceholderText('SK Attribute Name'), { target: { value: f.sort } });
    }
    await fireEvent.change(within(dialog).getByLabelText('Projection Type'), { target: { value: f.projection } });
    await fireEvent.click(create);
    await waitFor(() => expect(status()).toBe(`Successfully requested creation of index ${f.name}.`));
    expect(updates()).toEqual([input]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Index' }));
    expect((screen.getByPlaceholderText('MyGSI') as HTMLInputElement).value).toBe(f.name);
  });

  it('deletes an index only from its dialog; Cancel sends nothing', async () => {
    await open(provisioned);
    const region = screen.getByRole('region', { name: 'Global Secondary Indexes' });
    await fireEvent.click(within(region).getAllByRole('button', { name: 'Delete' })[1]);
    let dialog = screen.getByRole('dialog', { name: 'Delete Index' });
    expect(dialog.textContent).toContain('Are you sure you want to delete the index byOwner? This action cannot be undone.');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(updates()).toEqual([]);

    await fireEvent.click(within(region).getAllByRole('button', { name: 'Delete' })[0]);
    dialog = screen.getByRole('dialog', { name: 'Delete Index' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Successfully requested deletion of index byStatus.'));
    expect(updates()).toEqual([{ TableName: 'orders', GlobalSecondaryIndexUpdates: [{ Delete: { IndexName: 'byStatus' } }] }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
