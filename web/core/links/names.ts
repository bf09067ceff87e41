// A page of one named resource whose name is the last piece of its address
// ("/iam/users/alice", "/elasticbeanstalk/application/shop"). The name goes in
// as one encoded segment, which the router decodes back. Only "." and ".."
// cannot stand there: a URL parser takes them (written as "%2E" too) as steps
// of the path, and the page would become the list's or the one above. Such a
// name goes into the query instead, under a stand-in segment, and the query
// wins when it is there ("/iam/users/-?name=..").

const STAND_IN = '-';

/** One path segment: encoded, with the characters a segment carries as they are left readable ("alice+ops@corp"). */
const segment = (name: string) => encodeURIComponent(name).replace(/%(2B|3D|2C|40|3A)/g, (code) => decodeURIComponent(code));

/** The address of the page of `name` under `base` ("/iam/users"). */
export function namedHref(base: string, name: string): string {
  if (name === '.' || name === '..') return `${base}/${STAND_IN}?name=${encodeURIComponent(name)}`;
  return `${base}/${segment(name)}`;
}

/** The name a page's address carries: the query's when it has one, else the route's segment (as the router decoded it). */
export function namedParam(url: URL, segment: string | undefined): string {
  return url.searchParams.get('name') ?? segment ?? '';
}
