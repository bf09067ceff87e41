// The item explorer's requests: filter and key-condition expressions, Scan
// and Query inputs, and the way items travel between the JSON editor and
// DynamoDB through the SDK's value conversion.
import {
  DeleteItemCommand,
  PutItemCommand,
  QueryCommand,
  ScanCommand,
  type AttributeValue,
  type DynamoDBClient,
  type KeySchemaElement,
  type QueryCommandInput,
  type ScanCommandInput,
  type TableDescription
} from '@aws-sdk/client-dynamodb';
import { marshall, NumberValueImpl, unmarshall, type NativeAttributeValue } from '@aws-sdk/util-dynamodb';
import { JsonNumber, parseJsonSource, writeJsonSource, type JsonSource } from '$lib/format/jsonSource';
import { keyAttribute } from '../../../tables';

/** The Scan and Query page size. */
export const ITEM_PAGE_SIZE = 25;

export type AttributeMap = Record<string, AttributeValue>;
export type Item = Record<string, NativeAttributeValue>;

export const CONDITIONS = [
  { label: 'Equal to', expression: (a: string, v: string) => `${a} = ${v}`, needsValue: true },
  { label: 'Not equal to', expression: (a: string, v: string) => `${a} <> ${v}`, needsValue: true },
  { label: 'Less than', expression: (a: string, v: string) => `${a} < ${v}`, needsValue: true },
  { label: 'Less than or equal to', expression: (a: string, v: string) => `${a} <= ${v}`, needsValue: true },
  { label: 'Greater than', expression: (a: string, v: string) => `${a} > ${v}`, needsValue: true },
  { label: 'Greater than or equal to', expression: (a: string, v: string) => `${a} >= ${v}`, needsValue: true },
  { label: 'Begins with', expression: (a: string, v: string) => `begins_with(${a}, ${v})`, needsValue: true },
  { label: 'Contains', expression: (a: string, v: string) => `contains(${a}, ${v})`, needsValue: true },
  { label: 'Exists', expression: (a: string) => `attribute_exists(${a})`, needsValue: false },
  { label: 'Not exists', expression: (a: string) => `attribute_not_exists(${a})`, needsValue: false }
] as const;

export type ConditionLabel = (typeof CONDITIONS)[number]['label'];
export const FILTER_TYPES = ['String', 'Number', 'Boolean', 'Null'] as const;
export type FilterType = (typeof FILTER_TYPES)[number];

export interface FilterCondition {
  id: string;
  attribute: string;
  condition: ConditionLabel;
  type: FilterType;
  value: string;
}

export function newCondition(): FilterCondition {
  return { id: Math.random().toString(36).slice(2), attribute: '', condition: 'Equal to', type: 'String', value: '' };
}

export function needsValue(condition: ConditionLabel): boolean {
  return CONDITIONS.find((c) => c.label === condition)?.needsValue ?? true;
}

/** An expression with its placeholders. */
export interface ExpressionParts {
  expression: string;
  names: Record<string, string>;
  values: AttributeMap;
}

function filterValue(type: FilterType, text: string): AttributeValue {
  switch (type) {
    case 'Number':
      return { N: String(Number(text)) };
    case 'Boolean':
      return { BOOL: text.toLowerCase() === 'true' };
    case 'Null':
      return { NULL: true };
    default:
      return { S: text };
  }
}

/** The filter of the kept conditions: those with a name and, where the condition takes one, a value. */
export function filterExpression(conditions: readonly FilterCondition[]): ExpressionParts {
  const kept = conditions.filter((c) => c.attribute.trim() !== '' && (!needsValue(c.condition) || c.value.trim() !== ''));
  const parts: string[] = [];
  const names: Record<string, string> = {};
  const values: AttributeMap = {};
  kept.forEach((c, n) => {
    const name = `#a${n}`;
    const value = `:v${n}`;
    names[name] = c.attribute;
    const spec = CONDITIONS.find((k) => k.label === c.condition) ?? CONDITIONS[0];
    if (spec.needsValue) values[value] = filterValue(c.type, c.value);
    parts.push(spec.expression(name, value));
  });
  return { expression: parts.join(' AND '), names, values };
}

/** The key schema of the chosen index when the description has it, else the table's. */
export function keySchemaOf(table: TableDescription | undefined, indexName: string): KeySchemaElement[] {
  const index = indexName === '' ? undefined : table?.GlobalSecondaryIndexes?.find((i) => i.IndexName === indexName);
  return index?.KeySchema ?? table?.KeySchema ?? [];
}

export type SortOperator = '=' | 'begins_with';

export interface KeyValues {
  partition: string;
  sortOperator: SortOperator;
  sort: string;
}

function keyValue(table: TableDescription | undefined, attribute: string, text: string): AttributeValue {
  const type = table?.AttributeDefinitions?.find((d) => d.AttributeName === attribute)?.AttributeType;
  return type === 'N' ? { N: text } : { S: text };
}

/** The key condition of a Query over the chosen index (or the table). */
export function keyCondition(table: TableDescription | undefined, indexName: string, keys: KeyValues): ExpressionParts {
  const schema = keySchemaOf(table, indexName);
  const pk = keyAttribute(schema, 'HASH');
  const sk = keyAttribute(schema, 'RANGE');
  const out: ExpressionParts = { expression: '', names: {}, values: {} };
  if (pk && keys.partition !== '') {
    out.names['#pk'] = pk;
    out.expression = '#pk = :pk';
    out.values[':pk'] = keyValue(table, pk, keys.partition);
    if (sk && keys.sort !== '') {
      out.names['#sk'] = sk;
      out.values[':sk'] = keyValue(table, sk, keys.sort);
      out.expression += keys.sortOperator === 'begins_with' ? ' AND begins_with(#sk, :sk)' : ' AND #sk = :sk';
    }
  }
  return out;
}

const orNothing = <T extends object>(map: T): T | undefined => (Object.keys(map).length === 0 ? undefined : map);
const textOrNothing = (text: string) => (text === '' ? undefined : text);

export function scanInput(tableName: string, filter: ExpressionParts, token: AttributeMap | undefined): ScanCommandInput {
  return {
    TableName: tableName,
    Limit: ITEM_PAGE_SIZE,
    ConsistentRead: false,
    FilterExpression: textOrNothing(filter.expression),
    ExpressionAttributeNames: orNothing(filter.names),
    ExpressionAttributeValues: orNothing(filter.values),
    ExclusiveStartKey: token
  };
}

export interface QueryOptions {
  indexName: string;
  descending: boolean;
}

export function queryInput(
  tableName: string,
  key: ExpressionParts,
  filter: ExpressionParts,
  options: QueryOptions,
  token: AttributeMap | undefined
): QueryCommandInput {
  return {
    TableName: tableName,
    KeyConditionExpression: textOrNothing(key.expression),
    FilterExpression: textOrNothing(filter.expression),
    IndexName: textOrNothing(options.indexName),
    ExpressionAttributeNames: orNothing({ ...key.names, ...filter.names }),
    ExpressionAttributeValues: orNothing({ ...key.values, ...filter.values }),
    ExclusiveStartKey: token,
    Limit: ITEM_PAGE_SIZE,
    ConsistentRead: false,
    ScanIndexForward: !options.descending
  };
}

/** One page of items: the page's values, each remembering the attribute values it came from. */
export interface ItemPage {
  items: Item[];
  next: AttributeMap | undefined;
}

// The attribute values each shown item was read from: deletion and saving use
// them for what the page's values cannot hold exactly.
const sources = new WeakMap<Item, AttributeMap>();

/**
 * The conversion's defaults, except that a huge non-integer reads as the
 * nearest double instead of failing, and a number with more digits than a
 * double holds keeps its text, so that it is shown with the digits it has.
 */
function readNumber(text: string): number | bigint | NumberValueImpl {
  const n = Number(text);
  if ((n > Number.MAX_SAFE_INTEGER || n < -Number.MAX_SAFE_INTEGER) && Number.isFinite(n) && /^[+-]?\d+$/.test(text)) return BigInt(text);
  if (Number.isFinite(n) && canonicalNumber(text) !== canonicalNumber(String(n))) return new NumberValueImpl(text);
  return n;
}

export function toItem(raw: AttributeMap): Item {
  const item = unmarshall(raw, { wrapNumbers: readNumber }) as Item;
  sources.set(item, raw);
  return item;
}

async function page(answer: Promise<{ Items?: AttributeMap[]; LastEvaluatedKey?: AttributeMap }>): Promise<ItemPage> {
  const { Items, LastEvaluatedKey } = await answer;
  return { items: (Items ?? []).map(toItem), next: LastEvaluatedKey };
}

export function scan(client: DynamoDBClient, input: ScanCommandInput): Promise<ItemPage> {
  return page(client.send(new ScanCommand(input)));
}

export function query(client: DynamoDBClient, input: QueryCommandInput): Promise<ItemPage> {
  return page(client.send(new QueryCommand(input)));
}

/** The columns: the key attributes first (even when no item has them), then every other name in order of first appearance. */
export function columnNames(items: readonly Item[], schema: readonly KeySchemaElement[]): string[] {
  const names: string[] = [];
  for (const key of [keyAttribute(schema, 'HASH'), keyAttribute(schema, 'RANGE')]) if (key !== undefined) names.push(key);
  for (const item of items) for (const name of Object.keys(item)) if (!names.includes(name)) names.push(name);
  return names;
}

// What the editor and the cells show for values JSON has no form for: sets as
// arrays, binary as base64 text, big integers and long decimals with their digits.
const DIGITS = '\u0000digits:';
const JSON_NUMBER = /^-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?$/;

/** A number's text as a JSON number: as read when it is one, else its digits and exponent. */
function jsonNumberText(text: string): string {
  const t = text.trim();
  return JSON_NUMBER.test(t) ? t : (canonicalNumber(t) ?? t);
}

function shown(value: NativeAttributeValue): unknown {
  if (value instanceof Set) return [...value].map((v) => shown(v as NativeAttributeValue));
  if (value instanceof Uint8Array) return btoa(Array.from(value, (b) => String.fromCharCode(b)).join(''));
  if (typeof value === 'bigint') return DIGITS + value.toString();
  if (value instanceof NumberValueImpl) return DIGITS + jsonNumberText(value.toString());
  if (Array.isArray(value)) return value.map((v) => shown(v as NativeAttributeValue));
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value as Record<string, NativeAttributeValue>).map(([k, v]) => [k, shown(v)]));
  }
  return value;
}

function json(value: unknown, indent?: number): string {
  // Big integers and long decimals are written as bare digits, the way they are stored.
  return JSON.stringify(value, null, indent).replace(/"\\u0000digits:([-+.\deE]+)"/g, '$1');
}

/** The text of a cell: JSON for maps, lists and null, empty for a missing value, else the value as text. */
export function cellText(value: NativeAttributeValue | undefined): string {
  if (value === undefined) return '';
  const v = shown(value);
  if (v !== null && typeof v === 'object') return json(v);
  if (v === null) return 'null';
  return typeof v === 'string' && v.startsWith(DIGITS) ? v.slice(DIGITS.length) : String(v);
}

/** The editor's text of an item. */
export function itemJson(item: Item): string {
  return json(shown(item), 2);
}

/** The editor's text for a new item: the table's key attributes, each empty. */
export function templateJson(table: TableDescription): string {
  const template: Record<string, string> = {};
  for (const role of ['HASH', 'RANGE'] as const) {
    const name = keyAttribute(table.KeySchema, role);
    if (name !== undefined) template[name] = '';
  }
  return JSON.stringify(template, null, 2);
}

/** A number's value as sign, digits without outer zeros, and exponent; undefined for no decimal number. */
function canonicalNumber(text: string): string | undefined {
  const m = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(text.trim());
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return undefined;
  const fraction = m[3] ?? '';
  let digits = (m[2] + fraction).replace(/^0+/, '');
  let exponent = Number(m[4] ?? 0) - fraction.length;
  if (digits === '') return '0';
  while (digits.endsWith('0')) {
    digits = digits.slice(0, -1);
    exponent++;
  }
  return `${m[1] === '-' ? '-' : ''}${digits}e${exponent}`;
}

/** Whether the page's value of a number is that number exactly, within the range JSON numbers are saved in. */
function exactNumber(text: string): boolean {
  const n = Number(text);
  if (!Number.isFinite(n) || Math.abs(n) > Number.MAX_SAFE_INTEGER) return false;
  return canonicalNumber(text) === canonicalNumber(String(n));
}

/** Whether an attribute value survives the editor's JSON unchanged. */
function editable(value: AttributeValue): boolean {
  if (value.SS || value.NS || value.BS || value.B) return false;
  if (value.N !== undefined) return exactNumber(value.N);
  if (value.L) return value.L.every(editable);
  if (value.M) return Object.values(value.M).every(editable);
  return true;
}

type JsonObject = { [name: string]: JsonSource };

/** Whether two values of the editor's text are the same, numbers compared by all their digits. */
function sameSource(a: JsonSource | undefined, b: JsonSource | undefined): boolean {
  if (a === undefined || b === undefined) return a === b;
  const digits = (t: string) => canonicalNumber(t) ?? t;
  return writeJsonSource(a, 0, digits) === writeJsonSource(b, 0, digits);
}

/**
 * A value of the editor's text as the value the conversion sends. A number is
 * sent only when a double holds it exactly: anything else would be saved with
 * other digits than the ones typed, so it is refused.
 */
function nativeOf(value: JsonSource): NativeAttributeValue {
  if (value instanceof JsonNumber) {
    if (exactNumber(value.text)) return Number(value.text);
    const n = Number(value.text);
    throw new Error(
      !Number.isFinite(n) || Math.abs(n) > Number.MAX_SAFE_INTEGER
        ? `Number ${value.text} lies beyond Number.MAX_SAFE_INTEGER and cannot be saved exactly from the editor.`
        : `Number ${value.text} has more digits than the editor can save exactly.`
    );
  }
  if (Array.isArray(value)) return value.map(nativeOf);
  if (value !== null && typeof value === 'object') {
    const out: Record<string, NativeAttributeValue> = {};
    for (const [name, v] of Object.entries(value)) {
      Object.defineProperty(out, name, { value: nativeOf(v), writable: true, enumerable: true, configurable: true });
    }
    return out;
  }
  return value;
}

/**
 * The attribute values PutItem sends for the editor's text. In the edit mode,
 * an attribute the editor cannot show exactly (sets, binary data, numbers a
 * double does not hold) is sent as it was read while its text is unchanged,
 * down to the last digit; a change to it is refused rather than saved with
 * another type or value. A number typed that a double does not hold is refused.
 */
export function itemFromJson(text: string, original?: Item): AttributeMap {
  const parsed = parseJsonSource(text);
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed) || parsed instanceof JsonNumber) {
    throw new Error('The item must be a JSON object.');
  }
  const edited: JsonObject = { ...parsed };
  const kept: AttributeMap = {};
  const raw = original ? sources.get(original) : undefined;
  if (raw && original) {
    const before = parseJsonSource(itemJson(original)) as JsonObject;
    for (const [name, value] of Object.entries(raw)) {
      if (editable(value) || !Object.hasOwn(edited, name)) continue;
      if (!sameSource(edited[name], before[name])) {
        throw new Error(`Attribute "${name}" holds a set, binary data or a number that the editor cannot represent exactly; leave it unchanged or remove it.`);
      }
      kept[name] = value;
      delete edited[name];
    }
  }
  const item = nativeOf(edited) as Record<string, NativeAttributeValue>;
  return { ...marshall(item, { removeUndefinedValues: true, convertEmptyValues: true }), ...kept };
}

export async function putItem(client: DynamoDBClient, tableName: string, item: AttributeMap): Promise<void> {
  await client.send(new PutItemCommand({ TableName: tableName, Item: item }));
}

/** The key of a shown item: the table's own key attributes, as they were read. */
export function itemKey(table: TableDescription, item: Item): AttributeMap {
  const raw = sources.get(item);
  const key: AttributeMap = {};
  for (const role of ['HASH', 'RANGE'] as const) {
    const name = keyAttribute(table.KeySchema, role);
    if (name === undefined || item[name] === undefined) continue;
    key[name] = raw?.[name] ?? marshall({ v: item[name] }).v;
  }
  return key;
}

export async function deleteItem(client: DynamoDBClient, tableName: string, key: AttributeMap): Promise<void> {
  await client.send(new DeleteItemCommand({ TableName: tableName, Key: key }));
}
