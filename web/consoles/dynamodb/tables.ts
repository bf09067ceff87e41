// DynamoDB tables as the table list and the details page show them, and the
// requests of their actions.
import {
  CreateTableCommand,
  DeleteTableCommand,
  DescribeTableCommand,
  ListTablesCommand,
  UpdateTableCommand,
  type AttributeDefinition,
  type BillingMode,
  type CreateTableCommandInput,
  type DynamoDBClient,
  type KeySchemaElement,
  type ProjectionType,
  type ScalarAttributeType,
  type TableClass,
  type TableDescription,
  type UpdateTableCommandInput
} from '@aws-sdk/client-dynamodb';
import { formatBytes } from '$lib/format/bytes';

/** The table list's page size. */
export const TABLE_PAGE_SIZE = 100;

export const KEY_TYPES: readonly { value: ScalarAttributeType; label: string }[] = [
  { value: 'S', label: 'String' },
  { value: 'N', label: 'Number' },
  { value: 'B', label: 'Binary' }
];

export const CAPACITY_MODES: readonly { value: BillingMode; label: string }[] = [
  { value: 'PAY_PER_REQUEST', label: 'On-demand (PAY_PER_REQUEST)' },
  { value: 'PROVISIONED', label: 'Provisioned (5 RCU / 5 WCU default)' }
];

export const TABLE_CLASSES: readonly { value: TableClass; label: string }[] = [
  { value: 'STANDARD', label: 'Standard' },
  { value: 'STANDARD_INFREQUENT_ACCESS', label: 'Standard-Infrequent Access' }
];

export const PROJECTIONS: readonly { value: ProjectionType; label: string }[] = [
  { value: 'ALL', label: 'ALL (All table attributes)' },
  { value: 'KEYS_ONLY', label: 'KEYS_ONLY (Only index and primary keys)' }
];

export interface TableRow {
  name: string;
  status: string;
  item_count: number;
  size_bytes: number;
}

export interface TablePage {
  rows: TableRow[];
  /** The last evaluated table name: the token of the next page. */
  next: string | undefined;
}

/** The explorer of a table. */
export function tableExploreHref(name: string): string {
  return `/dynamodb/table/${encodeURIComponent(name)}/explore`;
}

export function statusText(status: unknown): string {
  return status === 'ACTIVE' ? '🟢 ACTIVE' : `⚪ ${String(status)}`;
}

export function countText(count: unknown): string {
  return typeof count === 'number' ? count.toLocaleString() : '0';
}

export function sizeText(bytes: unknown): string {
  return formatBytes(typeof bytes === 'number' ? bytes : 0);
}

/**
 * One page of tables: ListTables, then one DescribeTable per listed name, one
 * after another. A table that cannot be described is listed as "ERROR".
 */
export async function listTables(client: DynamoDBClient, token: string | undefined): Promise<TablePage> {
  const answer = await client.send(new ListTablesCommand({ Limit: TABLE_PAGE_SIZE, ExclusiveStartTableName: token }));
  const rows: TableRow[] = [];
  for (const name of answer.TableNames ?? []) {
    try {
      const { Table: t } = await client.send(new DescribeTableCommand({ TableName: name }));
      rows.push({
        name: t?.TableName ?? name,
        status: t?.TableStatus ?? 'UNKNOWN',
        item_count: t?.ItemCount ?? 0,
        size_bytes: t?.TableSizeBytes ?? 0
      });
    } catch {
      rows.push({ name, status: 'ERROR', item_count: 0, size_bytes: 0 });
    }
  }
  return { rows, next: answer.LastEvaluatedTableName };
}

/** A key's name and type, as the create forms hold it. */
export interface KeyForm {
  partitionName: string;
  partitionType: ScalarAttributeType;
  addSortKey: boolean;
  sortName: string;
  sortType: ScalarAttributeType;
}

export interface CreateTableForm extends KeyForm {
  tableName: string;
  billingMode: BillingMode;
  tableClass: TableClass;
  deletionProtection: boolean;
}

export interface IndexForm extends KeyForm {
  indexName: string;
  projection: ProjectionType;
}

const keyDefaults = (): KeyForm => ({ partitionName: '', partitionType: 'S', addSortKey: false, sortName: '', sortType: 'S' });

export function newTableForm(): CreateTableForm {
  return { tableName: '', ...keyDefaults(), billingMode: 'PAY_PER_REQUEST', tableClass: 'STANDARD', deletionProtection: false };
}

export function newIndexForm(): IndexForm {
  return { indexName: '', ...keyDefaults(), projection: 'ALL' };
}

/** The key attributes of a form: the partition key, and the sort key when it is on and named. */
function keyAttributes(form: KeyForm): { definitions: AttributeDefinition[]; schema: KeySchemaElement[] } {
  const definitions: AttributeDefinition[] = [{ AttributeName: form.partitionName, AttributeType: form.partitionType }];
  const schema: KeySchemaElement[] = [{ AttributeName: form.partitionName, KeyType: 'HASH' }];
  if (form.addSortKey && form.sortName !== '') {
    definitions.push({ AttributeName: form.sortName, AttributeType: form.sortType });
    schema.push({ AttributeName: form.sortName, KeyType: 'RANGE' });
  }
  return { definitions, schema };
}

const DEFAULT_THROUGHPUT = { ReadCapacityUnits: 5, WriteCapacityUnits: 5 };

export function createTableInput(form: CreateTableForm): CreateTableCommandInput {
  const { definitions, schema } = keyAttributes(form);
  const input: CreateTableCommandInput = {
    TableName: form.tableName,
    AttributeDefinitions: definitions,
    KeySchema: schema,
    BillingMode: form.billingMode,
    DeletionProtectionEnabled: form.deletionProtection,
    TableClass: form.tableClass
  };
  if (form.billingMode === 'PROVISIONED') input.ProvisionedThroughput = { ...DEFAULT_THROUGHPUT };
  return input;
}

export async function createTable(client: DynamoDBClient, form: CreateTableForm): Promise<void> {
  await client.send(new CreateTableCommand(createTableInput(form)));
}

export async function deleteTable(client: DynamoDBClient, name: string): Promise<void> {
  await client.send(new DeleteTableCommand({ TableName: name }));
}

export async function describeTable(client: DynamoDBClient, name: string): Promise<TableDescription | undefined> {
  return (await client.send(new DescribeTableCommand({ TableName: name }))).Table;
}

export async function updateTable(client: DynamoDBClient, input: UpdateTableCommandInput): Promise<void> {
  await client.send(new UpdateTableCommand(input));
}

/** The billing mode of a description; a table without a summary is provisioned. */
export function billingModeOf(table: TableDescription | undefined): BillingMode {
  return table?.BillingModeSummary?.BillingMode ?? 'PROVISIONED';
}

export function tableClassOf(table: TableDescription | undefined): TableClass {
  return table?.TableClassSummary?.TableClass ?? 'STANDARD';
}

/**
 * UpdateTable creating a global secondary index. Key attributes the table
 * already defines keep their definition; only new names are added.
 */
export function createIndexInput(table: TableDescription | undefined, tableName: string, form: IndexForm): UpdateTableCommandInput {
  const { definitions, schema } = keyAttributes(form);
  const current = table?.AttributeDefinitions ?? [];
  const known = new Set(current.map((d) => d.AttributeName));
  const added = definitions.filter((d) => {
    if (known.has(d.AttributeName)) return false;
    known.add(d.AttributeName);
    return true;
  });
  const provisioned = billingModeOf(table) === 'PROVISIONED';
  return {
    TableName: tableName,
    AttributeDefinitions: [...current, ...added],
    GlobalSecondaryIndexUpdates: [
      {
        Create: {
          IndexName: form.indexName,
          KeySchema: schema,
          Projection: { ProjectionType: form.projection },
          ...(provisioned ? { ProvisionedThroughput: { ...DEFAULT_THROUGHPUT } } : {})
        }
      }
    ]
  };
}

/** The attribute of a key schema with the given role. */
export function keyAttribute(schema: readonly KeySchemaElement[] | undefined, role: 'HASH' | 'RANGE'): string | undefined {
  return schema?.find((k) => k.KeyType === role)?.AttributeName;
}
