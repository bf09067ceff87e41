// Addresses of S3 pages: the object browser at a prefix and the page of one
// object. Every console that links to an object makes its address here, and the
// object page reads it back here, so that any key S3 allows opens itself.
//
// An object's address carries its key in the path, each piece between the "/"
// separators percent-encoded ("/objects/detail/docs/report%231.pdf"), as long as
// the path can carry it unchanged. A URL parser resolves "." and ".." pieces
// (also written as "%2E"), and the router drops empty pieces and a trailing "/":
// a key with such a piece ("a/../b.txt", "x/./y.txt", "dir/..", "a//b", "x/")
// goes whole into the query instead ("/objects/detail?key=a%2F..%2Fb.txt").
// Both forms are read back; the query wins when it is there.

const DETAIL = '/objects/detail';

/** The bucket's part of every S3 page's address. */
export function bucketHref(bucket: string): string {
  return `/s3/bucket/${encodeURIComponent(bucket)}`;
}

/** The object browser at a prefix (the bucket's top level without one). */
export function objectsHref(bucket: string, prefix = ''): string {
  const base = `${bucketHref(bucket)}/objects`;
  return prefix === '' ? base : `${base}?prefix=${encodeURIComponent(prefix)}`;
}

/** Whether each piece of the key survives a URL's path as it is. */
function pathCarries(key: string): boolean {
  return key.split('/').every((piece) => piece !== '' && piece !== '.' && piece !== '..');
}

/** The page of one object. */
export function objectHref(bucket: string, key: string): string {
  const base = bucketHref(bucket) + DETAIL;
  if (pathCarries(key)) return `${base}/${key.split('/').map(encodeURIComponent).join('/')}`;
  return `${base}?key=${encodeURIComponent(key)}`;
}

function decodePiece(piece: string): string {
  try {
    return decodeURIComponent(piece);
  } catch {
    // A stray "%" typed into the address: taken as it stands.
    return piece;
  }
}

/**
 * The bucket and key an object page's address names, whichever form made it
 * (also the path form of addresses and bookmarks of earlier versions). Null
 * when the address is no object page's.
 */
export function objectAddress(url: URL): { bucket: string; key: string } | null {
  const match = /^\/s3\/bucket\/([^/]+)\/objects\/detail(?:\/(.*))?$/.exec(url.pathname);
  if (!match) return null;
  const bucket = decodePiece(match[1]);
  const inQuery = url.searchParams.get('key');
  if (inQuery !== null) return { bucket, key: inQuery };
  return { bucket, key: (match[2] ?? '').split('/').map(decodePiece).join('/') };
}
