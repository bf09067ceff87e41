import { describe, expect, it } from 'vitest';
import { JsonNumber, parseJsonSource, writeJsonSource } from './jsonSource';

describe('parseJsonSource and writeJsonSource', () => {
  it.each([
    '{"a":1,"b":[true,null,false],"c":{"d":"x\\ny\\u00e9\\"","e":[]},"f":{}}',
    '[ -0.5 , 1e-7, 2E+3, 0 ]',
    '"text"',
    '{"2":"numeric names first","b":1,"__proto__":{"x":1},"b":2}',
    ' \t\n\r[1] '
  ])('write what JSON.stringify writes for %j', (text) => {
    for (const indent of [0, 2]) {
      // Numbers as JSON.stringify writes the parsed double: the same digits for these texts but the exponents.
      const written = writeJsonSource(parseJsonSource(text), indent, (t) => String(Number(t)));
      expect(written).toBe(JSON.stringify(JSON.parse(text), null, indent));
    }
  });

  it('keeps every number as its text', () => {
    const value = parseJsonSource('{"id": 123456789012345678901, "n": [0.10, 1E400]}');
    expect(value).toEqual({ id: new JsonNumber('123456789012345678901'), n: [new JsonNumber('0.10'), new JsonNumber('1E400')] });
    expect(writeJsonSource(value)).toBe('{"id":123456789012345678901,"n":[0.10,1E400]}');
  });

  it.each(['', '{', '{"a" 1}', '[1,]', '{"a":1,}', '01', '1.', '.5', '+1', "'a'", '"\t"', 'nul', '[1] x', '{a:1}', 'NaN'])(
    'refuses %j as JSON.parse does',
    (text) => {
      expect(() => JSON.parse(text)).toThrow(SyntaxError);
      expect(() => parseJsonSource(text)).toThrow(SyntaxError);
    }
  );
});
