import { CompletionContext, type Completion } from '@codemirror/autocomplete';
import { StringStream } from '@codemirror/language';
import { EditorState } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { insightsCompletions, readToken, type DiscoveredField, type TokenizerState } from './insightsLanguage';

/** The tokens of the lines as [text, class] pairs, the state carried from line to line. */
function tokens(...lines: string[]): [string, string | null][][] {
  const state: TokenizerState = { quote: null };
  return lines.map((line) => {
    const stream = new StringStream(line, 4, 2);
    const out: [string, string | null][] = [];
    while (!stream.eol()) {
      stream.start = stream.pos;
      const cls = readToken(stream, state);
      if (stream.current().trim() !== '') out.push([stream.current(), cls]);
    }
    return out;
  });
}

function complete(text: string, fields: DiscoveredField[] = [], explicit = false): Completion[] | null {
  const state = EditorState.create({ doc: text });
  const result = insightsCompletions(fields)(new CompletionContext(state, text.length, explicit));
  return result ? [...result.options] : null;
}

describe('the Logs Insights tokenizer', () => {
  it.each([
    ['STATS', 'keyword'],
    ['stats', 'keyword'],
    ['isvalidip', 'function'],
    ['isValidIpV4', 'function'],
    ['AND', 'logic'],
    ['desc', 'modifier'],
    ['duration.ms', 'variable'],
    ['@', 'special'],
    ['@timestamp', 'special'],
    ['-5', 'number'],
    ['3.14', 'number'],
    ['!=', 'operator'],
    ['>=', 'operator'],
    ['=', 'operator'],
    ['*', 'operator'],
    ['|', 'punctuation'],
    ['(', 'punctuation'],
    ['# a note', 'comment'],
    ['"a \\" b"', 'string'],
    ['/ab\\/c/', 'regexp']
  ])('reads %j as %s', (text, cls) => {
    expect(tokens(text)).toEqual([[[text, cls]]]);
  });

  it('reads the regular expression in a/b/', () => {
    expect(tokens('a/b/')).toEqual([[['a', 'variable'], ['/b/', 'regexp']]]);
  });

  it('keeps a single-quoted string open across lines until a single quote closes it', () => {
    expect(tokens("filter @message = 'it \"is", 'still', "here' | limit 5")).toEqual([
      [['filter', 'keyword'], ['@message', 'special'], ['=', 'operator'], ["'it \"is", 'string']],
      [['still', 'string']],
      [["here'", 'string'], ['|', 'punctuation'], ['limit', 'keyword'], ['5', 'number']]
    ]);
  });

  it('gives other characters no class', () => {
    expect(tokens('a;')).toEqual([[['a', 'variable'], [';', null]]]);
  });
});

describe('the Logs Insights completion', () => {
  it('offers nothing for an empty word unless asked', () => {
    expect(complete('fields ')).toBeNull();
    expect(complete('fields ', [], true)?.length).toBeGreaterThan(60);
  });

  it('lists commands before functions and marks each entry', () => {
    const s = complete('s')!;
    expect(s.map((o) => o.label)).toEqual(['sort', 'stats', 'sum', 'stddev', 'sqrt', 'strlen', 'substr', 'strcontains']);
    expect(s.map((o) => [o.type, o.detail, o.boost])[0]).toEqual(['keyword', 'command', 3]);
    expect(s.find((o) => o.label === 'sum')).toMatchObject({ type: 'function', detail: 'function', apply: 'sum(', boost: 2 });
    expect(complete('cou')!.map((o) => o.apply)).toEqual(['count(']);
  });

  it('offers built-in and discovered fields starting with "@" once each', () => {
    const fields = [{ name: '@message', percent: 100 }, { name: '@custom', percent: 0 }, { name: 'level' }, { name: '@other' }];
    const at = complete('@', fields)!;
    expect(at.filter((o) => o.label === '@message')).toEqual([{ label: '@message', type: 'variable', detail: 'built-in field', boost: 2 }]);
    expect(at.filter((o) => o.type === 'property')).toEqual([
      { label: '@custom', type: 'property', detail: '0% of events', boost: 1 },
      { label: '@other', type: 'property', detail: 'field', boost: 1 }
    ]);
    expect(complete('LEV', fields)!.map((o) => o.label)).toEqual(['level']);
  });
});
