// Note search runs in the page over an index of every note's title, plain body text and tags. The
// backend builds it on request and otherwise only stores the page's copy (encrypted); the page keeps
// it current after its own changes and saves it after a pause and before every lock.
//
// The index's entries, and every pass over their text, live with the index engine, in a worker of
// its own where the page can start one (indexHost.ts): for thousands of notes the index is megabytes
// of text, and reading, searching or writing it out in the page's thread would hold up typing and
// drawing. The page's thread keeps what it shows of each entry (the `searchIndex` store: a card's
// preview and word count) and asks the engine which bodies hold a query.
import { derived, get } from 'svelte/store';
import { bodyTextOf } from '../../shared/bodyText';
import { indexCardOf, type IndexCard } from '../../shared/cardText';
import type { IndexChange } from './indexEngine';
import { createIndexHost, type IndexArrival, type IndexHost } from './indexHost';
import { lockedUnderneath } from '../lockedUnderneath';
import { currentSession, isCurrentSession, loadInSession, OVERTAKEN } from '../vaultLock';
import { sortNotes } from '../noteOrder';
import type { AppSettings, Folder, NoteSummary, SearchEntry } from '../records';
import { appSettings } from '../stores';
import {
  activeFolderId,
  activeTagFilter,
  findArchiveFolderId,
  folders,
  notes,
  searchIndex,
  searchQuery,
} from './stores';

export const INDEX_SAVE_DELAY_MS = 800;

let host: IndexHost | null = null;
function indexHost(): IndexHost {
  return (host ??= createIndexHost());
}

/** Runs the index on `next` from now on (tests: a host whose engine they can look into). */
export function useIndexHost(next: IndexHost): void {
  host = next;
}

let saveTimer: ReturnType<typeof setTimeout> | null = null;
// Whether this session's index came from the vault (loaded or built). Until then the engine holds at
// most the notes changed in this session, and saving it would overwrite the stored index with a
// partial one.
let ready = false;
// Every change is numbered; an arriving index says up to which change it includes, and the page puts
// the later ones onto its cards (they reach the engine after the arrival, in order).
let changeSeq = 0;
let arrivalsOnTheWay = 0;
let unconfirmed: { seq: number; change: IndexChange }[] = [];

function cardsAfter(cards: Map<string, IndexCard>, change: IndexChange): Map<string, IndexCard> {
  if (change.kind === 'patch') return cards;
  const copy = new Map(cards);
  if (change.kind === 'set') copy.set(change.entry.id, indexCardOf(change.entry.body_text));
  else copy.delete(change.id);
  return copy;
}

function send(change: IndexChange): void {
  changeSeq += 1;
  indexHost().apply(changeSeq, change);
  if (arrivalsOnTheWay > 0) unconfirmed.push({ seq: changeSeq, change });
}

function changeIndex(change: IndexChange): void {
  send(change);
  const cards = get(searchIndex);
  const next = cardsAfter(cards, change);
  if (next !== cards) searchIndex.set(next);
  scheduleIndexSave();
}

/** Puts a fresh entry for a note, then schedules a save. */
export function setIndexEntry(id: string, title: string, doc: unknown, tags: string[]): void {
  changeIndex({ kind: 'set', entry: { id, title, body_text: bodyTextOf(doc), tags: [...tags] } });
}

/** Merges a new title and/or tags into an existing entry; a note without an entry is left alone. */
export function patchIndexEntry(id: string, fields: Partial<Pick<SearchEntry, 'title' | 'tags'>>): void {
  const change: IndexChange = { kind: 'patch', id, fields: { ...fields } };
  if (get(searchIndex).has(id)) {
    changeIndex(change);
    return;
  }
  // The entry may still arrive with the index being loaded: the engine keeps the change for it.
  if (!ready) send(change);
}

/** Removes a note's entry (part of `forgetNote`). */
export function forgetIndexEntry(id: string): void {
  changeIndex({ kind: 'remove', id });
}

async function saveIndex(failureMessage: string): Promise<void> {
  if (!ready) return;
  try {
    await indexHost().save();
  } catch (error) {
    console.error(failureMessage, error);
  }
}

/** (Re)starts the one save timer: the index is written once per pause of `delay` ms. */
export function scheduleIndexSave(delay = INDEX_SAVE_DELAY_MS): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void saveIndex('Failed to persist search index:');
  }, delay);
}

/** Cancels a pending save and saves now. Never rejects. */
export async function flushIndexSave(): Promise<void> {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  await saveIndex('Failed to flush search index:');
}

/** Waits for a load or build; null when a lock came first. */
async function arrival(request: () => Promise<IndexArrival>): Promise<IndexArrival | null> {
  arrivalsOnTheWay += 1;
  let answer: IndexArrival | typeof OVERTAKEN;
  try {
    answer = await loadInSession(request);
  } catch (error) {
    answer = { kind: 'failed', error };
  } finally {
    arrivalsOnTheWay -= 1;
  }
  const result = answer === OVERTAKEN ? null : answer;
  if (result?.kind === 'adopted') adoptCards(result);
  if (arrivalsOnTheWay === 0) unconfirmed = [];
  return result;
}

function adoptCards(answer: Extract<IndexArrival, { kind: 'adopted' }>): void {
  let cards = new Map<string, IndexCard>();
  const { ids, cards: list } = answer.cards;
  for (let i = 0; i < ids.length; i++) cards.set(ids[i]!, list[i]!);
  for (const { seq, change } of unconfirmed) if (seq > answer.through) cards = cardsAfter(cards, change);
  ready = true;
  searchIndex.set(cards);
  // For the benchmarks: the moment the index is searchable.
  performance.mark('grix-search-index-ready');
  // Changes the engine had not seen when it adopted the index are on their way to it; they are
  // saved like any other change.
  if (answer.replayed || unconfirmed.some(({ seq }) => seq > answer.through)) scheduleIndexSave();
}

/** Loads the saved index. True when one was loaded; false when there is none or it is unreadable. */
export async function loadSearchIndex(): Promise<boolean> {
  const answer = await arrival(() => indexHost().load());
  if (answer === null) return false;
  if (answer.kind === 'failed') {
    if (!answer.stale && !(await lockedUnderneath())) console.error('Failed to load search index:', answer.error);
    return false;
  }
  if (answer.kind === 'unreadable') console.error('Failed to load search index:', answer.error);
  return answer.kind === 'adopted';
}

/** Builds the index from the vault and saves it at once. */
export async function buildSearchIndex(): Promise<void> {
  const answer = await arrival(() => indexHost().build());
  if (answer === null) return;
  if (answer.kind === 'adopted') scheduleIndexSave(0);
  else if (answer.kind === 'failed' && !answer.stale && !(await lockedUnderneath())) {
    // A build that a lock overtook (its event may still be on its way) is no failure.
    console.error('Failed to build search index:', answer.error);
  }
}

/** The saved index, or a new one built from the vault when none can be loaded. */
export async function loadOrBuildSearchIndex(): Promise<void> {
  const epoch = currentSession();
  if (await loadSearchIndex()) return;
  if (isCurrentSession(epoch)) await buildSearchIndex();
}

/** Forgets the index and every pending save: part of every lock. */
export function resetSearchIndex(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  ready = false;
  unconfirmed = [];
  host?.reset();
  searchIndex.set(new Map());
  forgetSearchResults();
}

// ---- the visible notes ---------------------------------------------------------------------------

export interface VisibleNotesInputs {
  notes: readonly NoteSummary[];
  searchQuery: string;
  activeTagFilter: string | null;
  activeFolderId: string | null;
  folders: readonly Folder[];
  settings: Pick<AppSettings, 'note_sort_by' | 'note_sort_dir'>;
}

/** The notes of the chosen folder (or everything but the archive) and tag, sorted; no search yet. */
function filteredAndSorted(inputs: VisibleNotesInputs): NoteSummary[] {
  const archive = findArchiveFolderId(inputs.folders);
  const folder = inputs.activeFolderId;
  const tag = inputs.activeTagFilter;
  const list = inputs.notes.filter(
    (note) =>
      (folder !== null ? note.folder_id === folder : archive === null || note.folder_id !== archive) &&
      (tag === null || note.tags.includes(tag)),
  );
  return sortNotes(list, inputs.settings.note_sort_by, inputs.settings.note_sort_dir);
}

function normalizeQuery(query: string): string {
  return query.trim().toLowerCase();
}

/**
 * The notes the list shows, by the rule itself: folder (or everything but the archive), tag, search
 * text over titles, tags and the entries' bodies; then sorted. The store below gives the same notes
 * without walking every body in the page's thread.
 */
export function computeVisibleNotes(inputs: VisibleNotesInputs & { searchIndex: ReadonlyMap<string, SearchEntry> }): NoteSummary[] {
  const base = filteredAndSorted(inputs);
  const q = normalizeQuery(inputs.searchQuery);
  if (q === '') return base;
  if (q.startsWith('#')) {
    const t = q.slice(1);
    return base.filter((note) => note.tags.some((tag) => tag.toLowerCase().includes(t)));
  }
  return base.filter((note) => {
    const body = inputs.searchIndex.get(note.id)?.body_text;
    return (
      note.title.toLowerCase().includes(q) ||
      note.tags.some((tag) => tag.toLowerCase().includes(q)) ||
      (body !== undefined && body.toLowerCase().includes(q))
    );
  });
}

// Lower-cased titles and tags are kept per object: summaries and tag lists are replaced, never
// changed, so a keystroke lower-cases only what it has not seen before.
const lowerTitles = new WeakMap<NoteSummary, string>();
function lowerTitle(note: NoteSummary): string {
  let lower = lowerTitles.get(note);
  if (lower === undefined) {
    lower = note.title.toLowerCase();
    lowerTitles.set(note, lower);
  }
  return lower;
}
const lowerTagLists = new WeakMap<string[], string[]>();
function lowerTags(tags: string[]): string[] {
  let lower = lowerTagLists.get(tags);
  if (lower === undefined) {
    lower = tags.map((tag) => tag.toLowerCase());
    lowerTagLists.set(tags, lower);
  }
  return lower;
}

// Typing changes the query one letter at a time while everything else stays. The folder and tag
// filter and the sort run once for those other inputs; the latest queries' results are kept, so
// deleting letters finds its answer at once, and a query that extends a kept one looks only at its
// notes. When the store is full the query used longest ago goes, never the one being typed.
const KEPT_QUERIES = 64;
interface ListState {
  inputs: VisibleNotesInputs;
  cards: ReadonlyMap<string, IndexCard>;
  base: NoteSummary[];
  results: Map<string, NoteSummary[]>;
}
let listState: ListState | null = null;

function sameExceptQuery(a: VisibleNotesInputs, b: VisibleNotesInputs): boolean {
  return (
    a.notes === b.notes &&
    a.activeTagFilter === b.activeTagFilter &&
    a.activeFolderId === b.activeFolderId &&
    a.folders === b.folders &&
    a.settings.note_sort_by === b.settings.note_sort_by &&
    a.settings.note_sort_dir === b.settings.note_sort_dir
  );
}

function keep(state: ListState, q: string, list: NoteSummary[]): NoteSummary[] {
  if (state.results.size >= KEPT_QUERIES) state.results.delete(state.results.keys().next().value!);
  state.results.set(q, list);
  return list;
}

/** The kept result of the longest prefix of `q` of the same kind (tag search or text search). */
function narrowest(state: ListState, q: string): NoteSummary[] {
  for (let length = q.length - 1; length >= 1; length--) {
    const prefix = q.slice(0, length);
    if (prefix.startsWith('#') !== q.startsWith('#')) break;
    const found = state.results.get(prefix);
    if (found) return found;
  }
  return state.base;
}

// The cards' ids in the index's order, the order the engine's places count in.
const cardIds = new WeakMap<ReadonlyMap<string, IndexCard>, string[]>();
function idsOf(cards: ReadonlyMap<string, IndexCard>): string[] {
  let ids = cardIds.get(cards);
  if (ids === undefined) {
    ids = [...cards.keys()];
    cardIds.set(cards, ids);
  }
  return ids;
}

function textResult(state: ListState, q: string, places: Uint32Array): NoteSummary[] {
  const ids = idsOf(state.cards);
  const inBody = new Set<string>();
  for (const place of places) inBody.add(ids[place]!);
  const list = narrowest(state, q).filter((note) => {
    if (inBody.has(note.id) || lowerTitle(note).includes(q)) return true;
    return note.tags.length > 0 && lowerTags(note.tags).some((tag) => tag.includes(q));
  });
  return keep(state, q, list);
}

/** The visible notes now, or how to work them out once the engine has answered which bodies hold the query. */
function visibleNotesFor(
  inputs: VisibleNotesInputs,
  cards: ReadonlyMap<string, IndexCard>,
): NoteSummary[] | Promise<() => NoteSummary[]> {
  if (listState === null || !sameExceptQuery(listState.inputs, inputs)) {
    listState = { inputs, cards, base: filteredAndSorted(inputs), results: new Map() };
  } else if (listState.cards !== cards) {
    // The entries changed: the kept results may no longer hold.
    listState = { ...listState, inputs, cards, results: new Map() };
  }
  const state = listState;
  const q = normalizeQuery(inputs.searchQuery);
  // Without notes there is nothing to search; answering at once also lets a lock's recompute leave
  // the list empty instead of waiting on the engine.
  if (q === '' || state.base.length === 0) return state.base;
  const kept = state.results.get(q);
  if (kept) {
    state.results.delete(q);
    state.results.set(q, kept);
    return kept;
  }
  if (q.startsWith('#')) {
    const t = q.slice(1);
    return keep(state, q, narrowest(state, q).filter((note) => note.tags.length > 0 && lowerTags(note.tags).some((tag) => tag.includes(t))));
  }
  const places = indexHost().bodyMatches(q);
  return places instanceof Uint32Array ? textResult(state, q, places) : places.then((answer) => () => textResult(state, q, answer));
}

export const visibleNotes = derived(
  [notes, searchQuery, activeTagFilter, activeFolderId, searchIndex, folders, appSettings],
  ([$notes, $searchQuery, $activeTagFilter, $activeFolderId, $searchIndex, $folders, $appSettings], set) => {
    const shown = visibleNotesFor(
      {
        notes: $notes,
        searchQuery: $searchQuery,
        activeTagFilter: $activeTagFilter,
        activeFolderId: $activeFolderId,
        folders: $folders,
        settings: { note_sort_by: $appSettings.note_sort_by, note_sort_dir: $appSettings.note_sort_dir },
      },
      $searchIndex,
    );
    if (Array.isArray(shown)) {
      set(shown);
      return;
    }
    // Until the engine answers, the list shows what it showed; an answer for inputs since replaced
    // is dropped.
    let current = true;
    shown.then(
      (finish) => {
        if (current) set(finish());
      },
      (error: unknown) => console.error('Failed to search the notes:', error),
    );
    return () => {
      current = false;
    };
  },
  [] as NoteSummary[],
);

/** Forgets the kept search results (part of every lock: they hold notes of the closed session). */
export function forgetSearchResults(): void {
  listState = null;
}
