import { describe, expect, it } from 'vitest';
import { formatJsonHtml, highlightJson } from './json';

const s = (kind: string, text: string) => `<span class="json-${kind}">${text}</span>`;
const p = (c: string) => s('punctuation', c);

describe('formatJsonHtml', () => {
  it('re-indents an object and colours its pieces', () => {
    expect(formatJsonHtml('{"a":1,"b":[true,null]}')).toBe(
      [
        p('{'),
        `  ${s('key', '&quot;a&quot;')}${p(':')} ${s('number', '1')}${p(',')}`,
        `  ${s('key', '&quot;b&quot;')}${p(':')} ${p('[')}`,
        `    ${s('literal', 'true')}${p(',')}`,
        `    ${s('literal', 'null')}`,
        `  ${p(']')}`,
        p('}')
      ].join('\n')
    );
  });

  it.each([
    ['', ''],
    ['42', '42'],
    ['"abc"', '"abc"'],
    ['null', 'null'],
    ['A plain sentence & more', 'A plain sentence &amp; more'],
    ['<script>alert("x")</script>', '&lt;script&gt;alert("x")&lt;/script&gt;'],
    ['{broken', '{broken']
  ])('%j is shown as escaped text', (text, html) => {
    expect(formatJsonHtml(text)).toBe(html);
  });

  it('shows numbers with the digits received, also those a double cannot hold', () => {
    const html = formatJsonHtml('{"id":123456789012345678901,"ratio":0.12345678901234567891,"e":1E3,"small":-0.5}');
    expect([...html.matchAll(/json-number">([^<]*)</g)].map((m) => m[1])).toEqual([
      '123456789012345678901', '0.12345678901234567891', '1E3', '-0.5'
    ]);
  });

  it('escapes markup inside strings of an object', () => {
    expect(formatJsonHtml('["<b>\'x\'</b>"]')).toContain(s('string', '&quot;&lt;b&gt;&#39;x&#39;&lt;/b&gt;&quot;'));
  });
});

describe('highlightJson', () => {
  it.each([
    ['strings, numbers and punctuation that are no JSON', '"a" 1, -2.5e3 0x1F ]', [
      s('string', '&quot;a&quot;'), ' ', s('number', '1'), p(','), ' ', s('number', '-2.5e3'), ' ', s('number', '0x1F'), ' ', p(']')
    ].join('')],
    ['comments', '// note\n{/* c */}', `${s('comment', '// note')}\n${p('{')}${s('comment', '/* c */')}${p('}')}`],
    ['a member name before white space and a colon', '"k" :', `${s('key', '&quot;k&quot;')} ${p(':')}`],
    ['escaped quotes in a string', '"a\\"b"', s('string', '&quot;a\\&quot;b&quot;')],
    ['a bare word anywhere', '{"a": yes}', '{&quot;a&quot;: yes}'],
    ['a word that starts like a literal', '[trueish]', '[trueish]'],
    ['a string over a raw line break', '"a\nb"', '&quot;a\nb&quot;']
  ])('%s', (_name, text, html) => {
    expect(highlightJson(text)).toBe(html);
  });
});
