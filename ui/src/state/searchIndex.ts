// Note search runs in the page over an index of every note's title, plain body text and tags. The
// backend builds it on request and otherwise only stores the page's copy (encrypted); the page keeps
// it current after its own changes and saves it after a pause and before every lock.
import { derived, get } from 'svelte/store';
import { invokeCommand } from './commands';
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

/** The plain text of a document: every "text" string followed by one space, depth first. */
export function docToBodyText(value: unknown): string {
  const parts: string[] = [];
  const walk = (node: unknown): void => {
    if (Array.isArray(node)) {
      for (const child of node) walk(child);
    } else if (typeof node === 'object' && node !== null) {
      const record = node as Record<string, unknown>;
      if (typeof record.text === 'string') parts.push(record.text, ' ');
      if ('content' in record) walk(record.content);
    }
  };
  walk(value);
  return parts.join('');
}

/** The index's entries in map order. */
export function indexEntries(): SearchEntry[] {
  return [...get(searchIndex).values()];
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
  const entry: SearchEntry = { id, title, body_text: docToBodyText(doc).trim(), tags: [...tags] };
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
    await invokeCommand('save_search_index', { data: JSON.stringify(indexEntries()) });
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
  if (replayed) scheduleIndexSave();
}

/** Loads the saved index. True when one was loaded; false when there is none or it is unreadable. */
export async function loadSearchIndex(): Promise<boolean> {
  const epoch = sessionEpoch;
  let text: string | null;
  try {
    text = await invokeCommand('load_search_index');
  } catch (error) {
    if (epoch === sessionEpoch) console.error('Failed to load search index:', error);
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

export interface VisibleNotesInputs {
  notes: readonly NoteSummary[];
  searchQuery: string;
  activeTagFilter: string | null;
  activeFolderId: string | null;
  searchIndex: ReadonlyMap<string, SearchEntry>;
  folders: readonly Folder[];
  settings: Pick<AppSettings, 'note_sort_by' | 'note_sort_dir'>;
}

/** The notes the list shows: folder (or everything but the archive), tag, search text; then sorted. */
export function computeVisibleNotes(inputs: VisibleNotesInputs): NoteSummary[] {
  const archive = findArchiveFolderId(inputs.folders);
  let list = inputs.notes.slice();
  if (inputs.activeFolderId !== null) {
    list = list.filter((note) => note.folder_id === inputs.activeFolderId);
  } else if (archive !== null) {
    list = list.filter((note) => note.folder_id !== archive);
  }
  const tag = inputs.activeTagFilter;
  if (tag !== null) list = list.filter((note) => note.tags.includes(tag));

  const q = inputs.searchQuery.trim().toLowerCase();
  if (q !== '') {
    if (q.startsWith('#')) {
      const t = q.slice(1);
      list = list.filter((note) => lowerTags(note.tags).some((lower) => lower.includes(t)));
    } else {
      list = list.filter((note) => {
        if (lowerOf(note, note.title).includes(q)) return true;
        if (lowerTags(note.tags).some((lower) => lower.includes(q))) return true;
        const entry = inputs.searchIndex.get(note.id);
        return entry !== undefined && lowerOf(entry, entry.body_text).includes(q);
      });
    }
  }
  return sortNotes(list, inputs.settings.note_sort_by, inputs.settings.note_sort_dir);
}

// Typing extends the query one letter at a time: while nothing but the query changed and the new
// query extends the last one, only the notes that matched before can match now.
let lastSearch: { inputs: VisibleNotesInputs; query: string; matches: NoteSummary[] } | null = null;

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

function visibleNotesNarrowing(inputs: VisibleNotesInputs): NoteSummary[] {
  const query = inputs.searchQuery.trim().toLowerCase();
  const previous = lastSearch;
  const narrows =
    previous !== null &&
    previous.query !== '' &&
    query.startsWith(previous.query) &&
    query.startsWith('#') === previous.query.startsWith('#') &&
    sameExceptQuery(previous.inputs, inputs);
  // The previous matches are already filtered by folder and tag and sorted; filtering keeps the order.
  const matches = narrows
    ? computeVisibleNotes({ ...inputs, notes: previous.matches, folders: [], activeFolderId: null, activeTagFilter: null })
    : computeVisibleNotes(inputs);
  lastSearch = { inputs, query, matches };
  return matches;
}

export const visibleNotes = derived(
  [notes, searchQuery, activeTagFilter, activeFolderId, searchIndex, folders, appSettings],
  ([$notes, $searchQuery, $activeTagFilter, $activeFolderId, $searchIndex, $folders, $appSettings]) =>
    visibleNotesNarrowing({
      notes: $notes,
      searchQuery: $searchQuery,
      activeTagFilter: $activeTagFilter,
      activeFolderId: $activeFolderId,
      searchIndex: $searchIndex,
      folders: $folders,
      settings: { note_sort_by: $appSettings.note_sort_by, note_sort_dir: $appSettings.note_sort_dir },
    }),
);
