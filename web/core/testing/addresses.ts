// What a page reads from a link: the web view resolves the address (dot
// segments go), the router matches the path decoded (its "%2F" kept) and
// decodes each segment, and the route file reads each name with `namedParam`.
import { namedParam } from '../links/names';

/** The names a page of several segments under `base` reads, one per key, and its address's other parameters. */
export function readBackAll(href: string, base: string, keys: readonly string[]): Record<string, string> | null {
  const url = new URL(href, `http://app.local${base}`);
  const path = url.pathname.split('%25').map(decodeURI).join('%25');
  const match = new RegExp(`^${base}${'/([^/]+)'.repeat(keys.length)}$`).exec(path);
  if (!match) return null;
  const out: Record<string, string> = Object.fromEntries(url.searchParams);
  keys.forEach((key, i) => (out[key] = namedParam(url, decodeURIComponent(match[i + 1]), key)));
  return out;
}
