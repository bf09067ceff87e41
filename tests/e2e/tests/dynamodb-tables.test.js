// The DynamoDB console against dynalite: list a seeded table, create and delete
// a table in the page, look at a table's details, scan and query its items,
// save one through the JSON editor and delete another, with the page's own
// dialogs and the messages on screen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { DescribeTableCommand, DynamoDBClient, ListTablesCommand, ScanCommand } from '@aws-sdk/client-dynamodb';
import { By } from 'selenium-webdriver';
import { launchProgram } from '../harness/program.js';
import { awsClient } from '../harness/sdk.js';
import { seedTable, uniqueName } from '../harness/seed.js';
import { fakeAdmin } from '../harness/stack.js';
import { banners, clickWhenThere, DEFAULT_PROFILE, openService, openTab, path, row, signIn, tableRows, waitForMessage, waitForText } from './console-pages.js';

const SEEDED = uniqueName('e2e-ddb-orders');
const CREATED = uniqueName('e2e-ddb-new');
const ITEMS = [
  { pk: { S: 'alpha' }, sk: { N: '1' }, price: { N: '12.5' }, tags: { SS: ['a', 'b'] } },
  { pk: { S: 'alpha' }, sk: { N: '2' }, price: { N: '7' } },
  { pk: { S: 'beta' }, sk: { N: '1' }, note: { S: 'only one' } },
];

const ddb = () => awsClient(DynamoDBClient);
const listed = async (app, name) => (await tableRows(app)).some((r) => r[0] === name);
const button = (text) => By.xpath(`.//button[normalize-space()="${text}"]`);
const dialogButton = (title, text) => By.xpath(`//div[@role="dialog"][@aria-label="${title}"]//button[normalize-space()="${text}"]`);
const noDialog = async (app) => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0;

async function runScan(app) {
  // The builder slides open: a click while it moves can land beside the button.
  await app.waitFor(() => app.driver.executeScript(`
    const builder = document.querySelector('[data-testid="builder"]');
    return !!builder && builder.getAnimations().length === 0;`), { what: 'the builder panel at rest' });
  await clickWhenThere(app, By.xpath('//main//button[normalize-space()="Run"]'));
}

describe('DynamoDB tables and items', () => {
  let app;
  before(async () => {
    await fakeAdmin.reset();
    await seedTable(SEEDED, { hash: ['pk', 'S'], range: ['sk', 'N'] }, ITEMS);
    app = await launchProgram({ name: 'dynamodb-tables', aws: DEFAULT_PROFILE });
    await signIn(app);
  });
  after(async () => { await app?.stop(); });

  it('lists the seeded table with its status', async () => {
    await openService(app, 'DynamoDB');
    await app.waitFor(async () => (await path(app)) === '/dynamodb', { what: 'the table list' });
    await app.waitFor(() => listed(app, SEEDED), { what: 'the seeded table in the list' });
    const seeded = (await tableRows(app)).find((r) => r[0] === SEEDED);
    assert.equal(seeded[1], '🟢 ACTIVE');
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('dynamodb-tables');
  });

  it('creates a table in the page and deletes it again from its dialog', async () => {
    await clickWhenThere(app, By.xpath('//main//button[normalize-space()="+ Create Table"]'));
    const dialog = await app.driver.findElement(By.css('[role="dialog"][aria-label="Create Table"]'));
    await dialog.findElement(By.css('input[placeholder="MyTable"]')).sendKeys(CREATED);
    await dialog.findElement(By.css('input[placeholder="PK Attribute Name"]')).sendKeys('id');
    await app.screenshot('dynamodb-create-table-dialog');
    await dialog.findElement(button('Create')).click();
    await waitForMessage(app, `Successfully requested creation of table ${CREATED}.`);
    await app.waitFor(() => listed(app, CREATED), { what: 'the new table in the list' });
    const { Table } = await ddb().send(new DescribeTableCommand({ TableName: CREATED }));
    assert.deepEqual(Table.KeySchema, [{ AttributeName: 'id', KeyType: 'HASH' }]);

    await (await (await row(app, CREATED)).findElement(button('Delete'))).click();
    await waitForText(app, `Are you sure you want to delete table ${CREATED}? This action cannot be undone.`);
    await app.driver.findElement(dialogButton('Delete Table', 'Cancel')).click();
    await app.waitFor(() => noDialog(app), { what: 'the dialog to close' });
    assert.ok((await ddb().send(new ListTablesCommand({}))).TableNames.includes(CREATED), 'Cancel keeps the table');

    await (await (await row(app, CREATED)).findElement(button('Delete'))).click();
    await app.driver.findElement(dialogButton('Delete Table', 'Delete')).click();
    await waitForMessage(app, `Successfully deleted table ${CREATED}.`);
    await app.waitFor(async () => !(await listed(app, CREATED)), { what: 'the table to leave the list' });
  });

  it('scans the items of a table and queries them by partition key', async () => {
    await (await (await row(app, SEEDED)).findElement(button(SEEDED))).click();
    await app.waitFor(async () => (await path(app)) === `/dynamodb/table/${SEEDED}/explore`, { what: 'the item explorer' });
    await waitForText(app, `Table - ${SEEDED}`);
    await runScan(app);
    await app.waitFor(async () => (await tableRows(app)).length === 3, { what: 'three scanned items' });
    const headers = await app.driver.executeScript(`return [...document.querySelectorAll('main thead th')].map((th) => th.textContent.trim())`);
    assert.deepEqual(headers.slice(0, 2), ['pk', 'sk']);
    await app.screenshot('dynamodb-explore-scan');

    await clickWhenThere(app, By.xpath('//main//h2[contains(normalize-space(), "Scan or query items")]'));
    await clickWhenThere(app, By.xpath('//main//label[normalize-space()="Query"]/input'));
    const value = await app.driver.findElement(By.css('main input[aria-label="Value"]'));
    await value.sendKeys('alpha');
    await runScan(app);
    await app.waitFor(async () => {
      const rows = await tableRows(app);
      return rows.length === 2 && rows.every((r) => r[0] === 'alpha');
    }, { what: 'the two items of partition alpha' });
    await app.screenshot('dynamodb-explore-query');
  });

  it('saves an item unchanged through the editor, keeping its set, and deletes another', async () => {
    await (await (await row(app, '12.5')).findElement(By.xpath('./td[normalize-space()="12.5"]'))).click();
    await waitForText(app, 'Edit item JSON. Types are auto-inferred.');
    await app.screenshot('dynamodb-edit-item');
    await app.driver.findElement(dialogButton('Edit Item', 'Save')).click();
    await waitForMessage(app, 'Successfully saved item.');
    assert.deepEqual((await banners(app)).error, []);
    const stored = (await ddb().send(new ScanCommand({ TableName: SEEDED }))).Items.find((i) => i.sk.N === '1' && i.pk.S === 'alpha');
    assert.deepEqual(stored, ITEMS[0], 'the saved item kept its string set and number');

    await (await (await row(app, '7')).findElement(button('Delete'))).click();
    await waitForText(app, 'Delete this item? This cannot be undone.');
    await app.driver.findElement(dialogButton('Delete Item', 'Delete')).click();
    await waitForMessage(app, 'Successfully deleted item.');
    const left = (await ddb().send(new ScanCommand({ TableName: SEEDED }))).Items;
    assert.equal(left.length, 2);
    assert.ok(!left.some((i) => i.sk.N === '2'), JSON.stringify(left));
  });

  it('shows the table\'s details', async () => {
    await openTab(app, 'Details');
    await app.waitFor(async () => (await path(app)) === `/dynamodb/table/${SEEDED}/details`, { what: 'the details page' });
    await waitForText(app, 'Capacity and Billing');
    const text = await app.documentText();
    assert.ok(text.includes(`arn:aws:dynamodb:us-east-1:`), 'the table ARN');
    assert.ok(text.includes('PAY_PER_REQUEST'), 'the billing mode');
    assert.ok(text.includes('No Global Secondary Indexes found.'));
    assert.deepEqual((await banners(app)).error, []);
    await app.screenshot('dynamodb-table-details');
  });
});
