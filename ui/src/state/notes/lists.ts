// Functions that keep the note list and its companions current; shared by every note view.
import { invokeCommand } from '../commands';
import { lockedUnderneath } from '../lockedUnderneath';
import { nowSeconds, sortBySettings } from '../noteOrder';
import type { Folder, NoteSummary } from '../records';
import { forgetIndexEntry } from './searchIndex';
import { allTags, folders, notes } from './stores';
import { loadInSession, OVERTAKEN } from '../vaultLock';

/** Puts a new note's summary into `notes`, in settings order. */
export function addNoteSummary(summary: NoteSummary): void {
  notes.update((list) => sortBySettings([summary, ...list]));
}

/** Stores a new note without tags; resolves with its id, rejects with the backend's text. */
export function storeNewNote(title: string, body: string, folderId: string | null): Promise<string> {
  return invokeCommand('create_note', { title, body, folderId, tags: [] });
}

/** Removes a note from `notes` and from the search index (saved after the usual pause). */
export function forgetNote(id: string): void {
  notes.update((list) => list.filter((note) => note.id !== id));
  forgetIndexEntry(id);
}

export type NoteSummaryPatch = Partial<Pick<NoteSummary, 'title' | 'pinned' | 'folder_id' | 'tags' | 'updated_at'>>;

/**
 * Merges `patch` into the note's entry and re-sorts the list. A lone pin or title change keeps the
 * entry's time; any other patch sets it to the patch's `updated_at`, else to now.
 */
export function patchNoteSummary(id: string, patch: NoteSummaryPatch): void {
  const fields = Object.keys(patch);
  const keepsTime = fields.length === 1 && (fields[0] === 'pinned' || fields[0] === 'title');
  notes.update((list) =>
    sortBySettings(
      list.map((note) => {
        if (note.id !== id) return note;
        const merged = { ...note, ...patch };
        if (!keepsTime) merged.updated_at = patch.updated_at ?? nowSeconds();
        return merged;
      }),
    ),
  );
}

// A list asked for before a lock and answered after it is dropped (the session it was asked in has
// ended), so no vault data comes back into the page once it is locked.

/** Logs a failed load, unless the vault was locked underneath it. */
async function reportLoadFailure(what: string, error: unknown): Promise<void> {
  if (!(await lockedUnderneath())) console.error(what, error);
}

/** Reloads `notes` from the vault; a failure is logged and the list kept. */
export async function refreshNotes(): Promise<void> {
  try {
    const list = await loadInSession(() => invokeCommand('list_notes'));
    if (list === OVERTAKEN) return;
    notes.set(sortBySettings(list.map((note) => ({ ...note, pinned: note.pinned ?? false }))));
  } catch (error) {
    await reportLoadFailure('Failed to load notes:', error);
  }
}

/** Reloads `allTags`; a failure is logged and the tags kept. */
export async function loadAllTags(): Promise<void> {
  try {
    const tags = await loadInSession(() => invokeCommand('list_all_tags'));
    if (tags !== OVERTAKEN) allTags.set(tags);
  } catch (error) {
    await reportLoadFailure('Failed to load tags:', error);
  }
}

export function toFolderRecord(folder: Folder): Folder {
  return { id: folder.id, name: folder.name, parent_id: folder.parent_id, sort_order: folder.sort_order };
}

/** Reloads the flat note folder list; a failure is logged and the list kept. */
export async function loadFolders(): Promise<Folder[] | null> {
  try {
    const answer = await loadInSession(() => invokeCommand('list_folders'));
    if (answer === OVERTAKEN) return null;
    const list = answer.map(toFolderRecord);
    folders.set(list);
    return list;
  } catch (error) {
    await reportLoadFailure('Failed to load folders:', error);
    return null;
  }
}

/** Whether `folderId` still names a folder of the list (no folder always does). */
export function folderExists(list: readonly Folder[], folderId: string | null): boolean {
  return folderId === null || list.some((folder) => folder.id === folderId);
}
