// The Logs Insights query language for the query editor: a line tokenizer,
// the completion source and the editor's colours.
import type { Completion, CompletionContext, CompletionResult } from '@codemirror/autocomplete';
import { HighlightStyle, StreamLanguage, type StringStream } from '@codemirror/language';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

export const COMMANDS = ['fields', 'filter', 'sort', 'stats', 'limit', 'parse', 'display', 'dedup', 'unmask'] as const;
export const FUNCTIONS = [
  'count', 'avg', 'sum', 'min', 'max', 'pct', 'stddev', 'earliest', 'latest', 'abs', 'ceil', 'floor', 'sqrt', 'log', 'ln',
  'strlen', 'trim', 'ltrim', 'rtrim', 'replace', 'toupper', 'tolower', 'substr', 'concat', 'strcontains', 'ispresent',
  'isempty', 'isblank', 'isValidIp', 'isValidIpV4', 'isValidIpV6', 'datefloor', 'dateceil', 'fromMillis', 'toMillis',
  'bin', 'coalesce'
] as const;
export const SORT_ORDERS = ['asc', 'desc'] as const;
export const OPERATORS = ['and', 'or', 'not', 'in', 'like', 'as', 'by'] as const;
export const BUILT_IN_FIELDS = [
  '@timestamp', '@logStream', '@message', '@log', '@logGroup', '@duration', '@billedDuration', '@type', '@maxMemoryUsed',
  '@memorySize', '@requestId', '@ingestionTime', '@ptr'
] as const;

const lowerSet = (names: readonly string[]) => new Set(names.map((n) => n.toLowerCase()));
const commandSet = lowerSet(COMMANDS);
const functionSet = lowerSet(FUNCTIONS);
const operatorSet = lowerSet(OPERATORS);
const sortSet = lowerSet(SORT_ORDERS);

/** The token classes of the tokenizer. */
export type TokenClass =
  | 'keyword' | 'function' | 'logic' | 'modifier' | 'special' | 'variable' | 'string' | 'number' | 'comment'
  | 'punctuation' | 'operator' | 'regexp';

export interface TokenizerState {
  /** The quote character of a string left open at the end of a line, else null. */
  quote: string | null;
}

/** Reads the rest of a string; at the end of the line the string stays open. */
function readString(stream: StringStream, state: TokenizerState): void {
  let ch: string | void;
  while ((ch = stream.next()) !== undefined) {
    if (ch === '\\') {
      stream.next();
    } else if (ch === state.quote) {
      state.quote = null;
      return;
    }
  }
}

function wordClass(word: string): TokenClass {
  const lower = word.toLowerCase();
  if (commandSet.has(lower)) return 'keyword';
  if (functionSet.has(lower)) return 'function';
  if (operatorSet.has(lower)) return 'logic';
  if (sortSet.has(lower)) return 'modifier';
  return 'variable';
}

/** Reads one token from the stream and answers its class (null: none). */
export function readToken(stream: StringStream, state: TokenizerState): TokenClass | null {
  if (state.quote !== null) {
    readString(stream, state);
    return 'string';
  }
  if (stream.eatSpace()) return null;
  const ch = stream.peek() ?? '';
  if (ch === '#') {
    stream.skipToEnd();
    return 'comment';
  }
  if (ch === '|') {
    stream.next();
    return 'punctuation';
  }
  if (ch === '"' || ch === "'") {
    stream.next();
    state.quote = ch;
    readString(stream, state);
    return 'string';
  }
  if (ch === '@') {
    stream.next();
    stream.eatWhile(/\w/);
    return 'special';
  }
  if (stream.match(/^-?\d+(?:\.\d*)?/)) return 'number';
  if (stream.match(/^[><=!]=?/)) return 'operator';
  if (ch === '/') {
    stream.next();
    let c: string | void;
    while ((c = stream.next()) !== undefined) {
      if (c === '\\') stream.next();
      else if (c === '/') break;
    }
    return 'regexp';
  }
  if ('(),[]'.includes(ch)) {
    stream.next();
    return 'punctuation';
  }
  const word = stream.match(/^[A-Za-z_][\w.]*/);
  if (word && typeof word !== 'boolean') return wordClass(word[0]);
  stream.next();
  return ch === '*' ? 'operator' : null;
}

export const insightsLanguage = StreamLanguage.define<TokenizerState>({
  name: 'logs-insights',
  startState: () => ({ quote: null }),
  copyState: (s) => ({ quote: s.quote }),
  token: readToken,
  tokenTable: {
    keyword: t.keyword,
    function: t.function(t.variableName),
    logic: t.logicOperator,
    modifier: t.modifier,
    special: t.special(t.variableName),
    variable: t.variableName,
    string: t.string,
    number: t.number,
    comment: t.comment,
    punctuation: t.punctuation,
    operator: t.operator,
    regexp: t.regexp
  }
});

export const insightsHighlight = HighlightStyle.define([
  { tag: t.keyword, color: '#ff7b72', fontWeight: 'bold' },
  { tag: t.function(t.variableName), color: '#d2a8ff' },
  { tag: t.logicOperator, color: '#ff7b72' },
  { tag: t.modifier, color: '#ffa657', fontStyle: 'italic' },
  { tag: t.special(t.variableName), color: '#79c0ff' },
  { tag: t.variableName, color: '#c9d1d9' },
  { tag: t.string, color: '#a5d6ff' },
  { tag: t.number, color: '#79c0ff' },
  { tag: t.comment, color: '#6e7681', fontStyle: 'italic' },
  { tag: t.punctuation, color: '#8b949e' },
  { tag: t.operator, color: '#ff7b72' },
  { tag: t.regexp, color: '#7ee787' }
]);

/** A field found in the chosen log group. */
export interface DiscoveredField {
  name: string;
  percent?: number;
}

function vocabulary(fields: readonly DiscoveredField[]): Completion[] {
  const builtIn = new Set<string>(BUILT_IN_FIELDS);
  return [
    ...COMMANDS.map((n) => ({ label: n, type: 'keyword', detail: 'command', boost: 3 })),
    ...FUNCTIONS.map((n) => ({ label: n, type: 'function', detail: 'function', apply: `${n}(`, boost: 2 })),
    ...SORT_ORDERS.map((n) => ({ label: n, type: 'keyword', detail: 'sort order', boost: 1 })),
    ...OPERATORS.map((n) => ({ label: n, type: 'keyword', detail: 'operator', boost: 1 })),
    ...BUILT_IN_FIELDS.map((n) => ({ label: n, type: 'variable', detail: 'built-in field', boost: 2 })),
    ...fields
      .filter((f) => !builtIn.has(f.name))
      .map((f) => ({
        label: f.name,
        type: 'property',
        detail: f.percent === undefined || f.percent === null ? 'field' : `${f.percent}% of events`,
        boost: 1
      }))
  ];
}

const WORD = /[@\w.]*/;

/** The completion source over the vocabulary and the discovered fields. */
export function insightsCompletions(fields: readonly DiscoveredField[]) {
  const entries = vocabulary(fields);
  return (context: CompletionContext): CompletionResult | null => {
    const word = context.matchBefore(WORD);
    const text = word?.text ?? '';
    if (text === '' && !context.explicit) return null;
    const prefix = text.toLowerCase();
    return {
      from: word?.from ?? context.pos,
      options: entries.filter((e) => e.label.toLowerCase().startsWith(prefix)),
      validFor: /^[@\w.]*$/
    };
  };
}

const MONO = 'ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, "Liberation Mono", "Courier New", monospace';

export const insightsTheme = EditorView.theme(
  {
    '&': { backgroundColor: 'rgba(3, 7, 17, 0.5)', fontSize: '13px', height: '100%', minHeight: '120px', maxHeight: '300px' },
    '&.cm-focused': { outline: 'none' },
    '.cm-content': { fontFamily: MONO, caretColor: '#79c0ff', padding: '8px 0' },
    '.cm-scroller': { fontFamily: MONO, overflow: 'auto' },
    '.cm-gutters': { backgroundColor: 'rgba(3, 7, 17, 0.5)', borderRight: '1px solid #30363d', color: '#6e7681' },
    '.cm-activeLineGutter': { backgroundColor: '#161b22', color: '#c9d1d9' },
    '.cm-activeLine': { backgroundColor: 'rgba(22, 27, 34, 0.5)' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#79c0ff' },
    '.cm-selectionBackground, ::selection': { backgroundColor: 'rgba(56, 139, 253, 0.2)' },
    '&.cm-focused .cm-selectionBackground, &.cm-focused ::selection': { backgroundColor: 'rgba(56, 139, 253, 0.3)' },
    '.cm-tooltip': { backgroundColor: '#1c2128', border: '1px solid #30363d', borderRadius: '6px', boxShadow: '0 8px 24px rgba(0,0,0,0.4)' },
    '.cm-tooltip.cm-tooltip-autocomplete > ul': { fontFamily: MONO, fontSize: '12px' },
    '.cm-tooltip.cm-tooltip-autocomplete > ul > li': { padding: '4px 8px', color: '#c9d1d9' },
    '.cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]': { backgroundColor: 'rgba(56, 139, 253, 0.2)', color: '#ffffff' },
    '.cm-completionLabel': { color: '#c9d1d9' },
    '.cm-completionDetail': { color: '#8b949e', fontStyle: 'italic', marginLeft: '8px' },
    '.cm-completionMatchedText': { color: '#79c0ff', fontWeight: 'bold', textDecoration: 'none' }
  },
  { dark: true }
);
