// The page bridge the shell puts into every page (window.__SHELL__), read from
// its source and run against a stand-in window: how a call's arguments leave
// the page, over the web-process module's direct line and over the scheme.
import { describe, expect, it } from 'vitest';

const sources = import.meta.glob<string>('/src/shell/bridge_script.cpp', { query: '?raw', import: 'default', eager: true });
const source = sources['/src/shell/bridge_script.cpp'];
const script = /R"JS\(([\s\S]*?)\)JS"/.exec(source)![1]
  .replace('@IPC_BASE@', 'pellmoran://localhost/__ipc__/')
  .replace('@ARGS_WITH_BYTES@', 'application/x-pellmoran-args');

type Done = (kind: number, value: unknown) => void;
interface Posted {
  command: string;
  type: string;
  body: unknown;
}
interface Fetched {
  url: string;
  type: string;
  body: unknown;
}
interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

/** Runs the bridge in a window of its own; with `direct`, the module's line is there. */
function load(direct: boolean) {
  const posted: Posted[] = [];
  const fetched: Fetched[] = [];
  const win: Record<string, unknown> = {
    fetch: async (url: string, init: { body: unknown; headers: Record<string, string> }) => {
      fetched.push({ url, type: init.headers['Content-Type'], body: init.body });
      return new Response('null', { status: 200, headers: { 'Content-Type': 'application/json' } });
    }
  };
  if (direct) {
    win.__SHELL_POST__ = (command: string, type: string, body: unknown, done: Done) => {
      posted.push({ command, type, body });
      done(0, 'null');
    };
  }
  new Function('window', script)(win);
  return { bridge: win.__SHELL__ as Bridge, posted, fetched, win };
}

/** Reads a body of arguments with byte values back: the header, then the bytes at their places. */
function decode(body: Uint8Array): { header: { args: unknown; bytes: [string, number][] }; parts: Uint8Array[] } {
  const length = new DataView(body.buffer, body.byteOffset, body.byteLength).getUint32(0, true);
  const header = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length)));
  const parts: Uint8Array[] = [];
  let at = 4 + length;
  for (const [, n] of header.bytes) {
    parts.push(body.subarray(at, at + n));
    at += n;
  }
  expect(at).toBe(body.length);
  return { header, parts };
}

function joined(pieces: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

describe('the page bridge', () => {
  it('sends the bytes of save_file beside the JSON, never as numbers, and hands the module the caller\'s own buffer', async () => {
    const { bridge, posted, win } = load(true);
    expect(win.__SHELL_POST__).toBeUndefined();
    const data = new Uint8Array([0, 1, 2, 254, 255]);
    await bridge.invoke('save_file', { path: '/tmp/a b', data });
    expect(posted).toHaveLength(1);
    expect(posted[0].command).toBe('save_file');
    expect(posted[0].type).toBe('application/x-pellmoran-args');
    const pieces = posted[0].body as Uint8Array[];
    expect(Array.isArray(pieces)).toBe(true);
    expect(pieces[1].buffer).toBe(data.buffer);
    const { header, parts } = decode(joined(pieces));
    expect(header).toEqual({ args: { path: '/tmp/a b', data: null }, bytes: [['/data', 5]] });
    expect(Array.from(parts[0])).toEqual([0, 1, 2, 254, 255]);
  });

  it.each([
    ['a nested typed array', { clientConfig: { url: 'u', data: new Uint8Array([7, 8]) } }, { clientConfig: { url: 'u', data: null } }, [['/clientConfig/data', 2]], [[7, 8]]],
    ['an ArrayBuffer', { data: new Uint8Array([5]).buffer }, { data: null }, [['/data', 1]], [[5]]],
    ['a view into a larger buffer', { data: new Uint16Array([0x0102, 0x0304]).subarray(1) }, { data: null }, [['/data', 2]], [[4, 3]]],
    ['an empty buffer', { data: new Uint8Array(0) }, { data: null }, [['/data', 0]], [[]]],
    ['keys that need escaping, in arrays', { 'a/b~': [1, new Uint8Array([9])] }, { 'a/b~': [1, null] }, [['/a~1b~0/1', 1]], [[9]]],
    ['two values', { x: new Uint8Array([1]), y: { z: new Uint8Array([2, 3]) } }, { x: null, y: { z: null } }, [['/x', 1], ['/y/z', 2]], [[1], [2, 3]]]
  ])('takes out %s at its JSON pointer', async (_, args, placed, list, bytes) => {
    const { bridge, posted } = load(true);
    await bridge.invoke('c', args);
    const { header, parts } = decode(joined(posted[0].body as Uint8Array[]));
    expect(header.args).toEqual(placed);
    expect(header.bytes).toEqual(list);
    expect(parts.map((p) => Array.from(p))).toEqual(bytes);
  });

  it('leaves arguments without byte values as JSON, numbers included', async () => {
    const { bridge, posted } = load(true);
    await bridge.invoke('save_file', { path: '/f', data: [0, 255] });
    await bridge.invoke('get_os');
    expect(posted.map((p) => [p.type, p.body])).toEqual([
      ['application/json', '{"path":"/f","data":[0,255]}'],
      ['application/json', '{}']
    ]);
  });

  it('sends a raw payload as bytes', async () => {
    const { bridge, posted } = load(true);
    const raw = new Uint8Array([1, 2]);
    await bridge.invoke('c', raw);
    expect(posted[0].type).toBe('application/octet-stream');
    expect(posted[0].body).toBe(raw);
  });

  it('without the module, POSTs the same body in one piece to the scheme', async () => {
    const { bridge, fetched } = load(false);
    await expect(bridge.invoke('save_file', { path: '/f', data: new Uint8Array([3, 4]) })).resolves.toBeNull();
    expect(fetched[0].url).toBe('pellmoran://localhost/__ipc__/save_file');
    expect(fetched[0].type).toBe('application/x-pellmoran-args');
    const { header, parts } = decode(fetched[0].body as Uint8Array);
    expect(header).toEqual({ args: { path: '/f', data: null }, bytes: [['/data', 2]] });
    expect(Array.from(parts[0])).toEqual([3, 4]);
  });
});
