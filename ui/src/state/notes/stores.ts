// The notes view's shared values: one store each for what more than one of its components shows.
// Every store that holds vault data is emptied by `resetNoteStores`, which the lock runs.
import { derived, writable } from 'svelte/store';
import type { IndexCard } from '../../shared/cardText';
import type { Folder, NoteSummary, RevisionInfo, TemplateSummary } from '../records';

/** The notes, kept in the order of `sortBySettings`. */
export const notes = writable<NoteSummary[]>([]);
export const activeNoteId = writable<string | null>(null);
export const allTags = writable<string[]>([]);
export const activeTagFilter = writable<string | null>(null);
/** The flat note folder list in `list_folders` order (by `sort_order`). */
export const folders = writable<Folder[]>([]);
/** The search field's text exactly as typed. */
export const searchQuery = writable('');
export const activeFolderId = writable<string | null>(null);
/**
 * The page's view of the search index: note id to what its card shows of the entry (preview and word
 * count), in the order entries were first put in. The entries themselves stay with the index engine
 * (searchIndex.ts).
 */
export const searchIndex = writable<Map<string, IndexCard>>(new Map());
export const customTemplates = writable<TemplateSummary[]>([]);
export const revisionList = writable<RevisionInfo[]>([]);
export const activeHistoryNoteId = writable<string | null>(null);
export const historyPanelOpen = writable(false);

export const ARCHIVE_FOLDER_NAME = 'Archive';

/** The id of the first folder named exactly "Archive" (at any depth), else null. */
export function findArchiveFolderId(list: readonly Folder[]): string | null {
  return list.find((folder) => folder.name === ARCHIVE_FOLDER_NAME)?.id ?? null;
}

export const archiveFolderId = derived(folders, findArchiveFolderId);

/**
 * Empties what the lock takes: the notes, folders, tags, templates, revisions and the selection of a
 * note. The search text and the selected folder stay for the next unlock.
 */
export function resetNoteStores(): void {
  notes.set([]);
  folders.set([]);
  activeNoteId.set(null);
  customTemplates.set([]);
  historyPanelOpen.set(false);
  allTags.set([]);
  activeTagFilter.set(null);
  revisionList.set([]);
  activeHistoryNoteId.set(null);
}
