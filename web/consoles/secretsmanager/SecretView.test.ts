import { DescribeSecretCommand, GetSecretValueCommand, SecretsManagerClient, UpdateSecretCommand } from '@aws-sdk/client-secrets-manager';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import { editorText, typeInEditor } from '$lib/testing/jsonEditor';
import SecretView from './SecretView.svelte';

const sm = mockClient(SecretsManagerClient);
const ARN = 'arn:aws:secretsmanager:us-east-1:123456789012:secret:prod/db-AbCdEf';
const created = new Date('2024-01-02T03:04:05Z');
const accessed = new Date('2024-07-09T23:30:00Z');
const stored = '{"user":"app","port":5432,"id":123456789012345678901}';

const alert = () => screen.queryByRole('alert')?.textContent?.trim();
const status = () => screen.queryByRole('status')?.textContent?.trim();
const card = (label: string) => screen.getByRole('heading', { name: label }).nextElementSibling?.textContent?.trim();
const button = (name: string) => screen.queryByRole('button', { name });
const pairs = () => screen.getAllByRole('row').slice(1).map((r) => within(r).getAllByRole('cell').map((c) => c.textContent));
const sent = () => sm.commandCalls(UpdateSecretCommand).map((c) => c.args[0].input);

async function open(id = 'prod/db', readonly = false) {
  render(SecretView, { secretId: id, path: `/secretsmanager/${encodeURIComponent(id)}`, readonly });
  await waitFor(() => expect(screen.queryByText('Loading...')).toBeNull());
  await waitFor(() => expect(sm.commandCalls(DescribeSecretCommand)).toHaveLength(1));
}

beforeAll(() => loadClientsForTests('secretsManager'), 60000);

beforeEach(() => {
  sm.reset();
  signInForTests();
  sm.on(DescribeSecretCommand).resolves({ ARN, Name: 'prod/db', Description: 'Database login', CreatedDate: created, LastAccessedDate: accessed });
  sm.on(GetSecretValueCommand).resolves({ ARN, Name: 'prod/db', SecretString: stored });
  sm.on(UpdateSecretCommand).resolves({ ARN, Name: 'prod/db' });
});

describe('the secret page', () => {
  it('sends both requests at once and shows the metadata', async () => {
    const order: string[] = [];
    sm.on(DescribeSecretCommand).callsFake(async () => {
      order.push('describe sent');
      await new Promise((r) => setTimeout(r, 20));
      order.push('describe answered');
      return { ARN, Description: 'Database login', CreatedDate: created, LastAccessedDate: accessed };
    });
    sm.on(GetSecretValueCommand).callsFake(async () => {
      order.push('value sent');
      return { SecretString: stored };
    });
    breadcrumbStore.setResource('old', undefined, '/');
    render(SecretView, { secretId: 'prod/db', path: '/secretsmanager/prod%2Fdb' });
    expect(card('ARN')).toBe('prod/db');
    await waitFor(() => expect(card('ARN')).toBe(ARN));
    expect(order).toEqual(['describe sent', 'value sent', 'describe answered']);
    expect(sm.commandCalls(DescribeSecretCommand)[0].args[0].input).toStrictEqual({ SecretId: 'prod/db' });
    expect(sm.commandCalls(GetSecretValueCommand)[0].args[0].input).toStrictEqual({ SecretId: 'prod/db' });
    expect([card('Description'), card('Created Date'), card('Last Accessed Date (UTC)')]).toEqual([
      'Database login',
      created.toLocaleString(),
      accessed.toLocaleDateString(undefined, { timeZone: 'UTC' })
    ]);
    expect(breadcrumbStore.resources).toEqual([{ name: 'prod/db', path: '/secretsmanager/prod%2Fdb' }]);
  });

  it('names a secret opened by its ARN by the ARN\'s last part', async () => {
    await open(ARN);
    expect(breadcrumbStore.resources[0].name).toBe('prod/db-AbCdEf');
  });

  it('shows "-" for missing metadata', async () => {
    sm.on(DescribeSecretCommand).resolves({ ARN });
    await open();
    expect([card('Description'), card('Created Date'), card('Last Accessed Date (UTC)')]).toEqual(['-', '-', '-']);
  });

  it('opens JSON indented by 2 spaces, and saves an edit of blanks as the same compact JSON', async () => {
    await open();
    await waitFor(() => expect(editorText()).toBe('{\n  "user": "app",\n  "port": 5432,\n  "id": 123456789012345678901\n}'));
    expect(button('Save Changes')).toBeNull();
    typeInEditor('{ "user":"app",   "port" : 5432, "id":123456789012345678901 }');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(status()).toBe('Secret updated successfully.'));
    expect(sent()).toStrictEqual([{ SecretId: 'prod/db', SecretString: stored }]);
    expect(button('Save Changes')).toBeNull();
    expect(button('Discard')).toBeNull();
  });

  it('saves text that is no JSON exactly as edited', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretString: 'hunter2' });
    await open();
    expect(editorText()).toBe('hunter2');
    typeInEditor('  hunter3 \n');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(status()).toBe('Secret updated successfully.'));
    expect(sent()).toStrictEqual([{ SecretId: 'prod/db', SecretString: '  hunter3 \n' }]);
  });

  it('keeps CRLF line ends as stored, for the lines kept and the lines typed', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretString: 'user=app\r\npass=old\r\n' });
    await open();
    expect(editorText()).toBe('user=app\npass=old\n');
    typeInEditor('user=app\npass=new\nport=5432\n');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(status()).toBe('Secret updated successfully.'));
    typeInEditor('user=root\npass=new\nport=5432\n');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(sent()).toHaveLength(2));
    expect(sent().map((s) => s.SecretString)).toEqual(['user=app\r\npass=new\r\nport=5432\r\n', 'user=root\r\npass=new\r\nport=5432\r\n']);
  });

  it('offers no Discard while a save runs', async () => {
    let answer: (value: object) => void = () => {};
    sm.on(UpdateSecretCommand).callsFake(() => new Promise((r) => (answer = r)));
    sm.on(GetSecretValueCommand).resolves({ SecretString: 'hunter2' });
    await open();
    typeInEditor('hunter3');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(button('Save Changes')).toHaveProperty('disabled', true));
    expect(button('Discard')).toHaveProperty('disabled', true);
    await fireEvent.click(button('Discard')!);
    answer({});
    await waitFor(() => expect(status()).toBe('Secret updated successfully.'));
    expect(editorText()).toBe('hunter3');
    expect(button('Discard')).toBeNull();
  });

  it('sends nothing for an empty value', async () => {
    await open();
    typeInEditor('');
    await fireEvent.click(button('Save Changes')!);
    await new Promise((r) => setTimeout(r, 20));
    expect(sent()).toHaveLength(0);
  });

  it('discards an edit', async () => {
    await open();
    const loaded = editorText();
    typeInEditor('{"user":"root"}');
    await fireEvent.click(button('Discard')!);
    await waitFor(() => expect(editorText()).toBe(loaded));
    expect(button('Save Changes')).toBeNull();
    expect(sent()).toHaveLength(0);
  });

  it('keeps the edit and both buttons when the save fails', async () => {
    sm.on(UpdateSecretCommand).rejects(Object.assign(new Error('You can\'t perform this operation on the secret because it was marked for deletion.'), { name: 'InvalidRequestException' }));
    await open();
    typeInEditor('{"user":"root"}');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(alert()).toBe('You can\'t perform this operation on the secret because it was marked for deletion.'));
    expect(editorText()).toBe('{"user":"root"}');
    expect(button('Save Changes')).not.toBeNull();
    expect(button('Discard')).not.toBeNull();
  });

  it('shows a flat value as key-value pairs, following the edit', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretString: '{"user":"app","port":5432,"tls":true,"note":null}' });
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['Key', 'Value']);
    expect(pairs()).toEqual([['user', 'app'], ['port', '5432'], ['tls', 'true'], ['note', '']]);
    await fireEvent.click(screen.getByRole('tab', { name: 'JSON' }));
    typeInEditor('{"user":"root","port":6543}');
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(pairs()).toEqual([['user', 'root'], ['port', '6543']]);
  });

  it('shows a nested value as its text in the key-value view', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretString: '{"db":{"user":"app"},"hosts":["a"]}' });
    await open();
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(screen.queryByRole('table')).toBeNull();
    expect(screen.getByTestId('secret-text').textContent).toBe('{\n  "db": {\n    "user": "app"\n  },\n  "hosts": [\n    "a"\n  ]\n}');
  });

  it('saves an edited binary secret as binary', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretBinary: new TextEncoder().encode('{"token":"abc"}') });
    await open();
    expect(editorText()).toBe('{\n  "token": "abc"\n}');
    expect(screen.getByTestId('binary-note').textContent).toContain('saved changes stay binary');
    typeInEditor('{"token": "xyz"}');
    await fireEvent.click(button('Save Changes')!);
    await waitFor(() => expect(status()).toBe('Secret updated successfully.'));
    const [input] = sent();
    expect(input.SecretString).toBeUndefined();
    expect(new TextDecoder().decode(input.SecretBinary)).toBe('{"token":"xyz"}');
  });

  it('shows bytes that are no text as base64, read-only, and never saves them', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretBinary: new Uint8Array([0xff, 0xd8, 0x00, 0x7f, 0x80]) });
    await open();
    expect(editorText()).toBe('/9gAf4A=');
    expect(screen.getByTestId('binary-note').textContent).toContain('cannot be edited here');
    expect(screen.getByRole('textbox').getAttribute('contenteditable')).toBe('false');
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(screen.getByTestId('secret-text').textContent).toBe('/9gAf4A=');
    expect(button('Save Changes')).toBeNull();
    expect(sent()).toHaveLength(0);
  });

  it('says there is no value when it cannot be read', async () => {
    sm.on(GetSecretValueCommand).rejects(Object.assign(new Error('Secrets Manager can\'t find the specified secret value for staging label: AWSCURRENT'), { name: 'ResourceNotFoundException' }));
    await open();
    await waitFor(() => expect(alert()).toBe('Secrets Manager can\'t find the specified secret value for staging label: AWSCURRENT'));
    expect(screen.getByText('No secret value available.')).toBeTruthy();
    expect(card('Description')).toBe('Database login');
  });
});

describe('the read-only secret page', () => {
  it('shows the value as stored, coloured and indented in the JSON view, with a local last-access time', async () => {
    await open('prod/db', true);
    const json = screen.getByTestId('secret-json');
    expect(json.textContent).toBe('{\n  "user": "app",\n  "port": 5432,\n  "id": 123456789012345678901\n}');
    expect(json.querySelector('.json-number')?.textContent).toBe('5432');
    expect(card('Last Accessed Date')).toBe(accessed.toLocaleString());
    expect(screen.queryByRole('textbox')).toBeNull();
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(pairs()).toEqual([['user', 'app'], ['port', '5432'], ['id', '123456789012345678901']]);
  });

  it('shows text that is not flat JSON as stored', async () => {
    sm.on(GetSecretValueCommand).resolves({ SecretString: '[1,  2]' });
    await open('prod/db', true);
    await fireEvent.click(screen.getByRole('tab', { name: 'Key-value' }));
    expect(screen.getByTestId('secret-text').textContent).toBe('[1,  2]');
  });

  it('loads nothing without an id', async () => {
    render(SecretView, { secretId: '', path: '/secretsmanager/details', readonly: true });
    await new Promise((r) => setTimeout(r, 20));
    expect(sm.calls()).toHaveLength(0);
    expect(screen.getByText('No secret value available.')).toBeTruthy();
  });
});
