// A page of one named resource whose name is the last piece of its address
// ("/iam/users/alice", "/elasticbeanstalk/application/shop"). The name goes in
// as one encoded segment, which the router decodes back. Only "." and ".."
// cannot stand there: a URL parser takes them (written as "%2E" too) as steps
// of the path, and the page would become the list's or the one above. Such a
// name goes into the query instead, under a stand-in segment, and the query
// wins when it is there ("/iam/users/-?name=.."). A page named by several names
// (a log group and its stream) does so for each, under a key of its own.

const STAND_IN = '-';

/** One path segment: encoded, with the characters a segment carries as they are left readable ("alice+ops@corp"). */
const segment = (name: string) => encodeURIComponent(name).replace(/%(2B|3D|2C|40|3A)/g, (code) => decodeURIComponent(code));

/** The address of the page of `name` under `base` ("/iam/users"). */
export function namedHref(base: string, name: string): string {
  return namedPath(base, { name });
}

/**
 * The address of a page named by several names in a row, each its own segment
 * and its own key ("/cloudwatch/logs/GROUP/STREAM" from `{ group, stream }`):
 * a "." or ".." goes into the query under its key, a stand-in in its place.
 * `query` adds the page's other parameters ("time", "dimensions").
 */
export function namedPath(base: string, names: Readonly<Record<string, string>>, query: Readonly<Record<string, string>> = {}): string {
  let path = base;
  const pairs: string[] = [];
  for (const [key, name] of Object.entries(names)) {
    if (name === '.' || name === '..') {
      path += `/${STAND_IN}`;
      pairs.push(`${key}=${encodeURIComponent(name)}`);
    } else {
      path += `/${segment(name)}`;
    }
  }
  for (const [key, value] of Object.entries(query)) pairs.push(`${key}=${encodeURIComponent(value)}`);
  return pairs.length === 0 ? path : `${path}?${pairs.join('&')}`;
}

/** The name a page's address carries under `key`: the query's when it has one, else the route's segment (as the router decoded it). */
export function namedParam(url: URL, segment: string | undefined, key = 'name'): string {
  return url.searchParams.get(key) ?? segment ?? '';
}
