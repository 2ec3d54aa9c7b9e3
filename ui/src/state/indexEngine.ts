// The search index's entries and all the work on their text: reading a saved or built index, keeping
// it current, finding the bodies that hold a query, the cards' previews and word counts, and the text
// that is saved. It runs in a worker of its own (indexWorker.ts), so that parsing, searching and
// writing out thousands of bodies never hold up the page; where no worker can be started (the unit
// tests) the same code runs in the page's thread (indexHost.ts). It imports nothing of the page.
import { indexCardOf, type IndexCard } from '../shared/cardText';
import type { SearchEntry } from './records';

/** A change the page makes to the index, applied in the order it was made. */
export type IndexChange =
  | { kind: 'set'; entry: SearchEntry }
  | { kind: 'patch'; id: string; fields: Partial<Pick<SearchEntry, 'title' | 'tags'>> }
  | { kind: 'remove'; id: string };

/** Every entry's id and card, in the index's order. */
export interface IndexCards {
  ids: string[];
  cards: IndexCard[];
}

/** What reading a saved index's text gave. */
export type SavedIndexReading =
  | { kind: 'none' }
  | { kind: 'entries'; entries: SearchEntry[] }
  | { kind: 'unreadable'; error: unknown };

function isSearchEntry(value: unknown): value is SearchEntry {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  return (
    typeof entry.id === 'string' &&
    typeof entry.title === 'string' &&
    typeof entry.body_text === 'string' &&
    Array.isArray(entry.tags) &&
    entry.tags.every((tag) => typeof tag === 'string')
  );
}

/**
 * The entries of a saved index's text (`load_search_index`): none for no text or an empty one; the
 * entries that are whole search records for a JSON list; unreadable for anything else.
 */
export function readSavedIndex(text: string | null): SavedIndexReading {
  if (text === null || text === '') return { kind: 'none' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    return { kind: 'unreadable', error };
  }
  if (!Array.isArray(parsed)) return { kind: 'unreadable', error: 'the saved index is not a list' };
  return { kind: 'entries', entries: parsed.filter(isSearchEntry) };
}

// ---- finding a query in the bodies -----------------------------------------------------------------

// Lower-cased texts are kept per entry object: entries are replaced, never changed, so a query
// lower-cases only what it has not seen before.
const lowerBodies = new WeakMap<SearchEntry, string>();
function lowerBody(entry: SearchEntry): string {
  let lower = lowerBodies.get(entry);
  if (lower === undefined) {
    lower = entry.body_text.toLowerCase();
    lowerBodies.set(entry, lower);
  }
  return lower;
}

// A body's three-letter runs as bits of a small table: a body whose table lacks one of the query's
// runs cannot contain the query, so most bodies are ruled out without being scanned. The table's
// size follows the body's length so that long bodies do not fill it up.
const trigramTables = new WeakMap<SearchEntry, Uint32Array>();
function trigramHash(a: number, b: number, c: number): number {
  return (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77) ^ Math.imul(c, 0xc2b2ae3d)) >>> 0;
}
function trigramTableSize(length: number): number {
  let bits = 512;
  while (bits < length * 4 && bits < 65536) bits *= 2;
  return bits;
}
function trigramsOf(entry: SearchEntry): Uint32Array {
  let table = trigramTables.get(entry);
  if (table === undefined) {
    const lower = lowerBody(entry);
    table = new Uint32Array(trigramTableSize(lower.length) / 32);
    const mask = table.length * 32 - 1;
    for (let i = 0; i + 2 < lower.length; i++) {
      const bit = trigramHash(lower.charCodeAt(i), lower.charCodeAt(i + 1), lower.charCodeAt(i + 2)) & mask;
      table[bit >>> 5]! |= 1 << (bit & 31);
    }
    trigramTables.set(entry, table);
  }
  return table;
}

/** Lower-cases and tables entries ahead of the first query, so that no query waits for it. */
export function warmEntries(entries: Iterable<SearchEntry>): void {
  for (const entry of entries) trigramsOf(entry);
}

/** The bodies that hold a query (their places in the index's order), and where each first holds it. */
interface BodyHits {
  places: Uint32Array;
  at: Int32Array;
}

/**
 * Where `q` first occurs in the lower-cased body at or after `from`, or -1. When `from` is where a
 * prefix of `q` first occurs, the longer query nearly always continues right there, which one
 * comparison tells without searching the body or reading its trigram table.
 */
function bodyIndex(entry: SearchEntry, q: string, hashes: readonly number[], from: number, afterPrefix: boolean): number {
  const lower = lowerBody(entry);
  if (lower.length < q.length) return -1;
  if (afterPrefix) {
    if (lower.startsWith(q, from)) return from;
    from += 1;
  }
  if (hashes.length > 0) {
    const table = trigramsOf(entry);
    const mask = table.length * 32 - 1;
    for (const hash of hashes) {
      const bit = hash & mask;
      if ((table[bit >>> 5]! & (1 << (bit & 31))) === 0) return -1;
    }
  }
  return lower.indexOf(q, from);
}

/** The entries of `list` that hold `q`: all of them, or only the places `prefix` found a prefix of `q` at. */
function searchBodies(list: readonly SearchEntry[], q: string, prefix: BodyHits | null): BodyHits {
  const hashes: number[] = [];
  for (let i = 0; i + 2 < q.length; i++) hashes.push(trigramHash(q.charCodeAt(i), q.charCodeAt(i + 1), q.charCodeAt(i + 2)));
  const count = prefix === null ? list.length : prefix.places.length;
  const places: number[] = [];
  const at: number[] = [];
  for (let i = 0; i < count; i++) {
    const place = prefix === null ? i : prefix.places[i]!;
    const position = bodyIndex(list[place]!, q, hashes, prefix === null ? 0 : prefix.at[i]!, prefix !== null);
    if (position !== -1) {
      places.push(place);
      at.push(position);
    }
  }
  return { places: Uint32Array.from(places), at: Int32Array.from(at) };
}

// Typing changes the query one letter at a time: the latest queries' hits are kept, so deleting
// letters finds its answer at once, and a query that extends a kept one searches only its hits,
// from where its prefix was found. Any change of the entries forgets them.
const KEPT_QUERIES = 64;

// ---- the index -----------------------------------------------------------------------------------

/**
 * The index of one session. Until a saved or built index arrives, it holds only the notes changed in
 * this session, and remembers those changes to put them onto the index when it arrives.
 */
export class IndexEngine {
  private entries = new Map<string, SearchEntry>();
  private adopted = false;
  private pending: IndexChange[] = [];
  private hits = new Map<string, BodyHits>();
  private all: SearchEntry[] | null = null;

  /** Whether a saved or built index has arrived. */
  get ready(): boolean {
    return this.adopted;
  }

  get size(): number {
    return this.entries.size;
  }

  has(id: string): boolean {
    return this.entries.has(id);
  }

  get(id: string): SearchEntry | undefined {
    return this.entries.get(id);
  }

  /** The entries in the index's order: the order in which they were first put in. */
  list(): SearchEntry[] {
    return (this.all ??= [...this.entries.values()]);
  }

  apply(change: IndexChange): void {
    if (!this.adopted) this.pending.push(change);
    this.change(this.entries, change);
    this.forgetHits();
  }

  private change(map: Map<string, SearchEntry>, change: IndexChange): void {
    if (change.kind === 'set') map.set(change.entry.id, change.entry);
    else if (change.kind === 'remove') map.delete(change.id);
    else {
      const entry = map.get(change.id);
      if (entry) map.set(change.id, { ...entry, ...change.fields });
    }
  }

  /** Takes a saved or built index, with this session's earlier changes put onto it; true when there were any. */
  adopt(entries: readonly SearchEntry[]): boolean {
    const map = new Map<string, SearchEntry>();
    for (const entry of entries) map.set(entry.id, entry);
    const replayed = this.pending.length > 0;
    for (const change of this.pending) this.change(map, change);
    this.pending = [];
    this.entries = map;
    this.adopted = true;
    this.forgetHits();
    return replayed;
  }

  /** Forgets everything (a lock). */
  reset(): void {
    this.entries = new Map();
    this.adopted = false;
    this.pending = [];
    this.forgetHits();
  }

  private forgetHits(): void {
    this.hits.clear();
    this.all = null;
  }

  /** Every entry's card, in the index's order. */
  cards(): IndexCards {
    const ids: string[] = [];
    const cards: IndexCard[] = [];
    for (const entry of this.entries.values()) {
      ids.push(entry.id);
      cards.push(indexCardOf(entry.body_text));
    }
    return { ids, cards };
  }

  /**
   * The places, in the index's order (0 for the first entry), of the entries whose lower-cased body
   * holds `q` (a query already trimmed and lower-cased, not empty).
   */
  bodyMatches(q: string): Uint32Array {
    let hits = this.hits.get(q);
    if (hits) {
      this.hits.delete(q);
    } else {
      // The longest kept prefix narrows the search to its hits.
      let prefix: BodyHits | undefined;
      for (let length = q.length - 1; length >= 1 && !prefix; length--) prefix = this.hits.get(q.slice(0, length));
      hits = searchBodies(this.list(), q, prefix ?? null);
      if (this.hits.size >= KEPT_QUERIES) this.hits.delete(this.hits.keys().next().value!);
    }
    this.hits.set(q, hits);
    return hits.places.slice();
  }

  /** The JSON text of every entry in the index's order: what is saved. */
  text(): string {
    return `[${this.list().map(entryText).join(',')}]`;
  }
}

// Each entry's JSON text, written once: entries are replaced, never changed, so a save joins the
// texts of the entries it has seen before instead of writing the whole index out again.
const entryTexts = new WeakMap<SearchEntry, string>();
function entryText(entry: SearchEntry): string {
  let text = entryTexts.get(entry);
  if (text === undefined) {
    text = JSON.stringify(entry);
    entryTexts.set(entry, text);
  }
  return text;
}

/** Writes entries' JSON texts ahead of the first save. */
export function warmEntryTexts(entries: Iterable<SearchEntry>): void {
  for (const entry of entries) entryText(entry);
}
