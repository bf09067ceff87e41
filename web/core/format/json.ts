// JSON as display markup: pretty-printed and coloured when the text is a JSON
// object or array, escaped plain text otherwise. The colours of the token
// kinds live in json.css.
import './json.css';
import { parseJsonSource, writeJsonSource } from './jsonSource';

/** Escapes the characters that are markup: & < > " '. */
export function escapeHtml(text: string): string {
  return text
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

type Kind = 'key' | 'string' | 'punctuation' | 'literal' | 'number' | 'comment';

// Tried in this order at each position of the text.
const TOKENS: [Kind | null, RegExp][] = [
  [null, /\s+/y],
  ['comment', /\/\/.*|\/\*[\s\S]*?(?:\*\/|$)/y],
  ['key', /"(?:\\.|[^\\"\r\n])*"(?=\s*:)/y],
  ['string', /"(?:\\.|[^\\"\r\n])*"/y],
  ['punctuation', /[{}[\],:]/y],
  ['literal', /(?:true|false|null)(?![\w$])/y],
  ['number', /-?(?:0x[\da-fA-F]+|\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)(?![\w.$])/y]
];

/**
 * Colours JSON text without re-indenting it: each piece becomes a span whose
 * class names its kind. A text with anything else in it (a bare word, say)
 * comes back as escaped text without any span.
 */
export function highlightJson(text: string): string {
  let out = '';
  let at = 0;
  scan: while (at < text.length) {
    for (const [kind, re] of TOKENS) {
      re.lastIndex = at;
      const m = re.exec(text);
      if (m === null || m[0] === '') continue;
      out += kind === null ? m[0] : `<span class="json-${kind}">${escapeHtml(m[0])}</span>`;
      at += m[0].length;
      continue scan;
    }
    return escapeHtml(text);
  }
  return out;
}

/** The value written out with a 2-space indent, its numbers with the digits of the text. */
function indented(text: string, value: unknown): string {
  try {
    return writeJsonSource(parseJsonSource(text), 2);
  } catch {
    // Nested deeper than the reader goes: written from the parsed value.
    return JSON.stringify(value, null, 2);
  }
}

/**
 * The display form of a text that may be JSON: an object or array is written
 * out again with a 2-space indent and coloured, its numbers as received;
 * anything else is escaped text.
 */
export function formatJsonHtml(text: string): string {
  if (text === '') return '';
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return escapeText(text);
  }
  if (value !== null && typeof value === 'object') return highlightJson(indented(text, value));
  return escapeText(text);
}
