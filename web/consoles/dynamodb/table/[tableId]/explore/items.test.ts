import type { TableDescription } from '@aws-sdk/client-dynamodb';
import { describe, expect, it } from 'vitest';
import { parseJsonSource, writeJsonSource, type JsonSource } from '$lib/format/jsonSource';
import {
  cellText,
  columnNames,
  filterExpression,
  itemFromJson,
  itemJson,
  itemKey,
  keyCondition,
  toItem,
  type FilterCondition
} from './items';

const cond = (attribute: string, condition: FilterCondition['condition'], type: FilterCondition['type'], value: string): FilterCondition => ({
  id: attribute + condition,
  attribute,
  condition,
  type,
  value
});

const table: TableDescription = {
  TableName: 'orders',
  KeySchema: [{ AttributeName: 'pk', KeyType: 'HASH' }, { AttributeName: 'sk', KeyType: 'RANGE' }],
  AttributeDefinitions: [
    { AttributeName: 'pk', AttributeType: 'S' },
    { AttributeName: 'sk', AttributeType: 'N' },
    { AttributeName: 'owner', AttributeType: 'N' }
  ],
  GlobalSecondaryIndexes: [{ IndexName: 'byOwner', KeySchema: [{ AttributeName: 'owner', KeyType: 'HASH' }] }]
};

describe('the filter expression', () => {
  it('numbers the kept conditions and drops those without a name or a needed value', () => {
    expect(
      filterExpression([
        cond('', 'Equal to', 'String', 'x'),
        cond('price', 'Greater than', 'Number', '010'),
        cond('note', 'Contains', 'String', '  '),
        cond('tags', 'Exists', 'String', ''),
        cond(' name ', 'Begins with', 'String', ' Jo')
      ])
    ).toEqual({
      expression: '#a0 > :v0 AND attribute_exists(#a1) AND begins_with(#a2, :v2)',
      names: { '#a0': 'price', '#a1': 'tags', '#a2': ' name ' },
      values: { ':v0': { N: '10' }, ':v2': { S: ' Jo' } }
    });
  });

  it.each([
    ['Equal to', 'String', 'a', '#a0 = :v0', { S: 'a' }],
    ['Not equal to', 'Boolean', 'TRUE', '#a0 <> :v0', { BOOL: true }],
    ['Less than', 'Boolean', 'yes', '#a0 < :v0', { BOOL: false }],
    ['Less than or equal to', 'Number', 'abc', '#a0 <= :v0', { N: 'NaN' }],
    ['Greater than or equal to', 'Number', '1.50', '#a0 >= :v0', { N: '1.5' }],
    ['Contains', 'Null', 'anything', 'contains(#a0, :v0)', { NULL: true }],
    ['Not exists', 'String', 'ignored', 'attribute_not_exists(#a0)', undefined]
  ] as const)('%s with type %s and value %s', (condition, type, value, expression, attr) => {
    const parts = filterExpression([cond('x', condition, type, value)]);
    expect(parts.expression).toBe(expression);
    expect(parts.values).toEqual(attr ? { ':v0': attr } : {});
  });
});

describe('the key condition', () => {
  it.each([
    ['the table, partition only', '', { partition: 'a', sortOperator: '=', sort: '' }, '#pk = :pk', { '#pk': 'pk' }, { ':pk': { S: 'a' } }],
    ['the table, numeric sort key', '', { partition: 'a', sortOperator: '=', sort: '5' }, '#pk = :pk AND #sk = :sk', { '#pk': 'pk', '#sk': 'sk' }, { ':pk': { S: 'a' }, ':sk': { N: '5' } }],
    ['the table, begins with', '', { partition: 'a', sortOperator: 'begins_with', sort: '1' }, '#pk = :pk AND begins_with(#sk, :sk)', { '#pk': 'pk', '#sk': 'sk' }, { ':pk': { S: 'a' }, ':sk': { N: '1' } }],
    ['an index with a numeric key and no sort key', 'byOwner', { partition: '42', sortOperator: '=', sort: 'ignored' }, '#pk = :pk', { '#pk': 'owner' }, { ':pk': { N: '42' } }],
    ['no partition value', '', { partition: '', sortOperator: '=', sort: '1' }, '', {}, {}]
  ] as const)('on %s', (_name, index, keys, expression, names, values) => {
    expect(keyCondition(table, index, keys)).toEqual({ expression, names, values });
  });

  it('is empty without a description', () => {
    expect(keyCondition(undefined, '', { partition: 'a', sortOperator: '=', sort: '' })).toEqual({ expression: '', names: {}, values: {} });
  });
});

describe('items between DynamoDB and the editor', () => {
  const raw = {
    pk: { S: 'a' },
    sk: { N: '1' },
    tags: { SS: ['x', 'y'] },
    big: { N: '123456789012345678901' },
    exact: { N: '0.10' },
    meta: { M: { on: { BOOL: true }, none: { NULL: true }, list: { L: [{ N: '2' }] } } }
  };

  it('leads the columns with the key attributes and shows maps, lists, null and sets as JSON', () => {
    const item = toItem(raw);
    expect(columnNames([{ a: 1 }, item], table.KeySchema!)).toEqual(['pk', 'sk', 'a', 'tags', 'big', 'exact', 'meta']);
    expect([item.pk, item.tags, item.big, item.meta, undefined].map((v) => cellText(v))).toEqual([
      'a', '["x","y"]', '123456789012345678901', '{"on":true,"none":null,"list":[2]}', ''
    ]);
  });

  it('sends the values the editor cannot hold as they were read while their text is unchanged', () => {
    const item = toItem(raw);
    const text = itemJson(item);
    expect(JSON.parse(text).big).toBe(123456789012345678901);
    expect(itemFromJson(text.replace('"a"', '"b"'), item)).toEqual({ ...raw, pk: { S: 'b' }, exact: { N: '0.1' } });
  });

  it('reads a number beyond the integer range that is no integer, and sends it back as read', () => {
    const item = toItem({ pk: { S: 'a' }, huge: { N: '1.5E40' } });
    expect(cellText(item.huge)).toBe('1.5e+40');
    expect(itemFromJson(itemJson(item), item)).toEqual({ pk: { S: 'a' }, huge: { N: '1.5E40' } });
  });

  it.each([
    ['a changed set', (t: string) => t.replace('"y"', '"z"'), 'tags'],
    ['a changed big number', (t: string) => t.replace('123456789012345678901', '1'), 'big'],
    ['a big number changed only in the digits a double drops', (t: string) => t.replace('123456789012345678901', '123456789012345678902'), 'big'],
    ['a long decimal changed only in its last digit', (t: string) => t.replace('0.12345678901234567891', '0.12345678901234567892'), 'ratio']
  ])('refuses %s rather than saving it with another type or value', (_name, edit, attribute) => {
    const item = toItem({ ...raw, ratio: { N: '0.12345678901234567891' } });
    const text = itemJson(item);
    expect(text).toContain('"ratio": 0.12345678901234567891');
    expect(cellText(item.ratio)).toBe('0.12345678901234567891');
    expect(() => itemFromJson(edit(text), item)).toThrow(`Attribute "${attribute}"`);
  });

  it.each(['{"pk": "a", "ratio": 0.12345678901234567891}', '{"pk": "a", "m": {"n": [1234567.123456789012345]}}'])(
    'refuses a typed number with more digits than are saved: %s',
    (text) => {
      expect(() => itemFromJson(text)).toThrow(/^Number [\d.]+ has more digits than the editor can save exactly\.$/);
    }
  );

  it('drops a removed attribute, turns empty texts into NULL and fails on unsafe numbers and non-objects', () => {
    const item = toItem(raw);
    // Edited with every digit kept: a JSON.parse round trip would change the big number.
    const edited = parseJsonSource(itemJson(item)) as Record<string, JsonSource>;
    delete edited.tags;
    expect(itemFromJson(writeJsonSource(edited, 2), item).tags).toBeUndefined();
    expect(itemFromJson('{"pk": "", "sk": ""}')).toEqual({ pk: { NULL: true }, sk: { NULL: true } });
    expect(() => itemFromJson('{"n": 9007199254740993}')).toThrow(/MAX_SAFE_INTEGER/);
    expect(() => itemFromJson('[1]')).toThrow('The item must be a JSON object.');
    expect(() => itemFromJson('{"a": ')).toThrow(SyntaxError);
    expect(itemFromJson('{"pk": "a", "n": 0.10, "e": 2E3, "l": [1.5]}')).toEqual({ pk: { S: 'a' }, n: { N: '0.1' }, e: { N: '2000' }, l: { L: [{ N: '1.5' }] } });
  });

  it('deletes by the table\'s own key, as read', () => {
    const item = toItem({ pk: { S: 'a' }, sk: { N: '1.000000000000000000001' }, owner: { N: '3' } });
    expect(itemKey(table, item)).toEqual({ pk: { S: 'a' }, sk: { N: '1.000000000000000000001' } });
    expect(itemKey(table, { pk: 'plain' })).toEqual({ pk: { S: 'plain' } });
  });
});
