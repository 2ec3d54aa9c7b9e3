// The search index's engine at work: the changes, the index's three commands and the queries, the
// same wherever it runs (the index worker, or the page's own thread where no worker can be started).
import { invokeCommand } from './commands';
import { IndexEngine, readSavedIndex, warmEntries, warmEntryTexts, type IndexCards, type IndexChange } from './indexEngine';
import type { SearchEntry } from './records';

/** What loading or building the index gave. */
export type IndexArrival =
  /** `load_search_index` answered no index (null or an empty text). */
  | { kind: 'none' }
  /** The saved index is no JSON list; `error` says why. */
  | { kind: 'unreadable'; error: unknown }
  /** The command was refused (its error text), or a lock came first (`stale`). */
  | { kind: 'failed'; error: unknown; stale?: boolean }
  /**
   * The index arrived: every entry's card after this session's earlier changes were put onto it,
   * which were there (`replayed`), and the last change it includes (`through`).
   */
  | { kind: 'adopted'; cards: IndexCards; replayed: boolean; through: number };

/** The work of the host's engine, wherever it runs. */
export class IndexWork {
  readonly engine = new IndexEngine();
  private epoch = 0;
  private applied = 0;
  private warming: ReturnType<typeof setTimeout> | null = null;

  apply(seq: number, change: IndexChange): void {
    this.engine.apply(change);
    this.applied = seq;
  }

  async load(): Promise<IndexArrival> {
    const epoch = this.epoch;
    let text: string | null;
    try {
      text = await invokeCommand('load_search_index');
    } catch (error) {
      return { kind: 'failed', error, stale: epoch !== this.epoch };
    }
    if (epoch !== this.epoch) return { kind: 'failed', error: null, stale: true };
    const reading = readSavedIndex(text);
    if (reading.kind !== 'entries') return reading;
    return this.adopt(reading.entries);
  }

  async build(): Promise<IndexArrival> {
    const epoch = this.epoch;
    let entries: SearchEntry[];
    try {
      entries = await invokeCommand('build_search_index');
    } catch (error) {
      return { kind: 'failed', error, stale: epoch !== this.epoch };
    }
    if (epoch !== this.epoch) return { kind: 'failed', error: null, stale: true };
    return this.adopt(entries);
  }

  private adopt(entries: readonly SearchEntry[]): IndexArrival {
    const replayed = this.engine.adopt(entries);
    this.warmInBackground();
    return { kind: 'adopted', cards: this.engine.cards(), replayed, through: this.applied };
  }

  async save(): Promise<void> {
    await invokeCommand('save_search_index', { data: this.engine.text() });
  }

  bodyMatches(q: string): Uint32Array {
    return this.engine.bodyMatches(q);
  }

  reset(): void {
    this.epoch += 1;
    this.engine.reset();
    if (this.warming !== null) clearTimeout(this.warming);
    this.warming = null;
  }

  // The first query and the first save would otherwise lower-case, table and write out every body;
  // done a slice at a time, other messages are answered in between.
  private warmInBackground(): void {
    if (this.warming !== null) clearTimeout(this.warming);
    const pending = [...this.engine.list()];
    const step = () => {
      this.warming = null;
      const slice = pending.splice(0, 250);
      warmEntries(slice);
      warmEntryTexts(slice);
      if (pending.length > 0) this.warming = setTimeout(step, 0);
    };
    this.warming = setTimeout(step, 0);
  }
}

/** A message to the index worker. */
export type IndexRequest =
  | { op: 'apply'; seq: number; change: IndexChange }
  | { op: 'load' | 'build' | 'save' | 'reset'; id: number }
  | { op: 'matches'; id: number; q: string };

/** The worker's answer to a request with an id. */
export type IndexReply = { id: number; value: unknown } | { id: number; error: unknown };

/**
 * Answers the page's requests with `work` (the worker's side of WorkerIndexHost). A reply's byte
 * arrays are handed over (`transfer`), not copied.
 */
export function serveIndexRequests(
  work: IndexWork,
  post: (reply: IndexReply, transfer: Transferable[]) => void,
): (request: IndexRequest) => void {
  const answer = (id: number, run: () => unknown) => {
    Promise.resolve()
      .then(run)
      .then(
        (value) => post({ id, value: value ?? null }, value instanceof Uint32Array ? [value.buffer] : []),
        (error: unknown) => post({ id, error }, []),
      );
  };
  return (request) => {
    switch (request.op) {
      case 'apply':
        work.apply(request.seq, request.change);
        return;
      case 'load':
        return answer(request.id, () => work.load());
      case 'build':
        return answer(request.id, () => work.build());
      case 'save':
        return answer(request.id, () => work.save());
      case 'matches':
        return answer(request.id, () => work.bodyMatches(request.q));
      case 'reset':
        work.reset();
        return answer(request.id, () => null);
    }
  };
}

