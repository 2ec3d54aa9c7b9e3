// The page's shared state: one store per value that more than one component needs. Nothing here is
// kept in browser storage; a reload starts from these initial values. Stores that hold vault data
// are emptied by the lock (session.ts).
import { derived, writable } from 'svelte/store';
import type { IndexCard } from '../shared/cardText';
import type { Folder, NoteSummary, RevisionInfo, TemplateSummary } from './records';

// The settings live with their writer, which every change of them goes through.
export { appSettings, settingsPanelOpen } from './settings';

export type WorkspaceView = 'notes' | 'files';

/** A one-shot message to the note editor; `n` differs from the previous write's. */
export interface NoteSignal {
  id: string;
  n: number;
}
export interface NoteTitleSignal extends NoteSignal {
  title: string;
}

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
export const currentView = writable<WorkspaceView>('notes');
export const customTemplates = writable<TemplateSummary[]>([]);
export const revisionList = writable<RevisionInfo[]>([]);
export const activeHistoryNoteId = writable<string | null>(null);
export const historyPanelOpen = writable(false);
export const noteReloadSignal = writable<NoteSignal | null>(null);
export const focusNoteSignal = writable<NoteSignal | null>(null);
export const noteTitleSignal = writable<NoteTitleSignal | null>(null);

export const ARCHIVE_FOLDER_NAME = 'Archive';

/** The id of the first folder named exactly "Archive" (at any depth), else null. */
export function findArchiveFolderId(list: readonly Folder[]): string | null {
  return list.find((folder) => folder.name === ARCHIVE_FOLDER_NAME)?.id ?? null;
}

export const archiveFolderId = derived(folders, findArchiveFolderId);

function nextCount(previous: NoteSignal | null): number {
  return (previous?.n ?? 0) + 1;
}

/** Asks the editor to put the caret at the end of note `id` (once it is loaded). */
export function raiseFocusNoteSignal(id: string): void {
  focusNoteSignal.update((previous) => ({ id, n: nextCount(previous) }));
}

/** Tells the editor that note `id` now has `title`. */
export function raiseNoteTitleSignal(id: string, title: string): void {
  noteTitleSignal.update((previous) => ({ id, title, n: nextCount(previous) }));
}
