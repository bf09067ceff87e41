import { GetObjectCommand, S3Client, type GetObjectCommandOutput } from '@aws-sdk/client-s3';
import { mockClient } from 'aws-sdk-client-mock';
import type { HLJSApi } from 'highlight.js';
import { beforeEach, describe, expect, it } from 'vitest';
import { highlightWith } from './highlight';
import { isTruncated, loadPreview, looksBinary, PREVIEW_RANGE, previewLanguage, previewOf } from './preview';

const s3mock = mockClient(S3Client);
const client = () => new S3Client({ region: 'eu-west-1', credentials: { accessKeyId: 'AKID', secretAccessKey: 's' } });
// A response body as the SDK hands it over.
const body = (bytes: Uint8Array) => ({ transformToByteArray: async () => bytes }) as unknown as GetObjectCommandOutput['Body'];
const utf8 = (text: string) => new TextEncoder().encode(text);
const sized = (n: number, fill = 0x61) => new Uint8Array(n).fill(fill);

beforeEach(() => s3mock.reset());

describe('the preview rules', () => {
  it.each([
    ['a small object, whole', 'bytes 0-9/10', 10, false],
    ['102,401 bytes of 102,401', 'bytes 0-102400/102401', 102401, false],
    ['102,401 bytes of 102,402', 'bytes 0-102400/102402', 102401, true],
    ['no content range (the whole object came)', undefined, 5, false],
    ['an unknown total', 'bytes 0-102400/*', 102401, false]
  ])('%s: truncated %s', (_, range, received, truncated) => {
    expect(isTruncated(range, received)).toBe(truncated);
  });

  it.each([
    ['text', false, utf8('plain text')],
    ['a zero at byte 99', true, Uint8Array.from({ length: 200 }, (_, i) => (i === 99 ? 0 : 0x41))],
    ['a zero only at byte 100', false, Uint8Array.from({ length: 200 }, (_, i) => (i === 100 ? 0 : 0x41))],
    ['UTF-16 text', true, Uint8Array.from([0xff, 0xfe, 0x68, 0x00, 0x69, 0x00])],
    ['nothing', false, new Uint8Array(0)]
  ])('%s looks binary: %s', (_, binary, bytes) => {
    expect(looksBinary(bytes)).toBe(binary);
  });

  it.each([
    ['config.JSON', 'json'],
    ['a/b/settings.jsonc', 'jsonc'],
    ['archive.tar.gz', 'gz'],
    ['Makefile', 'makefile'],
    ['docs/Makefile', 'docs/makefile'],
    ['notes.', ''],
    ['.env', 'env']
  ])('%s is looked up as %s', (key, language) => {
    expect(previewLanguage(key)).toBe(language);
  });

  it.each([
    ['json', 'json'],
    ['jsonc', 'json'],
    ['yml', 'yaml'],
    ['svg', 'xml'],
    ['plist', 'xml'],
    ['mkd', 'markdown'],
    ['py', 'python'],
    ['zsh', 'bash'],
    ['txt', 'plaintext'],
    ['toml', 'ini'],
    ['tex', 'latex'],
    ['makefile', 'makefile'],
    ['csv', null],
    ['log', null],
    ['tf', null],
    ['conf', null],
    ['docs/makefile', null]
  ])('the extension %s highlights as %s (null: the language is detected)', async (extension, expected) => {
    const { default: hljs } = await import('highlight.js');
    const used: string[] = [];
    const recording = {
      getLanguage: (name: string) => hljs.getLanguage(name),
      highlight: (_text: string, options: { language: string }) => (used.push(options.language), { value: '' }),
      highlightAuto: () => (used.push('detected'), { value: '' })
    } as unknown as HLJSApi;
    highlightWith(recording, 'a = 1', extension);
    expect(used).toEqual([expected === null ? 'detected' : extension]);
    if (expected !== null) expect(hljs.getLanguage(extension)?.name).toBe(hljs.getLanguage(expected)?.name);
  });

  it('previews text as the highlighter\'s escaped HTML, never as markup of its own', async () => {
    const preview = await previewOf(utf8('{"a": "<img src=x onerror=alert(1)>"}'), 'bytes 0-35/36', 'k/data.json');
    expect(preview.kind).toBe('text');
    const html = preview.kind === 'text' ? preview.html : '';
    expect(html).toContain('&lt;img src=x onerror=alert(1)&gt;');
    expect(html).not.toContain('<img');
    expect(html).toContain('hljs-');
  });

  it('decodes invalid UTF-8 and a character cut at the end as replacement characters', async () => {
    const preview = await previewOf(Uint8Array.from([0x61, 0xff, 0x62, 0xe2, 0x82]), undefined, 'x.txt');
    expect(preview.kind === 'text' && preview.html).toBe('a\ufffdb\ufffd');
  });
});

describe('loadPreview', () => {
  it.each([
    ['a text object', { Body: body(utf8('hello')), ContentRange: 'bytes 0-4/5' }, { kind: 'text', truncated: false }],
    ['the first 100 KB of a larger one', { Body: body(sized(102401)), ContentRange: 'bytes 0-102400/500000' }, { kind: 'text', truncated: true }],
    ['a binary one', { Body: body(Uint8Array.from([1, 0, 2])), ContentRange: 'bytes 0-2/3' }, { kind: 'binary', truncated: false }],
    ['a truncated binary one', { Body: body(new Uint8Array(102401)), ContentRange: 'bytes 0-102400/102402' }, { kind: 'binary', truncated: true }],
    ['an answer without a body', {}, { kind: 'empty', truncated: false }]
  ])('asks for the first 102,401 bytes of %s', async (_, answer, expected) => {
    s3mock.on(GetObjectCommand).resolves(answer);
    expect(await loadPreview(client(), 'b', 'k/x.txt')).toMatchObject(expected);
    expect(s3mock.commandCalls(GetObjectCommand)[0].args[0].input).toEqual({ Bucket: 'b', Key: 'k/x.txt', Range: PREVIEW_RANGE });
    expect(PREVIEW_RANGE).toBe('bytes=0-102400');
  });

  it('shows an empty object (whose every range S3 refuses) as nothing, and fails with other errors', async () => {
    s3mock
      .on(GetObjectCommand)
      .rejectsOnce(Object.assign(new Error('The requested range is not satisfiable'), { name: 'InvalidRange' }))
      .rejectsOnce(Object.assign(new Error('Access Denied'), { name: 'AccessDenied' }));
    expect(await loadPreview(client(), 'b', 'empty.txt')).toEqual({ kind: 'empty', truncated: false });
    await expect(loadPreview(client(), 'b', 'secret.txt')).rejects.toThrow('Access Denied');
  });
});
