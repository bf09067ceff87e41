// The reader of every XML answer in the page (EC2, S3, IAM, SNS, SQS,
// CloudWatch, CloudFormation, SES, Elastic Beanstalk and their errors): the
// build puts it in place of the SDK's own text parser (vite.config.ts), whose
// objects it gives exactly, key for key and in the same order:
//
//   - an element without attributes and children is its text ("" when it has
//     none, or only white space with a line break in it);
//   - otherwise an object: "#text" first (the text parts that are not white
//     space with a line break, joined), then the children by name (a name that
//     repeats gives an array, in document order), then the attributes, which
//     win over children of the same name; a self-closing element is its
//     attributes, or "";
//   - CR LF and CR read as LF; the five named entities and character references
//     are decoded (an unknown named one gives ""), CDATA is text as it stands,
//     comments and processing instructions are skipped, a DOCTYPE before the
//     root is skipped;
//   - names keep their prefixes ("xmlns:xsi" is an attribute like any other);
//   - a malformed document fails with the same error texts.
//
// The SDK's parser builds every name and text a character at a time; this one
// finds the ends with indexOf and cuts each string once, which at 10,000 EC2
// instances (7 MB) is the difference between most of the list's load and a
// small part of it.

import { mark, MARKS } from './timing';

type XmlValue = string | XmlObject | XmlValue[];
interface XmlObject {
  [name: string]: XmlValue;
}

const LT = 0x3c; // <
const GT = 0x3e; // >
const SLASH = 0x2f;
const BANG = 0x21;
const QUESTION = 0x3f;
const EQUALS = 0x3d;
const AMP = '&';

const isSpace = (c: number) => c === 0x20 || c === 0x09 || c === 0x0d || c === 0x0a;

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const ENTITY = /&(?:#x([0-9a-fA-F]{1,6})|#(\d{1,7})|([a-zA-Z][a-zA-Z0-9]{0,30}));/g;

function decodeEntities(s: string): string {
  if (s.indexOf(AMP) === -1) return s;
  return s.replace(ENTITY, (_, hex?: string, dec?: string, named?: string) => {
    if (hex) return String.fromCharCode(parseInt(hex, 16));
    if (dec) return String.fromCharCode(parseInt(dec, 10));
    // Looked up as the SDK's parser does, through the prototype too.
    return String(ENTITIES[named!] ?? '');
  });
}

/** An own, enumerable "__proto__" key that holds a value instead of setting the prototype. */
function writeKey(obj: object): void {
  Object.defineProperty(obj, '__proto__', { value: undefined, writable: true, enumerable: true, configurable: true });
}

/** Text that stands between elements only to lay the document out. */
const isLayout = (text: string) => text.indexOf('\n') !== -1 && text.trim() === '';

/** A name that white space (which the closing tag's is trimmed of) neither starts nor ends. */
const plainName = (name: string) => {
  const first = name.charCodeAt(0);
  const last = name.charCodeAt(name.length - 1);
  return first > 0x20 && first < 0x7f && last > 0x20 && last < 0x7f;
};

function fail(what: string): never {
  throw new Error(`@aws-sdk XML parse error: ${what}`);
}

class Reader {
  private readonly x: string;
  private readonly z: number;
  private i = 0;
  // The children of the elements being read, as name and value one after the
  // other; each element takes its own off the end.
  private readonly kids: unknown[] = [];

  constructor(xml: string) {
    this.x = xml.indexOf('\r') === -1 ? xml : xml.replace(/\r\n?/g, '\n');
    this.z = this.x.length;
  }

  parse(): XmlObject {
    const { x, z } = this;
    while (this.i < z) {
      this.skipSpace();
      if (this.i >= z) break;
      if (x.startsWith('<?', this.i)) {
        this.readTo('?>');
        this.skipSpace();
      } else if (x.startsWith('<!--', this.i)) {
        this.readTo('-->');
        this.skipSpace();
      } else if (x.slice(0, this.i + 9).toLowerCase().startsWith('<!doctype', this.i)) {
        this.skipDoctype();
        this.skipSpace();
      } else if (x.charCodeAt(this.i) === LT) {
        this.element();
        const value = this.kids.pop() as XmlValue;
        const tag = this.kids.pop() as string;
        return { [tag]: value };
      } else {
        fail('unexpected content.');
      }
    }
    fail('no root element.');
  }

  private skipSpace(): void {
    const { x, z } = this;
    let i = this.i;
    while (i < z && isSpace(x.charCodeAt(i))) ++i;
    this.i = i;
  }

  private readTo(stop: string): string {
    const end = this.x.indexOf(stop, this.i);
    if (end === -1) fail(`expected "${stop}" not found.`);
    const part = this.x.slice(this.i, end);
    this.i = end + stop.length;
    return part;
  }

  private skipDoctype(): void {
    const { x, z } = this;
    this.i += 9;
    let depth = 0;
    while (this.i < z) {
      const c = x[this.i];
      if (c === '[') ++depth;
      else if (c === ']') --depth;
      else if (c === '>' && depth === 0) {
        ++this.i;
        return;
      }
      ++this.i;
    }
    fail('unclosed DOCTYPE.');
  }

  private attributeValue(): string {
    const { x, z } = this;
    if (this.i >= z) {
      // No quote: nothing is read, and the tag ends without its ">".
      this.i += 2;
      return '';
    }
    const quote = x[this.i++];
    let end = x.indexOf(quote, this.i);
    if (end === -1) end = z;
    const value = x.slice(this.i, end);
    this.i = end + 1;
    return decodeEntities(value);
  }

  /** Reads the element at "<" and leaves its name and value on `kids`. */
  private element(): void {
    const { x, z, kids } = this;
    let i = this.i + 1;
    const tagStart = i;
    for (let c = x.charCodeAt(i); i < z && !isSpace(c) && c !== GT && c !== SLASH; c = x.charCodeAt(++i));
    const tag = x.slice(tagStart, i);

    let attrs: XmlObject | null = null;
    while (i < z) {
      while (i < z && isSpace(x.charCodeAt(i))) ++i;
      const c = x.charCodeAt(i);
      if (c === GT || c === SLASH) break;
      const nameStart = i;
      for (let d = c; i < z && !isSpace(d) && d !== EQUALS && d !== GT && d !== SLASH && d !== QUESTION; d = x.charCodeAt(++i));
      const name = x.slice(nameStart, i);
      while (i < z && isSpace(x.charCodeAt(i))) ++i;
      if (x.charCodeAt(i) !== EQUALS) break;
      ++i;
      while (i < z && isSpace(x.charCodeAt(i))) ++i;
      attrs ??= {};
      if (name === '__proto__') writeKey(attrs);
      this.i = i;
      attrs[name] = this.attributeValue();
      i = this.i;
    }
    if (i >= z) fail('unexpected end of input.');
    if (x.charCodeAt(i) === SLASH) {
      ++i;
      if (i >= z || x.charCodeAt(i) !== GT) fail('expected > at the end of self-closing tag.');
      this.i = i + 1;
      kids.push(tag, attrs ?? '');
      return;
    }
    if (x.charCodeAt(i) !== GT) fail('expected > at the end of opening tag.');
    this.i = i + 1;

    // The text parts, and the children from `base` on.
    const base = kids.length;
    let text: string | null = null;
    let texts: string[] | null = null;
    while (this.i < z) {
      const at = this.i;
      if (x.charCodeAt(at) === LT) {
        const next = x.charCodeAt(at + 1);
        if (next === SLASH) break;
        if (next === BANG && x.startsWith('<!--', at)) {
          this.readTo('-->');
        } else if (next === BANG && x.startsWith('<![CDATA[', at)) {
          this.i += 9;
          const part = this.readTo(']]>');
          if (text === null) text = part;
          else (texts ??= [text]).push(part);
        } else if (next === QUESTION) {
          this.readTo('?>');
        } else {
          this.element();
        }
      } else {
        let end = x.indexOf('<', at);
        if (end === -1) end = z;
        this.i = end;
        const part = decodeEntities(x.slice(at, end));
        if (text === null) text = part;
        else (texts ??= [text]).push(part);
      }
    }
    if (!x.startsWith('</', this.i)) fail(`missing closing tag </${tag}>.`);
    this.i += 2;
    const end = this.i + tag.length;
    if (plainName(tag) && x.charCodeAt(end) === GT && x.startsWith(tag, this.i)) {
      // The usual closing tag, "</name>".
      this.i = end + 1;
    } else {
      const closeTag = this.readTo('>').trim();
      if (closeTag !== tag) fail(`mismatched tags <${tag}> and </${closeTag}>.`);
    }

    const hasChildren = kids.length > base;
    if (attrs === null && !hasChildren) {
      let value: string = text === null ? '' : texts === null ? text : (texts as string[]).join('');
      if (isLayout(value)) value = '';
      kids.push(tag, value);
      return;
    }
    const obj: XmlObject = {};
    if (text !== null) {
      for (const part of texts ?? [text]) {
        if (isLayout(part)) continue;
        obj['#text'] = '#text' in obj ? (obj['#text'] as string) + part : part;
      }
    }
    for (let k = base; k < kids.length; k += 2) {
      const name = kids[k] as string;
      const value = kids[k + 1] as XmlValue;
      if (name === '__proto__') writeKey(obj);
      // `in`, as the SDK's parser asks it (a name of Object's prototype counts as present).
      if (name in obj) {
        const held = obj[name];
        if (Array.isArray(held)) held.push(value);
        else obj[name] = [held, value];
      } else {
        obj[name] = value;
      }
    }
    kids.length = base;
    if (attrs !== null) {
      for (const [name, value] of Object.entries(attrs)) {
        if (name === '__proto__') writeKey(obj);
        obj[name] = value;
      }
    }
    kids.push(tag, obj);
  }
}

/** The document as one object: {root element's name: its value}. */
export function parseXML(xml: string): XmlObject {
  mark(MARKS.xmlStart);
  const document = new Reader(xml).parse();
  mark(MARKS.xmlEnd);
  return document;
}
