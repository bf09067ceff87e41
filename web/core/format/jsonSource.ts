// JSON read and written with every number kept as the text it was written
// with: a double holds about 16 significant digits, so JSON.parse rounds an id
// of 19 digits or a long decimal, and writing the value out again shows other
// digits than the ones received.

/** A JSON number as its source text. */
export class JsonNumber {
  constructor(readonly text: string) {}
  toString(): string {
    return this.text;
  }
}

export type JsonSource = null | boolean | string | JsonNumber | JsonSource[] | { [name: string]: JsonSource };

const WHITE = /[ \t\n\r]*/y;
const STRING = /"(?:[^"\\\u0000-\u001f]|\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4}))*"/y;
const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERAL = /true|false|null/y;

function setMember(object: { [name: string]: JsonSource }, name: string, value: JsonSource): void {
  // A member named "__proto__" is an own member, as JSON.parse makes it.
  Object.defineProperty(object, name, { value, writable: true, enumerable: true, configurable: true });
}

/**
 * Parses JSON text as JSON.parse does, except that numbers come back as
 * `JsonNumber`s holding their text. Throws a SyntaxError for text that is no JSON.
 */
export function parseJsonSource(text: string): JsonSource {
  let at = 0;
  const fail = (): never => {
    throw new SyntaxError(at >= text.length ? 'Unexpected end of JSON input' : `Unexpected token in JSON at position ${at}`);
  };
  const match = (re: RegExp): string | null => {
    re.lastIndex = at;
    const m = re.exec(text);
    if (m === null) return null;
    at += m[0].length;
    return m[0];
  };
  const skip = () => void match(WHITE);

  function value(): JsonSource {
    skip();
    const c = text[at];
    if (c === '{') {
      at++;
      const object: { [name: string]: JsonSource } = {};
      skip();
      if (text[at] === '}') {
        at++;
        return object;
      }
      for (;;) {
        skip();
        const name = match(STRING) ?? fail();
        skip();
        if (text[at++] !== ':') fail();
        setMember(object, JSON.parse(name) as string, value());
        skip();
        const next = text[at++];
        if (next === '}') return object;
        if (next !== ',') fail();
      }
    }
    if (c === '[') {
      at++;
      const array: JsonSource[] = [];
      skip();
      if (text[at] === ']') {
        at++;
        return array;
      }
      for (;;) {
        array.push(value());
        skip();
        const next = text[at++];
        if (next === ']') return array;
        if (next !== ',') fail();
      }
    }
    if (c === '"') return JSON.parse(match(STRING) ?? fail()) as string;
    const number = match(NUMBER);
    if (number !== null) return new JsonNumber(number);
    const literal = match(LITERAL);
    if (literal !== null) return literal === 'null' ? null : literal === 'true';
    return fail();
  }

  const result = value();
  skip();
  if (at < text.length) fail();
  return result;
}

/**
 * Writes a value as JSON.stringify(value, null, indent) would, with each
 * `JsonNumber` as its text (or as `number` makes it).
 */
export function writeJsonSource(value: JsonSource, indent = 0, number: (text: string) => string = (t) => t): string {
  const pad = ' '.repeat(indent);
  function write(v: JsonSource, depth: string): string {
    if (v instanceof JsonNumber) return number(v.text);
    if (v === null || typeof v !== 'object') return JSON.stringify(v);
    const inner = depth + pad;
    const open = indent > 0 ? '\n' + inner : '';
    const close = indent > 0 ? '\n' + depth : '';
    const separator = indent > 0 ? ',\n' + inner : ',';
    if (Array.isArray(v)) {
      if (v.length === 0) return '[]';
      return '[' + open + v.map((e) => write(e, inner)).join(separator) + close + ']';
    }
    const names = Object.keys(v);
    if (names.length === 0) return '{}';
    const colon = indent > 0 ? ': ' : ':';
    return '{' + open + names.map((n) => JSON.stringify(n) + colon + write(v[n], inner)).join(separator) + close + '}';
  }
  return write(value, '');
}
