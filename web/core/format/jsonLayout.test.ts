import { describe, expect, it } from 'vitest';
import { jsonTokens, layoutJson } from './jsonLayout';

describe('layoutJson', () => {
  it.each([
    ['an object', '{"a":1,"b":[true,null],"c":{}}', 2],
    ['an object with blanks', ' {\n\t"a" :  1 , "b":[ ] }\r\n', 4],
    ['nested arrays', '[[1,[2,[]]],{"x":{"y":"z"}}]', 2],
    ['a lone number', ' 42 ', 2],
    ['a lone string', '"text"', 4],
    ['an empty object', '{ }', 2],
    ['unicode and escapes written as they come out of JSON.stringify', '{"ünï":"çødé 🚀","q":"a\\"b\\\\c\\n"}', 2]
  ])('lays out %s like JSON.stringify', (_name, text, indent) => {
    const value: unknown = JSON.parse(text);
    expect(layoutJson(text, indent)).toBe(JSON.stringify(value, null, indent));
    expect(layoutJson(text, 0)).toBe(JSON.stringify(value));
  });

  it.each([
    ['an integer beyond 2^53', '{"id": 12345678901234567890}', '{"id":12345678901234567890}'],
    ['a long decimal', '{"rate": 0.1000000000000000055511151231257827}', '{"rate":0.1000000000000000055511151231257827}'],
    ['a number as written', '[1.50, 1e2, -0]', '[1.50,1e2,-0]'],
    ['a repeated member name', '{"a": 1, "a": 2}', '{"a":1,"a":2}'],
    ['escapes as written', '{"k": "caf\\u00e9 \\/ x"}', '{"k":"caf\\u00e9 \\/ x"}'],
    ['blanks and brackets inside strings', '{"s": " { [ , : ] } "}', '{"s":" { [ , : ] } "}']
  ])('keeps %s exactly', (_name, text, compact) => {
    expect(layoutJson(text, 0)).toBe(compact);
    const indented = layoutJson(text, 2) ?? '';
    expect(layoutJson(indented, 0)).toBe(compact);
  });

  it('indents a kept big number the way it indents anything else', () => {
    expect(layoutJson('{"n":[9007199254740993]}', 4)).toBe('{\n    "n": [\n        9007199254740993\n    ]\n}');
  });

  it.each(['', 'not json', '{"a":1', "{'a':1}", '{"a":1}x', '\u00a0{}', '[1,]'])('answers null for %j', (text) => {
    expect(layoutJson(text, 2)).toBeNull();
    expect(jsonTokens(text)).toBeNull();
  });
});

describe('jsonTokens', () => {
  it('splits a text into its tokens as written', () => {
    expect(jsonTokens('{ "a\\"b" : [ 1.0 , true , null ] }')).toEqual(['{', '"a\\"b"', ':', '[', '1.0', ',', 'true', ',', 'null', ']', '}']);
  });
});
