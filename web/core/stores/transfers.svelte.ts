// Transfers under way (S3 downloads and uploads): their bytes so far, their
// total and a way to cancel each. The transfer panel draws them; the code that
// moves the bytes reports through the handle it got from `start`.

export type TransferKind = 'download' | 'upload';

export interface Transfer {
  readonly id: number;
  readonly kind: TransferKind;
  /** What the user knows it by: the file name or the object key. */
  readonly name: string;
  /** Bytes moved so far. */
  bytes: number;
  /** All the bytes, or null while unknown. */
  total: number | null;
  /** Cancel was asked for; the transfer ends as soon as its work notices. */
  cancelled: boolean;
  /** Its last step has begun (an upload's parts are being joined into the object): it can no longer be cancelled. */
  finishing: boolean;
  /** When it started (`performance.now()`): the panel shows only transfers that last. */
  readonly started: number;
}

export interface TransferHandle {
  readonly id: number;
  /** Aborted when the user cancels this transfer; hand it to the work. */
  readonly signal: AbortSignal;
  /** Bytes moved so far, and the total once known. */
  progress(bytes: number, total?: number | null): void;
  /** Its last step has begun: Cancel is no longer offered, and no longer heard. */
  finishing(): void;
  /** The transfer is over (done, failed or cancelled): it leaves the list. */
  end(): void;
}

/** Whole percent of a transfer, or null while its total is unknown. */
export function percentOf(t: Pick<Transfer, 'bytes' | 'total'>): number | null {
  if (t.total === null) return null;
  if (t.total <= 0) return 100;
  return Math.min(100, Math.floor((t.bytes * 100) / t.total));
}

export class TransferStore {
  /** The transfers under way, in the order they started. */
  list = $state<Transfer[]>([]);
  #controllers = new Map<number, AbortController>();
  #nextId = 1;

  start(kind: TransferKind, name: string, total: number | null = null): TransferHandle {
    const id = this.#nextId++;
    const controller = new AbortController();
    this.#controllers.set(id, controller);
    this.list.push({ id, kind, name, bytes: 0, total, cancelled: false, finishing: false, started: performance.now() });
    return {
      id,
      signal: controller.signal,
      progress: (bytes, newTotal) => {
        const t = this.list.find((x) => x.id === id);
        if (!t) return;
        t.bytes = bytes;
        if (newTotal !== undefined) t.total = newTotal;
      },
      finishing: () => {
        const t = this.list.find((x) => x.id === id);
        if (t) t.finishing = true;
      },
      end: () => {
        this.#controllers.delete(id);
        const at = this.list.findIndex((x) => x.id === id);
        if (at >= 0) this.list.splice(at, 1);
      }
    };
  }

  /** Asks the transfer to stop; its work ends it. */
  cancel(id: number): void {
    const t = this.list.find((x) => x.id === id);
    const controller = this.#controllers.get(id);
    if (!t || !controller || t.cancelled || t.finishing) return;
    t.cancelled = true;
    controller.abort();
  }
}

/** The one transfer list of the page. */
export const transferStore = new TransferStore();
