// A stand-in for the native command bridge in tests: install it, give handlers
// per command, then look at the recorded calls or emit events to the page.
import type { EventHandler, InvokeArgs, ShellBridge } from '../shell/invoke';

/** A handler answers a call; a thrown value (conventionally a string) rejects it. */
export type CommandHandler = (args: InvokeArgs) => unknown | Promise<unknown>;

export interface RecordedCall {
  command: string;
  args: InvokeArgs;
}

export interface FakeShell {
  readonly calls: RecordedCall[];
  /** Sets (or replaces) the handler of one command. */
  on(command: string, handler: CommandHandler): FakeShell;
  /** The calls of one command, in order. */
  callsOf(command: string): InvokeArgs[];
  /** Delivers an event to every listener of that name. */
  emit(event: string, payload: unknown): void;
  /** Removes the fake from `window`. */
  uninstall(): void;
}

/**
 * Installs a fake `window.__SHELL__`. A command without a handler is rejected
 * with the shell's own text for an unknown command.
 */
export function installFakeShell(handlers: Record<string, CommandHandler> = {}): FakeShell {
  const table = new Map<string, CommandHandler>(Object.entries(handlers));
  const listeners = new Map<string, Set<EventHandler>>();
  const calls: RecordedCall[] = [];

  const bridge: ShellBridge = {
    async invoke(command: string, args: InvokeArgs = {}): Promise<unknown> {
      calls.push({ command, args });
      const handler = table.get(command);
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    listen(event: string, handler: EventHandler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set.delete(handler);
      };
    }
  };
  window.__SHELL__ = bridge;

  const fake: FakeShell = {
    calls,
    on(command, handler) {
      table.set(command, handler);
      return fake;
    },
    callsOf(command) {
      return calls.filter((c) => c.command === command).map((c) => c.args);
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    uninstall() {
      if (window.__SHELL__ === bridge) delete window.__SHELL__;
    }
  };
  return fake;
}

/**
 * What `plugin:http|fetch` with `send: true` answers: the head's length (4
 * bytes, little-endian), the head as JSON, then the body's first block.
 */
export function fetchAnswer(head: Record<string, unknown>, firstBlock: ArrayBuffer | Uint8Array): ArrayBuffer {
  const json = new TextEncoder().encode(JSON.stringify(head));
  const block = firstBlock instanceof Uint8Array ? firstBlock : new Uint8Array(firstBlock);
  const out = new Uint8Array(4 + json.length + block.length);
  new DataView(out.buffer).setUint32(0, json.length, true);
  out.set(json, 4);
  out.set(block, 4 + json.length);
  return out.buffer;
}
