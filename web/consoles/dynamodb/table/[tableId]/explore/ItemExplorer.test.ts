import {
  DeleteItemCommand,
  DescribeTableCommand,
  DynamoDBClient,
  PutItemCommand,
  QueryCommand,
  ScanCommand,
  type AttributeValue,
  type TableDescription
} from '@aws-sdk/client-dynamodb';
import { EditorView } from '@codemirror/view';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { flushSync } from 'svelte';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { installInstantAnimations } from '$lib/testing/webAnimations';
import ItemExplorer from './ItemExplorer.svelte';

installInstantAnimations();

const ddb = mockClient(DynamoDBClient);

const table: TableDescription = {
  TableName: 'orders',
  KeySchema: [{ AttributeName: 'pk', KeyType: 'HASH' }, { AttributeName: 'sk', KeyType: 'RANGE' }],
  AttributeDefinitions: [
    { AttributeName: 'pk', AttributeType: 'S' },
    { AttributeName: 'sk', AttributeType: 'N' },
    { AttributeName: 'owner', AttributeType: 'S' }
  ],
  GlobalSecondaryIndexes: [{ IndexName: 'byOwner', KeySchema: [{ AttributeName: 'owner', KeyType: 'HASH' }] }]
};

const first: Record<string, AttributeValue>[] = [
  { pk: { S: 'a' }, sk: { N: '1' }, price: { N: '12' }, tags: { L: [{ S: 'x' }] } },
  { pk: { S: 'b' }, sk: { N: '2' }, owner: { S: 'ann' } }
];

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const headers = () => screen.getAllByRole('columnheader').map((h) => h.textContent?.trim());
const status = () => screen.queryByRole('status')?.textContent?.trim();
const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const tick = () => new Promise((r) => setTimeout(r, 20));
const scans = () => ddb.commandCalls(ScanCommand).map((c) => c.args[0].input);
const run = () => fireEvent.click(screen.getByRole('button', { name: 'Run' }));

function editorView(): EditorView {
  return EditorView.findFromDOM(screen.getByRole('dialog').querySelector('.cm-editor') as HTMLElement)!;
}

function typeIntoEditor(text: string) {
  const view = editorView();
  vi.spyOn(view, 'hasFocus', 'get').mockReturnValue(true);
  view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  flushSync();
}

async function open(describe: () => void = () => ddb.on(DescribeTableCommand).resolves({ Table: table })) {
  describe();
  render(ItemExplorer, { tableName: 'orders', path: '/dynamodb/table/orders/explore' });
  await waitFor(() => expect(ddb.commandCalls(DescribeTableCommand)).toHaveLength(1));
  await tick();
}

async function addFilter(attribute: string, condition: string, type: string, value: string) {
  await fireEvent.click(screen.getByRole('button', { name: 'Add filter' }));
  const line = screen.getAllByTestId('filter').at(-1)!;
  await fireEvent.input(within(line).getByLabelText('Attribute name'), { target: { value: attribute } });
  await fireEvent.change(within(line).getByLabelText('Condition'), { target: { value: condition } });
  await fireEvent.change(within(line).getByLabelText('Type'), { target: { value: type } });
  if (value !== '') await fireEvent.input(within(line).getByLabelText('Value'), { target: { value } });
}

beforeAll(() => loadClientsForTests('dynamodb'), 60000);

beforeEach(() => {
  ddb.reset();
  ddb.on(ScanCommand).resolves({ Items: first });
  signInForTests();
});

// A busy machine runs the whole suite at once; the page's first render is slow there.
describe('the item explorer', { timeout: 20000 }, () => {
  it('describes the table, and scans 25 items with the filters only when Run is pressed', async () => {
    await open();
    expect(ddb.commandCalls(DescribeTableCommand)[0].args[0].input).toEqual({ TableName: 'orders' });
    expect(breadcrumbStore.resources).toEqual([
      { name: 'Tables', href: '/dynamodb', path: '/dynamodb' },
      { name: 'orders', path: '/dynamodb/table/orders/explore' }
    ]);
    expect([...(screen.getByLabelText('Select a table or index') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual([
      'Table - orders', 'Index - byOwner'
    ]);
    expect(scans()).toEqual([]);

    await addFilter('price', 'Greater than', 'Number', '10');
    await addFilter('tags', 'Exists', 'String', '');
    expect(within(screen.getAllByTestId('filter')[1]).getByLabelText('Value')).toHaveProperty('disabled', true);
    await addFilter('', 'Equal to', 'String', 'dropped');
    await run();
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    expect(scans()).toEqual([
      {
        TableName: 'orders',
        Limit: 25,
        ConsistentRead: false,
        FilterExpression: '#a0 > :v0 AND attribute_exists(#a1)',
        ExpressionAttributeNames: { '#a0': 'price', '#a1': 'tags' },
        ExpressionAttributeValues: { ':v0': { N: '10' } }
      }
    ]);
    expect(headers()).toEqual(['pk', 'sk', 'price', 'tags', 'owner', 'Actions']);
    expect(dataRows().map((r) => cells(r).slice(0, 5))).toEqual([
      ['a', '1', '12', '["x"]', ''],
      ['b', '2', '', '', 'ann']
    ]);
    await waitFor(() => expect(screen.queryByTestId('builder')).toBeNull());

    await fireEvent.click(screen.getByText('Scan or query items'));
    await fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    expect(screen.queryAllByTestId('filter')).toHaveLength(0);
    expect(dataRows()).toHaveLength(2);
  });

  it('shows an empty page with its next key, and pages forward and back', async () => {
    const key1 = { pk: { S: 'b' }, sk: { N: '2' } };
    ddb.on(ScanCommand).resolvesOnce({ Items: first, LastEvaluatedKey: key1 }).resolvesOnce({ Items: [], LastEvaluatedKey: { pk: { S: 'z' }, sk: { N: '9' } } }).resolves({ Items: first, LastEvaluatedKey: key1 });
    await open();
    await run();
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    const prev = screen.getByLabelText('Previous page');
    expect(prev).toHaveProperty('disabled', true);
    await fireEvent.click(screen.getByLabelText('Next page'));
    await waitFor(() => expect(status()).toBe('Scan completed. No results found.'));
    expect(screen.getByLabelText('Next page')).toHaveProperty('disabled', false);
    await fireEvent.click(prev);
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    expect(prev).toHaveProperty('disabled', true);
    expect(status()).toBeUndefined();
    expect(scans().map((s) => s.ExclusiveStartKey)).toEqual([undefined, key1, undefined]);
  });

  it('shows a failed scan as text', async () => {
    ddb.on(ScanCommand).rejects(Object.assign(new Error('Invalid FilterExpression'), { name: 'ValidationException' }));
    await open();
    await run();
    await waitFor(() => expect(alert()).toBe('ValidationException: Invalid FilterExpression'));
  });

  it('queries the table by its typed keys, and an index by its own partition key', async () => {
    ddb.on(QueryCommand).resolves({ Items: [] });
    await open();
    await fireEvent.click(screen.getByLabelText('Query'));
    expect(screen.getByTestId('partition-key').textContent).toBe('pk');
    expect(screen.getByTestId('sort-key').textContent).toBe('sk');
    expect(screen.getByRole('button', { name: 'Run' })).toHaveProperty('disabled', true);
    await fireEvent.input(screen.getByLabelText('Value'), { target: { value: 'a' } });
    await fireEvent.change(screen.getByLabelText('Sort key condition'), { target: { value: 'begins_with' } });
    await fireEvent.input(screen.getByLabelText('Sort key value'), { target: { value: '1' } });
    await fireEvent.click(screen.getByLabelText('Sort descending'));
    await addFilter('state', 'Equal to', 'Boolean', 'TRUE');
    await run();
    await waitFor(() => expect(status()).toBe('Query completed. No results found.'));

    await fireEvent.change(screen.getByLabelText('Select a table or index'), { target: { value: 'byOwner' } });
    expect(screen.getByTestId('partition-key').textContent).toBe('owner');
    expect(screen.queryByTestId('sort-key')).toBeNull();
    await run();
    await waitFor(() => expect(ddb.commandCalls(QueryCommand)).toHaveLength(2));
    expect(ddb.commandCalls(QueryCommand).map((c) => c.args[0].input)).toEqual([
      {
        TableName: 'orders',
        KeyConditionExpression: '#pk = :pk AND begins_with(#sk, :sk)',
        FilterExpression: '#a0 = :v0',
        ExpressionAttributeNames: { '#pk': 'pk', '#sk': 'sk', '#a0': 'state' },
        ExpressionAttributeValues: { ':pk': { S: 'a' }, ':sk': { N: '1' }, ':v0': { BOOL: true } },
        Limit: 25,
        ConsistentRead: false,
        ScanIndexForward: false
      },
      {
        TableName: 'orders',
        KeyConditionExpression: '#pk = :pk',
        FilterExpression: '#a0 = :v0',
        IndexName: 'byOwner',
        ExpressionAttributeNames: { '#pk': 'owner', '#a0': 'state' },
        ExpressionAttributeValues: { ':pk': { S: 'a' }, ':v0': { BOOL: true } },
        Limit: 25,
        ConsistentRead: false,
        ScanIndexForward: false
      }
    ]);
  });

  it('edits a row as JSON, saves it with PutItem and runs again, keeping the message', async () => {
    ddb.on(PutItemCommand).resolves({});
    await open();
    await run();
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    await fireEvent.click(dataRows()[0]);
    const dialog = screen.getByRole('dialog', { name: 'Edit Item' });
    expect(within(dialog).getByText('Edit item JSON. Types are auto-inferred.')).toBeTruthy();
    expect(JSON.parse(editorView().state.doc.toString())).toEqual({ pk: 'a', sk: 1, price: 12, tags: ['x'] });
    expect(editorView().state.doc.toString()).toContain('\n  "pk": "a"');
    typeIntoEditor('{"pk": "a", "sk": 1, "price": 13.5, "note": "", "gone": null}');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(status()).toBe('Successfully saved item.'));
    expect(ddb.commandCalls(PutItemCommand).map((c) => c.args[0].input)).toEqual([
      { TableName: 'orders', Item: { pk: { S: 'a' }, sk: { N: '1' }, price: { N: '13.5' }, note: { NULL: true }, gone: { NULL: true } } }
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(scans()).toHaveLength(2));
    await tick();
    expect(status()).toBe('Successfully saved item.');
  });

  it('refuses to save a number whose digits beyond a double\'s were edited, instead of writing the old value back', async () => {
    ddb.on(PutItemCommand).resolves({});
    ddb.on(ScanCommand).resolves({ Items: [{ pk: { S: 'a' }, sk: { N: '1' }, id: { N: '123456789012345678901' } }] });
    await open();
    await run();
    await waitFor(() => expect(dataRows()).toHaveLength(1));
    expect(cells(dataRows()[0])).toContain('123456789012345678901');
    await fireEvent.click(dataRows()[0]);
    const shown = editorView().state.doc.toString();
    expect(shown).toContain('"id": 123456789012345678901');
    typeIntoEditor(shown.replace('123456789012345678901', '123456789012345678902'));
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toMatch(/^Error: Attribute "id" holds .* cannot represent exactly/));
    expect(ddb.commandCalls(PutItemCommand)).toHaveLength(0);
    expect(status()).not.toBe('Successfully saved item.');
    expect(screen.getByRole('dialog', { name: 'Edit Item' })).toBeTruthy();
  });

  it('keeps the editor open on unparsable JSON and on a failed PutItem', async () => {
    ddb.on(PutItemCommand).rejects(Object.assign(new Error('Type mismatch for key pk'), { name: 'ValidationException' }));
    await open();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Item' }));
    expect(screen.getByRole('dialog', { name: 'Create Item' })).toBeTruthy();
    expect(editorView().state.doc.toString()).toBe('{\n  "pk": "",\n  "sk": ""\n}');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toBe('ValidationException: Type mismatch for key pk'));
    expect(ddb.commandCalls(PutItemCommand)[0].args[0].input.Item).toEqual({ pk: { NULL: true }, sk: { NULL: true } });

    typeIntoEditor('{"pk": ');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(alert()).toMatch(/^SyntaxError: /));
    expect(ddb.commandCalls(PutItemCommand)).toHaveLength(1);
    expect(screen.getByRole('dialog', { name: 'Create Item' })).toBeTruthy();
  });

  it('without a description offers no index, names the key "pk" and creates nothing', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    await open(() => ddb.on(DescribeTableCommand).rejects(new Error('denied')));
    expect(logged).toHaveBeenCalled();
    expect([...(screen.getByLabelText('Select a table or index') as HTMLSelectElement).options]).toHaveLength(1);
    await fireEvent.click(screen.getByLabelText('Query'));
    expect(screen.getByTestId('partition-key').textContent).toBe('pk');
    expect(screen.queryByTestId('sort-key')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: '+ Create Item' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(alert()).toBeUndefined();
  });

  it('deletes a row by the table\'s key only from its dialog; Cancel sends nothing', async () => {
    ddb.on(DeleteItemCommand).resolves({});
    await open();
    await run();
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    const dialog = screen.getByRole('dialog', { name: 'Delete Item' });
    expect(dialog.textContent).toContain('Delete this item? This cannot be undone.');
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await tick();
    expect(ddb.commandCalls(DeleteItemCommand)).toHaveLength(0);

    await fireEvent.click(within(dataRows()[1]).getByRole('button', { name: 'Delete' }));
    await fireEvent.click(within(screen.getByRole('dialog', { name: 'Delete Item' })).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(status()).toBe('Successfully deleted item.'));
    expect(ddb.commandCalls(DeleteItemCommand).map((c) => c.args[0].input)).toEqual([{ TableName: 'orders', Key: { pk: { S: 'b' }, sk: { N: '2' } } }]);
    await waitFor(() => expect(scans()).toHaveLength(2));
  });
});
