// JSON laid out anew without being re-written: only the white space between
// the tokens changes, every string, number and name stays exactly as written.
// JSON.parse followed by JSON.stringify would round integers beyond 2^53 and
// long decimals to doubles, drop repeated member names and rewrite escapes;
// a value that is shown indented and saved compact must not change that way.

const PUNCTUATION = '{}[],:';
const BLANK = ' \t\n\r';

/**
 * The tokens of a JSON text, white space left out: punctuation, strings with
 * their quotes and escapes, numbers and literals as written. Null when the text
 * is not JSON.
 */
export function jsonTokens(text: string): string[] | null {
  try {
    JSON.parse(text);
  } catch {
    return null;
  }
  // The text is valid JSON from here on, so the scan can be simple.
  const tokens: string[] = [];
  let at = 0;
  while (at < text.length) {
    const c = text[at];
    if (BLANK.includes(c)) {
      at++;
    } else if (PUNCTUATION.includes(c)) {
      tokens.push(c);
      at++;
    } else if (c === '"') {
      let end = at + 1;
      while (text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
      tokens.push(text.slice(at, end + 1));
      at = end + 1;
    } else {
      let end = at + 1;
      while (end < text.length && !BLANK.includes(text[end]) && !PUNCTUATION.includes(text[end]) && text[end] !== '"') end++;
      tokens.push(text.slice(at, end));
      at = end;
    }
  }
  return tokens;
}

const CLOSING: Record<string, string> = { '{': '}', '[': ']' };

/**
 * The JSON text laid out with `indent` spaces per level (one member or element
 * per line, a blank after each colon, empty objects and arrays kept as `{}` and
 * `[]`), or compact without any white space when `indent` is 0: the layout of
 * JSON.stringify, with every token kept as written. Null when the text is not JSON.
 */
export function layoutJson(text: string, indent: number): string | null {
  const tokens = jsonTokens(text);
  if (tokens === null) return null;
  const unit = ' '.repeat(Math.max(0, indent));
  let depth = 0;
  const newLine = () => (unit === '' ? '' : '\n' + unit.repeat(depth));
  let out = '';
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t === '{' || t === '[') {
      if (tokens[i + 1] === CLOSING[t]) {
        out += t + CLOSING[t];
        i++;
      } else {
        depth++;
        out += t + newLine();
      }
    } else if (t === '}' || t === ']') {
      depth--;
      out += newLine() + t;
    } else if (t === ',') {
      out += ',' + newLine();
    } else if (t === ':') {
      out += unit === '' ? ':' : ': ';
    } else {
      out += t;
    }
  }
  return out;
}
