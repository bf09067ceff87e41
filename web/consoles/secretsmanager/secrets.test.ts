import { GetSecretValueCommand, SecretsManagerClient, UpdateSecretCommand } from '@aws-sdk/client-secrets-manager';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeEach, describe, expect, it } from 'vitest';
import { crumbName, editedText, editorLines, flatMembers, getSecretValue, savedText, secretHref, updateSecret, withLineEndsOf, type StoredValue } from './secrets';

const smMock = mockClient(SecretsManagerClient);
const sm = new SecretsManagerClient({ region: 'us-east-1', credentials: { accessKeyId: 'AKIAUNITTEST0000000', secretAccessKey: 'unit-test-secret' } });
const bytes = (...b: number[]) => new Uint8Array(b);

beforeEach(() => smMock.reset());

describe('secret values', () => {
  it.each([
    ['compact JSON', '{"user":"app","port":5432}', '{\n  "user": "app",\n  "port": 5432\n}', '{"user":"app","port":5432}'],
    ['an integer beyond 2^53', '{"id":123456789012345678901}', '{\n  "id": 123456789012345678901\n}', '{"id":123456789012345678901}'],
    ['a long decimal', '{"rate":3.14159265358979323846264338327950288}', '{\n  "rate": 3.14159265358979323846264338327950288\n}', '{"rate":3.14159265358979323846264338327950288}'],
    ['a repeated member name', '{"a":1,"a":2}', '{\n  "a": 1,\n  "a": 2\n}', '{"a":1,"a":2}'],
    ['escapes and unicode', '{"pw":"\\u00e9t\\u00e9 \\"x\\" 🔑"}', '{\n  "pw": "\\u00e9t\\u00e9 \\"x\\" 🔑"\n}', '{"pw":"\\u00e9t\\u00e9 \\"x\\" 🔑"}'],
    ['text that is no JSON', 'hunter2 \n  with blanks ', 'hunter2 \n  with blanks ', 'hunter2 \n  with blanks ']
  ])('%s opens indented and goes back as stored', (_name, stored, shown, saved) => {
    expect(editedText({ kind: 'string', text: stored })).toBe(shown);
    expect(savedText(shown)).toBe(saved);
  });

  it('saves JSON edited only in its blanks as the same compact JSON', () => {
    expect(savedText('{\n\n   "user" :"app" ,  "port":   5432 }\n')).toBe('{"user":"app","port":5432}');
  });

  it.each([
    ['a string', { SecretString: 'plain' }, { kind: 'string', text: 'plain' }],
    ['an empty string', { SecretString: '' }, { kind: 'string', text: '' }],
    ['UTF-8 bytes', { SecretBinary: new TextEncoder().encode('{"k":"ü"}') }, { kind: 'binary', text: '{"k":"ü"}' }],
    ['UTF-8 bytes with a byte order mark', { SecretBinary: bytes(0xef, 0xbb, 0xbf, 0x61) }, { kind: 'binary', text: '\ufeffa' }],
    ['bytes that are no UTF-8', { SecretBinary: bytes(0xff, 0x00, 0xfe, 0x80) }, { kind: 'bytes', base64: '/wD+gA==' }],
    ['no value', {}, { kind: 'none' }]
  ])('reads %s', async (_name, answer, value) => {
    smMock.on(GetSecretValueCommand).resolves(answer);
    expect(await getSecretValue(sm, 's')).toEqual(value);
    expect(smMock.commandCalls(GetSecretValueCommand)[0].args[0].input).toStrictEqual({ SecretId: 's' });
  });

  it('saves a text secret as SecretString and a binary one as SecretBinary', async () => {
    smMock.on(UpdateSecretCommand).resolves({});
    await updateSecret(sm, 'a', { kind: 'string', text: '{}' }, '{ "k": 1 }');
    await updateSecret(sm, 'b', { kind: 'binary', text: '{}' }, '{ "k": "ü" }');
    const [text, binary] = smMock.commandCalls(UpdateSecretCommand).map((c) => c.args[0].input);
    expect(text).toStrictEqual({ SecretId: 'a', SecretString: '{"k":1}' });
    expect(binary.SecretString).toBeUndefined();
    expect(new TextDecoder().decode(binary.SecretBinary)).toBe('{"k":"ü"}');
    expect(binary.SecretId).toBe('b');
  });

  it.each<[string, StoredValue]>([
    ['bytes that are no text', { kind: 'bytes', base64: '/wD+gA==' }],
    ['no value', { kind: 'none' }]
  ])('never saves over %s', async (_name, value) => {
    await expect(updateSecret(sm, 'x', value, '/wD+gA==')).rejects.toThrow();
    expect(smMock.calls()).toHaveLength(0);
  });
});

describe('line ends', () => {
  // [case, the text as stored, the edit (as the editor's lines), what is saved]
  it.each([
    ['CRLF lines, one of them changed', 'user=app\r\npass=x\r\n', 'user=app\npass=y\n', 'user=app\r\npass=y\r\n'],
    ['CRLF lines, one typed in between', 'a\r\nc', 'a\nb\nc', 'a\r\nb\r\nc'],
    ['CRLF lines, one typed at the end', 'a\r\nb\r\n', 'a\nb\nc\n', 'a\r\nb\r\nc\r\n'],
    ['CRLF lines, one removed', 'a\r\nb\r\nc\r\n', 'a\nc\n', 'a\r\nc\r\n'],
    ['CR lines', 'a\rb', 'a\nB', 'a\rB'],
    ['LF lines', 'a\nb\n', 'a\nB\nc\n', 'a\nB\nc\n'],
    ['a text of one line, a line typed', 'only', 'only\nmore', 'only\nmore'],
    ['mixed ends: each kept line keeps its own, a typed one takes the usual', 'a\r\nb\nc\r\nd\r\n', 'a\nb\nnew\nc\nd\n', 'a\r\nb\nnew\r\nc\r\nd\r\n'],
    ['everything replaced', 'a\r\nb\r\n', 'x\ny', 'x\r\ny'],
    ['nothing left', 'a\r\nb', '', '']
  ])('%s', (_case, stored, edited, saved) => {
    expect(editorLines(stored)).toBe(stored.replace(/\r\n?/g, '\n'));
    expect(withLineEndsOf(stored, edited)).toBe(saved);
  });

  it('gives back an unchanged text exactly, whatever its ends', () => {
    for (const stored of ['a\r\nb\nc\rd', '\r\n\r\n', 'x\r\n', '\n\r']) expect(withLineEndsOf(stored, editorLines(stored))).toBe(stored);
  });
});

describe('key-value pairs', () => {
  it.each([
    ['a flat object in its written order', '{"b":"two","2":1,"a":true}', [['b', 'two'], ['2', '1'], ['a', 'true']]],
    ['null as an empty value, false and numbers as text', '{"n":null,"f":false,"x":-1.50e3}', [['n', ''], ['f', 'false'], ['x', '-1.50e3']]],
    ['a big number as written', '{"id":123456789012345678901}', [['id', '123456789012345678901']]],
    ['escapes decoded', '{"k\\"ey":"a\\nb\\u00e9"}', [['k"ey', 'a\nbé']]],
    ['an empty object', '{}', []]
  ])('lists %s', (_name, text, pairs) => {
    expect(flatMembers(text)).toEqual(pairs);
  });

  it.each(['{"a":{"b":1}}', '{"a":[1]}', '[1,2]', '"text"', '42', 'not json', ''])('has no pairs for %j', (text) => {
    expect(flatMembers(text)).toBeNull();
  });
});

describe('names and links', () => {
  it.each([
    ['prod/db', 'prod/db'],
    ['arn:aws:secretsmanager:us-east-1:123456789012:secret:prod/db-AbCdEf', 'prod/db-AbCdEf'],
    ['odd:', 'odd:']
  ])('the crumb of %s is %s', (id, crumb) => {
    expect(crumbName(id)).toBe(crumb);
  });

  it.each([
    [{ Name: 'prod/db password', ARN: 'arn:x' }, '/secretsmanager/prod%2Fdb%20password'],
    [{ Name: 'details', ARN: 'arn:aws:secretsmanager:us-east-1:123456789012:secret:details-AbCdEf' }, '/secretsmanager/arn%3Aaws%3Asecretsmanager%3Aus-east-1%3A123456789012%3Asecret%3Adetails-AbCdEf'],
    [{ Name: 'details' }, '/secretsmanager/details?id=details']
  ])('%j opens at %s', (entry, href) => {
    expect(secretHref(entry)).toBe(href);
  });

  // What the page reads from a link: the web view resolves the address, the
  // router matches the decoded path (its "%2F" kept) and decodes the segment.
  function readBack(href: string): string | null {
    const url = new URL(href, 'http://app.local/secretsmanager');
    if (url.pathname === '/secretsmanager/details') return url.searchParams.get('id');
    const path = url.pathname.split('%25').map(decodeURI).join('%25');
    const match = /^\/secretsmanager\/([^/]+)$/.exec(path);
    return match ? decodeURIComponent(match[1]) : null;
  }
  const arnOf = (name: string) => `arn:aws:secretsmanager:us-east-1:123456789012:secret:${name}-AbCdEf`;

  it.each(['prod/db', '.', '..', 'details', 'a+b=c', 'x@y.z_-', '%41', '../up', 'prod/./db', 'grüße'])('the link of %j reads back as the secret', (name) => {
    const id = readBack(secretHref({ Name: name, ARN: arnOf(name) }));
    expect([name, arnOf(name)]).toContain(id);
    expect(readBack(secretHref({ Name: name }))).toBe(name);
  });
});
