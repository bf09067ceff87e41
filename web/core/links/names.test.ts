import { describe, expect, it } from 'vitest';
import { readBackAll } from '../testing/addresses';
import { namedHref, namedPath } from './names';

function readBack(href: string, base: string): string | null {
  return readBackAll(href, base, ['name'])?.name ?? null;
}

describe('the address of a named page', () => {
  it.each(['alice', '.', '..', '-', '...', 'a+b=c,d@e.f_g-h', 'x:y', 'with/slash', 'a%41', '100%', 'q?x#y', 'grüße ✓'])('reads back %j', (name) => {
    expect(readBack(namedHref('/iam/users', name), '/iam/users')).toBe(name);
  });

  it('writes ordinary names as one segment, and "." and ".." into the query', () => {
    expect(namedHref('/iam/users', 'alice+ops@corp')).toBe('/iam/users/alice+ops@corp');
    expect(namedHref('/iam/users', 'a b/c')).toBe('/iam/users/a%20b%2Fc');
    expect(namedHref('/iam/users', '..')).toBe('/iam/users/-?name=..');
  });
});

describe('the address of a page named by several names', () => {
  const names = ['app', '.', '..', '-', 'a/../b', 'x#y?z', '50%41', 'grüße ✓'];
  it.each(names.flatMap((group) => names.map((stream) => [group, stream])))('reads back %j and %j', (group, stream) => {
    const href = namedPath('/cloudwatch/logs', { group, stream }, { time: '1700000000000' });
    expect(readBackAll(href, '/cloudwatch/logs', ['group', 'stream'])).toEqual({ group, stream, time: '1700000000000' });
  });

  it('writes the stand-in only for a "." or ".." name, under its own key', () => {
    expect(namedPath('/cloudwatch/logs', { group: '..', stream: 's1' })).toBe('/cloudwatch/logs/-/s1?group=..');
    expect(namedPath('/cloudwatch/logs', { group: 'g', stream: '.' }, { time: '5' })).toBe('/cloudwatch/logs/g/-?stream=.&time=5');
    expect(namedPath('/cloudwatch/logs', { group: '/aws/lambda/fn' })).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Ffn');
  });
});
