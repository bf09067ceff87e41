// The page's XML reader against the SDK's own text parser, whose objects it
// has to give exactly: services' answers as they arrive, the corners of the
// format, malformed documents (the same error), and a few hundred generated
// documents, whole and damaged.
import { parseXML as sdkParseXML } from '@aws-sdk/xml-builder/dist-es/xml-parser.js';
import { DescribeInstancesCommand, EC2Client } from '@aws-sdk/client-ec2';
import { describe, expect, it } from 'vitest';
import { EC2_INSTANCES, XML_ANSWERS } from '../testing/xmlAnswers';
import { MARKS } from './timing';
import { parseXML } from './xmlReader';

// What a parse gives, written out so that key order, own "__proto__" keys and
// arrays all count, or the error's type and message.
function outcome(parse: (xml: string) => unknown, xml: string): unknown {
  try {
    return shape(parse(xml));
  } catch (e) {
    return { threw: (e as Error).constructor.name, message: (e as Error).message };
  }
}

function shape(v: unknown): unknown {
  if (Array.isArray(v)) return ['[', ...v.map(shape)];
  if (v !== null && typeof v === 'object') {
    expect(Object.getPrototypeOf(v)).toBe(Object.prototype);
    return ['{', ...Reflect.ownKeys(v).map((k) => [String(k), shape((v as Record<string, unknown>)[k as string])])];
  }
  if (typeof v === 'function') return `function ${v.name}`;
  return v;
}

function expectSame(xml: string): void {
  expect(outcome(parseXML, xml)).toEqual(outcome(sdkParseXML, xml));
}

// The corners of the format.
const CORNERS: [string, string][] = [
  ['a DOCTYPE with an internal subset, in any case', '<!doctype a [<!ELEMENT a (#PCDATA)>]>\n<a>x</a>'],
  ['comments and instructions around and inside', '<!-- one --><?pi x?>\n<a><!-- two --><b>1</b><?pi y?>text<!-- three --></a>'],
  ['an element of a comment alone', '<a><!-- nothing --></a>'],
  ['CDATA beside text, empty CDATA, "]]" inside', '<a>x<![CDATA[ <y> & ]] ]]>z<![CDATA[]]></a><!-- -->'],
  ['CDATA of white space with a line break', '<a><![CDATA[\n  ]]></a>'],
  ['CDATA beside a child', '<a><b/><![CDATA[\n]]><![CDATA[kept]]></a>'],
  ['text beside children, and white space without a line break', '<a>head<b>1</b> <c>2</c>\n  <d/>tail</a>'],
  ['only white space in a leaf', '<a><b>   </b><c>\n   </c><d>\t</d></a>'],
  ['non-breaking space with a line break', '<a><b>\u00a0\n</b><c>&#10;&#32;</c></a>'],
  ['references: hex, decimal, beyond the BMP, unknown, unterminated', '<a>&#x41;&#66;&#x1F600;&#128512;&nbsp;&bogus;&amp &#xZZ; &#;</a>'],
  ['names of Object.prototype as entities', '<a>&constructor;&toString;&hasOwnProperty;</a>'],
  ['a repeated element, three times and mixed with others', '<a><m>1</m><n/><m>2</m><m><x>3</x></m></a>'],
  ['names of Object.prototype as elements', '<a><constructor>1</constructor><toString>2</toString><valueOf/></a>'],
  ['an element and an attribute named "__proto__"', '<a __proto__="p"><__proto__>1</__proto__><__proto__>2</__proto__></a>'],
  ['a root named "__proto__"', '<__proto__><b>1</b></__proto__>'],
  ['a child named "#text" beside text', '<a>t<#text>c</#text></a>'],
  ['an attribute that shadows a child', '<a b="attr"><b>child</b><c>3</c></a>'],
  ['names that look like numbers', '<a z="1" 2="two"><9>nine</9><b>b</b><1>one</1></a>'],
  ['attributes: both quotes, references, white space around "="', `<a x = 'one &amp; "two"' y="it's" z="&#x3C;"><b/></a>`],
  ['an attribute without a value', '<a b><c>1</c></a>'],
  ['a self-closing element with attributes', '<a><b x="1" y="2"/><c/><d x="1"></d></a>'],
  ['attributes and text', '<a x="1">text</a>'],
  ['a closing tag with white space', '<a><b>1</b ></a\n>'],
  ['names that end in white space other than the four', '<a\u00a0><b\u2003>1</b\u2003></a\u00a0>'],
  ['a lone CR in text and attributes', '<a x="1\r2">3\r4\r\n5</a>'],
  ['text with a greater-than sign', '<a>1 > 0</a>'],
  ['white space before the declaration', '  \n\t<?xml version="1.0"?><a/>'],
  ['a dotted I in a comment before a DOCTYPE', '<!-- \u0130\u0130\u0130 --><!DOCTYPE a><a>1</a>'],
  ['unicode names and text', '<ä ö="ü"><日本>語</日本></ä>'],
  ['content after the root', '<a>1</a><b>2</b> junk'],
  ['prefixed element names', '<s:Envelope xmlns:s="urn:x"><s:Body>1</s:Body></s:Envelope>']
];

// Malformed documents: both fail, with the same message.
const MALFORMED: [string, string][] = [
  ['empty', ''],
  ['white space only', ' \n '],
  ['text before the root', 'hello <a/>'],
  ['mismatched tags', '<a><b></a></b>'],
  ['a missing closing tag', '<a><b>1</b>'],
  ['the end inside a tag', '<a x="1"'],
  ['the end inside an attribute value', '<a x="1>'],
  ['the end after "="', '<a x='],
  ['a self-closing tag without ">"', '<a/ >'],
  ['an attribute without a value before another', '<a b c="1"/>'],
  ['a question mark in a tag', '<a ?>x</a>'],
  ['an unterminated comment', '<a><!-- x</a>'],
  ['an unterminated declaration', '<?xml version="1.0"'],
  ['an unclosed DOCTYPE', '<!DOCTYPE a [ <!ELEMENT a> '],
  ['an unterminated CDATA', '<a><![CDATA[x</a>'],
  ['an unterminated closing tag', '<a></a'],
  ['a closing tag alone', '</a>']
];

describe('parseXML gives what the SDK parser gives', () => {
  it.each(XML_ANSWERS.map((a) => [a.what, a.xml]))('%s', (_, xml) => expectSame(xml));
  it.each(CORNERS)('%s', (_, xml) => expectSame(xml));
  it.each(MALFORMED)('fails alike: %s', (_, xml) => {
    expect(outcome(sdkParseXML, xml)).toHaveProperty('threw');
    expectSame(xml);
  });
});

// A small, seeded generator of documents built from the pieces that matter:
// names that repeat, collide with attributes or with Object's prototype,
// attributes, texts with references and line breaks, CDATA, comments.
function generator(seed: number) {
  let s = seed;
  const next = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const pick = <T,>(xs: readonly T[]): T => xs[Math.floor(next() * xs.length)];
  const NAMES = ['a', 'b', 'item', 'member', 'key', 'value', 'x:y', '__proto__', 'constructor', '1', 'Ä'];
  const TEXTS = ['', 'text', ' ', '\n  ', '\r\n', 'a &amp; b', '&lt;&gt;', '&#x41;', '&#10;', '&unknown;', '  x  ', '\u00a0', '"q"'];
  const SPACE = ['', ' ', '\n', '\n    ', '\t', '\r\n'];
  const element = (depth: number): string => {
    const name = pick(NAMES);
    let attrs = '';
    const count = next() < 0.7 ? 0 : Math.floor(next() * 3);
    for (let k = 0; k < count; k++) {
      const quote = pick(['"', "'"]);
      attrs += ` ${pick(NAMES)}${pick(['=', ' = '])}${quote}${pick(TEXTS).replace(/["']/g, '')}${quote}`;
    }
    if (next() < 0.15) return `<${name}${attrs}/>`;
    let body = '';
    const parts = depth > 3 ? 1 : Math.floor(next() * 5);
    for (let k = 0; k < parts; k++) {
      const r = next();
      if (r < 0.45 && depth <= 3) body += pick(SPACE) + element(depth + 1);
      else if (r < 0.75) body += pick(TEXTS);
      else if (r < 0.85) body += `<![CDATA[${pick(TEXTS)}]]>`;
      else if (r < 0.95) body += '<!-- c -->';
      else body += pick(SPACE);
    }
    return `<${name}${attrs}>${body}</${name}${pick(['', ' '])}>`;
  };
  const damage = (xml: string): string => {
    const at = Math.floor(next() * xml.length);
    const r = next();
    if (r < 0.4) return xml.slice(0, at);
    if (r < 0.7) return xml.slice(0, at) + xml.slice(at + 1);
    return xml.slice(0, at) + pick(['<', '>', '/', '&', ';', '"', "'", '=', ' ', '\n', '\r', '!', '?', '[', ']', '<!--']) + xml.slice(at);
  };
  return { document: () => `${pick(['', '<?xml version="1.0"?>\n', '<!-- x -->'])}${element(0)}${pick(SPACE)}`, damage };
}

describe('parseXML on generated documents', () => {
  const g = generator(20240512);
  const documents = Array.from({ length: 300 }, () => g.document());
  it('gives what the SDK parser gives for each whole document', () => {
    for (const xml of documents) expectSame(xml);
  });
  it('gives what the SDK parser gives for each damaged one, or the same failure', () => {
    let failures = 0;
    for (const xml of documents) {
      for (let k = 0; k < 4; k++) {
        const damaged = g.damage(xml);
        expectSame(damaged);
        if ((outcome(sdkParseXML, damaged) as { threw?: string }).threw) failures++;
      }
    }
    // The damage does reach the error paths.
    expect(failures).toBeGreaterThan(100);
  });
});

const oneBlock = (text: string) =>
  new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(new TextEncoder().encode(text));
      controller.close();
    }
  });

describe('the SDK clients read their XML answers with it', () => {
  it('an EC2 answer reaches DescribeInstances whole, read by this reader', async () => {
    performance.clearMarks(MARKS.xmlStart);
    (globalThis as { __PELLMORAN_MARKS__?: boolean }).__PELLMORAN_MARKS__ = true;
    const ec2 = new EC2Client({
      region: 'us-east-1',
      credentials: { accessKeyId: 'AKIDEXAMPLE', secretAccessKey: 'secret' },
      requestHandler: {
        handle: async () => ({
          response: { statusCode: 200, headers: { 'content-type': 'text/xml' }, body: oneBlock(EC2_INSTANCES) }
        })
      }
    });
    const answer = await ec2.send(new DescribeInstancesCommand({})).finally(() => {
      delete (globalThis as { __PELLMORAN_MARKS__?: boolean }).__PELLMORAN_MARKS__;
    });
    expect(performance.getEntriesByName(MARKS.xmlStart)).toHaveLength(1);
    expect(answer.Reservations?.map((r) => r.Instances?.map((i) => [i.InstanceId, i.State?.Name, i.Tags?.[0]?.Value]))).toEqual([
      [['i-1234567890abcdef0', 'running', 'Server <1>']],
      [['i-2', 'stopped', undefined], ['i-3', undefined, undefined]]
    ]);
    expect(answer.Reservations?.[0].Instances?.[0].SecurityGroups?.map((g) => g.GroupName)).toEqual(['SecurityGroup1', 'Web & API']);
  });
});
