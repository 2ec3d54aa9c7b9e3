// Every read of a file's contents (get_attachment) goes through one queue, so that a grid of
// thumbnails never floods the backend, whose commands run one at a time. Two things a plain
// first-come queue gets wrong are handled here:
// - the viewer's read is what the user is waiting for: it goes ahead of every waiting thumbnail;
// - a read nobody needs any more (a card scrolled away, a viewer closed, the vault locked) is
//   cancelled: a waiting one never starts, a running one is told to abort and its caller is
//   released at once.

export const MAX_CONCURRENT_READS = 4;

/** "urgent" reads (the viewer) go before every waiting "background" read (thumbnails). */
export type ReadPriority = 'urgent' | 'background';

export interface ReadOptions {
  priority?: ReadPriority;
  /** Aborting it cancels the read: its promise rejects with a `ReadCancelled`. */
  signal?: AbortSignal;
}

/** A read's task: starts one backend call and returns its promise; it should abort on `signal`. */
export type ReadTask<T> = (signal: AbortSignal) => Promise<T>;

/** The rejection of a cancelled read. Callers ignore it: nobody is waiting for that result any more. */
export class ReadCancelled extends Error {
  constructor() {
    super('read cancelled');
    this.name = 'ReadCancelled';
  }
}

export function isReadCancelled(error: unknown): error is ReadCancelled {
  return error instanceof ReadCancelled;
}

interface Entry {
  start: () => void;
  cancel: () => void;
}

export class ReadQueue {
  private running = 0;
  private readonly urgent: Entry[] = [];
  private readonly background: Entry[] = [];
  private readonly active = new Set<Entry>();

  constructor(private readonly limit = MAX_CONCURRENT_READS) {}

  /** Calls in flight (a cancelled call counts until its backend call has settled). */
  get inFlight(): number {
    return this.running;
  }

  /** Reads waiting for a slot. */
  get waiting(): number {
    return this.urgent.length + this.background.length;
  }

  /**
   * Runs `task` when a slot is free; settles exactly as the task's promise does, or rejects with a
   * `ReadCancelled` once the read is cancelled (even while its backend call is still running).
   */
  run<T>(task: ReadTask<T>, options: ReadOptions = {}): Promise<T> {
    const { priority = 'background', signal } = options;
    return new Promise<T>((resolve, reject) => {
      if (signal?.aborted) {
        reject(new ReadCancelled());
        return;
      }
      const controller = new AbortController();
      let settled = false;
      const finish = (outcome: () => void) => {
        if (settled) return;
        settled = true;
        signal?.removeEventListener('abort', onAbort);
        outcome();
      };

      const entry: Entry = {
        start: () => {
          this.running += 1;
          this.active.add(entry);
          let promise: Promise<T>;
          try {
            promise = task(controller.signal);
          } catch (error) {
            promise = Promise.reject(error);
          }
          promise.then(
            (value) => finish(() => resolve(value)),
            (error: unknown) => finish(() => reject(error)),
          ).finally(() => {
            // The slot is held until the backend call itself is over, cancelled or not: the
            // backend is still busy with it.
            this.active.delete(entry);
            this.running -= 1;
            this.pump();
          });
        },
        cancel: () => {
          const list = priority === 'urgent' ? this.urgent : this.background;
          const index = list.indexOf(entry);
          if (index >= 0) list.splice(index, 1);
          controller.abort();
          finish(() => reject(new ReadCancelled()));
        },
      };
      const onAbort = () => entry.cancel();
      signal?.addEventListener('abort', onAbort, { once: true });

      (priority === 'urgent' ? this.urgent : this.background).push(entry);
      this.pump();
    });
  }

  /** Cancels every waiting and running read (the vault is being locked). */
  cancelAll(): void {
    for (const entry of [...this.urgent, ...this.background, ...this.active]) entry.cancel();
  }

  private pump(): void {
    while (this.running < this.limit) {
      const next = this.urgent.shift() ?? this.background.shift();
      if (!next) return;
      next.start();
    }
  }
}

const sharedQueue = new ReadQueue();

/** Runs one file read through the page's shared queue (see `ReadQueue.run`). */
export function readQueue<T>(task: ReadTask<T>, options?: ReadOptions): Promise<T> {
  return sharedQueue.run(task, options);
}

/** Cancels every read of the shared queue. */
export function cancelAllReads(): void {
  sharedQueue.cancelAll();
}
