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

/**
 * The address and route parameters a route file reads when the page follows
 * `href`, as the router matches it: the web view resolves the address against
 * its origin, the router decodes the path (but "%25") and matches it against
 * the route's folders (`[name]` one segment, `[...rest]` what is left, maybe
 * nothing), then decodes each parameter. Null when the route does not match.
 */
export function routed(href: string, routeId: string, origin = 'pellmoran://localhost/'): { url: URL; params: Record<string, string> } | null {
  const url = new URL(href, origin);
  const names: string[] = [];
  const pattern = routeId
    .split('/')
    .slice(1)
    .map((segment) => {
      const param = /^\[(\.\.\.)?(\w+)\]$/.exec(segment);
      if (!param) return '/' + segment.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      names.push(param[2]);
      return param[1] ? '(?:/([^]*))?' : '/([^/]+)';
    })
    .join('');
  const path = url.pathname.split('%25').map(decodeURI).join('%25');
  const match = new RegExp(`^${pattern}/?$`).exec(path);
  if (!match) return null;
  return { url, params: Object.fromEntries(names.map((name, i) => [name, decodeURIComponent(match[i + 1] ?? '')])) };
}
