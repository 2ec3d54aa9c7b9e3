// Note search runs in the page over an index of every note's title, plain body text and tags. The
// backend builds it on request and otherwise only stores the page's copy (encrypted); the page keeps
// it current after its own changes and saves it after a pause and before every lock.
import { derived, get } from 'svelte/store';
import { bodyTextOf } from '../shared/bodyText';
import { invokeCommand } from './commands';
import { lockedUnderneath } from './lockedUnderneath';
import { sortNotes } from './noteOrder';
import type { AppSettings, Folder, NoteSummary, SearchEntry } from './records';
import {
  activeFolderId,
  activeTagFilter,
  appSettings,
  findArchiveFolderId,
  folders,
  notes,
  searchIndex,
  searchQuery,
} from './stores';

export const INDEX_SAVE_DELAY_MS = 800;

type IndexChange = (map: Map<string, SearchEntry>) => void;

let saveTimer: ReturnType<typeof setTimeout> | null = null;
// Whether this session's index came from the vault (loaded or built). Until then the page's map holds
// at most the notes changed in this session, and saving it would overwrite the stored index with a
// partial one.
let ready = false;
// The changes made while no index was loaded yet; replayed onto the index when it arrives, so a note
// captured during the load is neither lost nor left out of the saved index.
let pendingChanges: IndexChange[] = [];
// Raised by every lock: a load or build that answers afterwards belongs to a closed session.
let sessionEpoch = 0;

/** The index's entries in map order. */
export function indexEntries(): SearchEntry[] {
  return [...get(searchIndex).values()];
}

// Each entry's JSON text, written once: entries are replaced, never changed, so a save joins the
// texts of the entries it has seen before instead of writing the whole index out again, which for
// thousands of notes would hold up typing at every save.
const entryJson = new WeakMap<SearchEntry, string>();
function entryText(entry: SearchEntry): string {
  let text = entryJson.get(entry);
  if (text === undefined) {
    text = JSON.stringify(entry);
    entryJson.set(entry, text);
  }
  return text;
}

/** The index as the JSON text of its entries in map order, as it is saved. */
export function indexText(): string {
  return `[${indexEntries().map(entryText).join(',')}]`;
}

function changeIndex(change: IndexChange): void {
  const copy = new Map(get(searchIndex));
  change(copy);
  searchIndex.set(copy);
  if (!ready) pendingChanges.push(change);
  scheduleIndexSave();
}

/** Puts a fresh entry for a note, then schedules a save. */
export function setIndexEntry(id: string, title: string, doc: unknown, tags: string[]): void {
  const entry: SearchEntry = { id, title, body_text: bodyTextOf(doc), tags: [...tags] };
  changeIndex((map) => map.set(id, entry));
}

/** Merges a new title and/or tags into an existing entry; a note without an entry is left alone. */
export function patchIndexEntry(id: string, fields: Partial<Pick<SearchEntry, 'title' | 'tags'>>): void {
  const patch = (map: Map<string, SearchEntry>) => {
    const entry = map.get(id);
    if (entry) map.set(id, { ...entry, ...fields });
  };
  if (!get(searchIndex).has(id) && ready) return;
  if (!get(searchIndex).has(id)) {
    // The entry may still arrive with the index being loaded: remember the change for it.
    pendingChanges.push(patch);
    return;
  }
  changeIndex(patch);
}

/** Removes a note's entry (part of `forgetNote`). */
export function forgetIndexEntry(id: string): void {
  changeIndex((map) => map.delete(id));
}

async function saveIndex(failureMessage: string): Promise<void> {
  if (!ready) return;
  try {
    await invokeCommand('save_search_index', { data: indexText() });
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

function adoptIndex(entries: readonly SearchEntry[]): void {
  const map = new Map<string, SearchEntry>();
  for (const entry of entries) map.set(entry.id, entry);
  const replayed = pendingChanges.length > 0;
  for (const change of pendingChanges) change(map);
  pendingChanges = [];
  ready = true;
  searchIndex.set(map);
  warmInBackground(map);
  if (replayed) scheduleIndexSave();
}

/** Loads the saved index. True when one was loaded; false when there is none or it is unreadable. */
export async function loadSearchIndex(): Promise<boolean> {
  const epoch = sessionEpoch;
  let text: string | null;
  try {
    text = await invokeCommand('load_search_index');
  } catch (error) {
    if (epoch === sessionEpoch && !(await lockedUnderneath())) console.error('Failed to load search index:', error);
    return false;
  }
  if (epoch !== sessionEpoch || text === null || text === '') return false;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    console.error('Failed to load search index:', error);
    return false;
  }
  if (!Array.isArray(parsed)) {
    console.error('Failed to load search index:', 'the saved index is not a list');
    return false;
  }
  adoptIndex(parsed.filter(isSearchEntry));
  return true;
}

/** Builds the index from the vault and saves it at once. */
export async function buildSearchIndex(): Promise<void> {
  const epoch = sessionEpoch;
  try {
    const entries = await invokeCommand('build_search_index');
    if (epoch !== sessionEpoch) return;
    adoptIndex(entries);
    scheduleIndexSave(0);
  } catch (error) {
    if (epoch === sessionEpoch) console.error('Failed to build search index:', error);
  }
}

/** The saved index, or a new one built from the vault when none can be loaded. */
export async function loadOrBuildSearchIndex(): Promise<void> {
  const epoch = sessionEpoch;
  if (await loadSearchIndex()) return;
  if (epoch === sessionEpoch) await buildSearchIndex();
}

/** Forgets the index and every pending save: part of every lock. */
export function resetSearchIndex(): void {
  sessionEpoch += 1;
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  ready = false;
  pendingChanges = [];
  searchIndex.set(new Map());
  forgetSearchResults();
}

// ---- the visible notes ---------------------------------------------------------------------------

// Lower-cased texts are cached per object: entries and summaries are replaced, never changed, so a
// keystroke lower-cases only what it has not seen before.
const lowerCache = new WeakMap<object, string>();
function lowerOf(owner: object, text: string): string {
  let lower = lowerCache.get(owner);
  if (lower === undefined) {
    lower = text.toLowerCase();
    lowerCache.set(owner, lower);
  }
  return lower;
}
const lowerTagsCache = new WeakMap<string[], string[]>();
function lowerTags(tags: string[]): string[] {
  let lower = lowerTagsCache.get(tags);
  if (lower === undefined) {
    lower = tags.map((tag) => tag.toLowerCase());
    lowerTagsCache.set(tags, lower);
  }
  return lower;
}

// A body's three-letter runs as bits of a small table: a note whose table lacks one of the query's
// runs cannot contain the query, so most bodies are ruled out without being scanned. The table's
// size follows the body's length so that long bodies do not fill it up.
const trigramCache = new WeakMap<object, Uint32Array>();
function trigramHash(a: number, b: number, c: number): number {
  return (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77) ^ Math.imul(c, 0xc2b2ae3d)) >>> 0;
}
function trigramTableSize(length: number): number {
  let bits = 512;
  while (bits < length * 4 && bits < 65536) bits *= 2;
  return bits;
}
function trigramsOf(owner: object, lower: string): Uint32Array {
  let table = trigramCache.get(owner);
  if (table === undefined) {
    table = new Uint32Array(trigramTableSize(lower.length) / 32);
    const mask = table.length * 32 - 1;
    for (let i = 0; i + 2 < lower.length; i++) {
      const bit = trigramHash(lower.charCodeAt(i), lower.charCodeAt(i + 1), lower.charCodeAt(i + 2)) & mask;
      table[bit >>> 5]! |= 1 << (bit & 31);
    }
    trigramCache.set(owner, table);
  }
  return table;
}

/** Lower-cases and tables the entries ahead of the first search, so that no keystroke waits for it. */
export function warmSearchEntries(entries: Iterable<SearchEntry>): void {
  for (const entry of entries) trigramsOf(entry, lowerOf(entry, entry.body_text));
}

/** Writes the entries' JSON texts ahead of the first save, so that no keystroke waits for it. */
function warmEntryTexts(entries: Iterable<SearchEntry>): void {
  for (const entry of entries) entryText(entry);
}

const WARM_SLICE = 250;
let warmTimer: ReturnType<typeof setTimeout> | null = null;

/** Warms the index a slice at a time between other work; a newer index replaces an older one's run. */
function warmInBackground(map: ReadonlyMap<string, SearchEntry>): void {
  if (warmTimer !== null) clearTimeout(warmTimer);
  const pending = [...map.values()];
  const step = () => {
    warmTimer = null;
    const slice = pending.splice(0, WARM_SLICE);
    warmSearchEntries(slice);
    warmEntryTexts(slice);
    if (pending.length > 0) warmTimer = setTimeout(step, 0);
  };
  warmTimer = setTimeout(step, 0);
}

/** A lower-cased query, prepared for matching against many notes. */
interface PreparedQuery {
  text: string;
  hashes: number[];
  /** Whether each search position comes from a prefix of the query found there. */
  afterPrefix: boolean;
}
function prepareQuery(text: string, afterPrefix: boolean): PreparedQuery {
  const hashes: number[] = [];
  for (let i = 0; i + 2 < text.length; i++) hashes.push(trigramHash(text.charCodeAt(i), text.charCodeAt(i + 1), text.charCodeAt(i + 2)));
  return { text, hashes, afterPrefix };
}
/**
 * Where the query first occurs in the note's body at or after `from`, or -1. `from` is where a prefix
 * of the query first occurs (0 when unknown): while typing, the longer query nearly always continues
 * right there, which one comparison tells without searching the body or reading its trigram table.
 */
function bodyIndex(item: Haystack, query: PreparedQuery, from: number): number {
  const lower = item.body;
  if (lower.length < query.text.length) return -1;
  if (query.afterPrefix) {
    if (lower.startsWith(query.text, from)) return from;
    from += 1;
  }
  if (query.hashes.length > 0) {
    const table = (item.trigrams ??= trigramsOf(item.entry!, lower));
    const mask = table.length * 32 - 1;
    for (const hash of query.hashes) {
      const bit = hash & mask;
      if ((table[bit >>> 5]! & (1 << (bit & 31))) === 0) return -1;
    }
  }
  return lower.indexOf(query.text, from);
}

export interface VisibleNotesInputs {
  notes: readonly NoteSummary[];
  searchQuery: string;
  activeTagFilter: string | null;
  activeFolderId: string | null;
  searchIndex: ReadonlyMap<string, SearchEntry>;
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
 * What a search reads of one note, looked up once per list rather than once per keystroke: a
 * keystroke then reads each note's lower-cased texts straight from here.
 */
interface Haystack {
  note: NoteSummary;
  title: string;
  tags: string[];
  entry: SearchEntry | undefined;
  /** The entry's lower-cased body text ("" without an entry). */
  body: string;
  /** The body's trigram table, once a search needed it. */
  trigrams: Uint32Array | null;
}

function haystacksOf(list: readonly NoteSummary[], index: ReadonlyMap<string, SearchEntry>): Haystack[] {
  return list.map((note) => {
    const entry = index.get(note.id);
    const body = entry === undefined ? '' : lowerOf(entry, entry.body_text);
    return {
      note,
      title: lowerOf(note, note.title),
      tags: lowerTags(note.tags),
      entry,
      body,
      trigrams: entry === undefined ? null : (trigramCache.get(entry) ?? null),
    };
  });
}

/** Found notes, and where the query first occurs in each one's body (-1: not looked for or absent). */
interface SearchResult {
  haystacks: Haystack[];
  bodyAt: Int32Array;
}

/**
 * The haystacks that the normalized, non-empty query finds, in the list's order. `from` holds, for
 * each haystack of `list`, where a prefix of the query first occurs in its body: the query cannot
 * occur before that, so the search there starts there.
 */
function searchHaystacks(list: readonly Haystack[], q: string, from: Int32Array | null = null): SearchResult {
  if (q.startsWith('#')) {
    const t = q.slice(1);
    const haystacks = list.filter((item) => item.tags.some((lower) => lower.includes(t)));
    return { haystacks, bodyAt: new Int32Array(haystacks.length).fill(-1) };
  }
  const query = prepareQuery(q, from !== null);
  const haystacks: Haystack[] = [];
  const bodyAt: number[] = [];
  for (let i = 0; i < list.length; i++) {
    const item = list[i]!;
    // A body without the prefix cannot hold the query.
    const start = from === null ? 0 : from[i]!;
    const at = item.entry === undefined || start === -1 ? -1 : bodyIndex(item, query, start);
    if (at !== -1 || item.title.includes(q) || (item.tags.length > 0 && item.tags.some((lower) => lower.includes(q)))) {
      haystacks.push(item);
      bodyAt.push(at);
    }
  }
  return { haystacks, bodyAt: Int32Array.from(bodyAt) };
}

function searchNotes(list: readonly NoteSummary[], q: string, index: ReadonlyMap<string, SearchEntry>): NoteSummary[] {
  return searchHaystacks(haystacksOf(list, index), q).haystacks.map((item) => item.note);
}

/** The notes the list shows: folder (or everything but the archive), tag, search text; then sorted. */
export function computeVisibleNotes(inputs: VisibleNotesInputs): NoteSummary[] {
  const base = filteredAndSorted(inputs);
  const q = normalizeQuery(inputs.searchQuery);
  return q === '' ? base : searchNotes(base, q, inputs.searchIndex);
}

// Typing changes the query one letter at a time while everything else stays. The folder and tag
// filter and the sort run once for those other inputs; the latest queries' results are kept, so
// deleting letters finds its answer at once, and a query that extends a kept one searches only its
// matches. When the store is full the query used longest ago goes, never the one being typed.
const KEPT_QUERIES = 64;
interface TypingState {
  inputs: VisibleNotesInputs;
  base: NoteSummary[];
  haystacks: Haystack[] | null;
  results: Map<string, SearchResult & { notes: NoteSummary[] }>;
}
let typing: TypingState | null = null;

function sameExceptQuery(a: VisibleNotesInputs, b: VisibleNotesInputs): boolean {
  return (
    a.notes === b.notes &&
    a.activeTagFilter === b.activeTagFilter &&
    a.activeFolderId === b.activeFolderId &&
    a.searchIndex === b.searchIndex &&
    a.folders === b.folders &&
    a.settings.note_sort_by === b.settings.note_sort_by &&
    a.settings.note_sort_dir === b.settings.note_sort_dir
  );
}

function visibleNotesWhileTyping(inputs: VisibleNotesInputs): NoteSummary[] {
  if (typing === null || !sameExceptQuery(typing.inputs, inputs)) {
    typing = { inputs, base: filteredAndSorted(inputs), haystacks: null, results: new Map() };
  }
  const q = normalizeQuery(inputs.searchQuery);
  if (q === '') return typing.base;
  const kept = typing.results.get(q);
  if (kept) {
    typing.results.delete(q);
    typing.results.set(q, kept);
    return kept.notes;
  }
  // The longest kept prefix of the same kind (tag search or text search) narrows the search.
  let candidates: Haystack[] | null = null;
  let from: Int32Array | null = null;
  for (let length = q.length - 1; length >= 1; length--) {
    const prefix = q.slice(0, length);
    if (prefix.startsWith('#') !== q.startsWith('#')) break;
    const found = typing.results.get(prefix);
    if (found) {
      candidates = found.haystacks;
      from = found.bodyAt;
      break;
    }
  }
  candidates ??= typing.haystacks ??= haystacksOf(typing.base, inputs.searchIndex);
  const result = searchHaystacks(candidates, q, from);
  const notes = result.haystacks.map((item) => item.note);
  if (typing.results.size >= KEPT_QUERIES) typing.results.delete(typing.results.keys().next().value!);
  typing.results.set(q, { ...result, notes });
  return notes;
}

export const visibleNotes = derived(
  [notes, searchQuery, activeTagFilter, activeFolderId, searchIndex, folders, appSettings],
  ([$notes, $searchQuery, $activeTagFilter, $activeFolderId, $searchIndex, $folders, $appSettings]) =>
    visibleNotesWhileTyping({
      notes: $notes,
      searchQuery: $searchQuery,
      activeTagFilter: $activeTagFilter,
      activeFolderId: $activeFolderId,
      searchIndex: $searchIndex,
      folders: $folders,
      settings: { note_sort_by: $appSettings.note_sort_by, note_sort_dir: $appSettings.note_sort_dir },
    }),
);

/** Forgets the kept search results (part of every lock: they hold notes of the closed session). */
export function forgetSearchResults(): void {
  typing = null;
  if (warmTimer !== null) clearTimeout(warmTimer);
  warmTimer = null;
}
