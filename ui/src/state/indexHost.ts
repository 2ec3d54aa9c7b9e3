// Where the search index's engine runs: in a worker of its own, which also makes the index's three
// commands itself so that the index's text (megabytes for a vault of thousands of notes) never passes
// through the page's thread; or, where no worker can be started (the unit tests), in the page's thread,
// answering at once. Both give the same answers from the same engine (indexEngine.ts, indexWork.ts).
import type { IndexChange } from './indexEngine';
import { IndexWork, type IndexArrival, type IndexReply, type IndexRequest } from './indexWork';

export type { IndexArrival } from './indexWork';

export interface IndexHost {
  /** Applies a change; changes are applied in the order given, each numbered by `seq`. */
  apply(seq: number, change: IndexChange): void;
  load(): Promise<IndexArrival>;
  build(): Promise<IndexArrival>;
  /** Saves the index's text with `save_search_index`; rejects with the command's error. */
  save(): Promise<void>;
  /**
   * The places, in the index's order, of the entries whose body holds the trimmed, lower-cased query;
   * at once where it can. The page's cards are in the same order (searchIndex.ts).
   */
  bodyMatches(q: string): Uint32Array | Promise<Uint32Array>;
  /** Forgets the index (a lock); answers still on their way for the old session are dropped. */
  reset(): void;
}

/** The engine in the page's own thread. */
export class InThreadIndexHost implements IndexHost {
  readonly work = new IndexWork();

  apply(seq: number, change: IndexChange): void {
    this.work.apply(seq, change);
  }
  load(): Promise<IndexArrival> {
    return this.work.load();
  }
  build(): Promise<IndexArrival> {
    return this.work.build();
  }
  save(): Promise<void> {
    return this.work.save();
  }
  bodyMatches(q: string): Uint32Array {
    return this.work.bodyMatches(q);
  }
  reset(): void {
    this.work.reset();
  }
}

/** The engine in a worker; the page's thread only posts the changes and the queries. */
export class WorkerIndexHost implements IndexHost {
  private nextId = 1;
  private readonly waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: unknown) => void }>();

  constructor(private readonly worker: Worker) {
    worker.onmessage = (event: MessageEvent<IndexReply>) => {
      const reply = event.data;
      const waiter = this.waiting.get(reply.id);
      if (!waiter) return;
      this.waiting.delete(reply.id);
      if ('error' in reply) waiter.reject(reply.error);
      else waiter.resolve(reply.value);
    };
  }

  private ask<T>(request: { op: 'load' | 'build' | 'save' | 'reset' } | { op: 'matches'; q: string }): Promise<T> {
    const id = this.nextId++;
    return new Promise<T>((resolve, reject) => {
      this.waiting.set(id, { resolve: resolve as (value: unknown) => void, reject });
      this.worker.postMessage({ ...request, id });
    });
  }

  apply(seq: number, change: IndexChange): void {
    this.worker.postMessage({ op: 'apply', seq, change } satisfies IndexRequest);
  }
  load(): Promise<IndexArrival> {
    return this.ask({ op: 'load' });
  }
  build(): Promise<IndexArrival> {
    return this.ask({ op: 'build' });
  }
  save(): Promise<void> {
    return this.ask({ op: 'save' });
  }
  bodyMatches(q: string): Promise<Uint32Array> {
    return this.ask({ op: 'matches', q });
  }
  reset(): void {
    void this.ask({ op: 'reset' });
  }
}

/** The worker when the page can start one, else the page's own thread. */
export function createIndexHost(): IndexHost {
  if (typeof Worker === 'function' && !import.meta.env.VITEST) {
    try {
      return new WorkerIndexHost(new Worker(new URL('./indexWorker.ts', import.meta.url), { type: 'module', name: 'search index' }));
    } catch (error) {
      console.warn('The search index runs in the page: no worker could be started.', error);
    }
  }
  return new InThreadIndexHost();
}
