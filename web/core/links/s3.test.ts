import { describe, expect, it } from 'vitest';
import { objectAddress, objectHref, objectsHref } from './s3';

// Addresses are read back as the web view reads them: resolved against the page's origin.
const ORIGINS = ['pellmoran://localhost/', 'http://localhost/'];
const read = (href: string, origin = ORIGINS[0]) => objectAddress(new URL(href, origin));

describe('S3 object addresses', () => {
  it.each([
    'docs/report.pdf',
    'b.txt',
    'a/../b.txt',
    'x/./y.txt',
    'dir/..',
    '..',
    '.',
    './x',
    'a/%2e%2E/b',
    '.%2e/c',
    'a//b',
    '/leading',
    'folder/',
    'a b/#1?.txt',
    '100%/x',
    '50% off.txt',
    'c++/x+y.txt',
    'q?a=1&b=2#frag',
    'tab\tand\nnewline',
    'Grüße/日本語/🚀.txt',
    '\u202Egnp.exe',
    '.env',
    'back\\slash'
  ])('%j reads back as itself', (key) => {
    const href = objectHref('my.bucket-1', key);
    for (const origin of ORIGINS) expect(read(href, origin)).toEqual({ bucket: 'my.bucket-1', key });
  });

  it('keeps a plain key in the path, each piece encoded, and the others in the query', () => {
    expect(objectHref('b', 'docs/report.pdf')).toBe('/s3/bucket/b/objects/detail/docs/report.pdf');
    expect(objectHref('b', 'a b/#1?.txt')).toBe('/s3/bucket/b/objects/detail/a%20b/%231%3F.txt');
    expect(objectHref('b', 'a/../b.txt')).toBe('/s3/bucket/b/objects/detail?key=a%2F..%2Fb.txt');
    expect(objectHref('b', 'x/')).toBe('/s3/bucket/b/objects/detail?key=x%2F');
  });

  it('reads the path form of earlier addresses and bookmarks, and nothing else', () => {
    expect(read('/s3/bucket/my%20b/objects/detail/a%20b/100%25/x')).toEqual({ bucket: 'my b', key: 'a b/100%/x' });
    expect(read('/s3/bucket/b/objects/detail/bad%zz')).toEqual({ bucket: 'b', key: 'bad%zz' });
    expect(read('/s3/bucket/b/objects?prefix=a%2F')).toBeNull();
    expect(read('/ec2/instances')).toBeNull();
  });

  it('opens the browser at a prefix', () => {
    expect(objectsHref('my bucket')).toBe('/s3/bucket/my%20bucket/objects');
    expect(objectsHref('my bucket', 'a/b c/')).toBe('/s3/bucket/my%20bucket/objects?prefix=a%2Fb%20c%2F');
  });
});
