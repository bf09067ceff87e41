import { describe, expect, it } from 'vitest';
import { namedHref, namedParam } from './names';

// What a page reads from a link: the web view resolves the address, the router
// matches the path decoded (its "%2F" kept) and decodes the last segment.
function readBack(href: string, base: string): string | null {
  const url = new URL(href, `http://app.local${base}`);
  const path = url.pathname.split('%25').map(decodeURI).join('%25');
  const match = new RegExp(`^${base}/([^/]+)$`).exec(path);
  return match ? namedParam(url, decodeURIComponent(match[1])) : null;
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
