// The rules of the note folder tree's rows: which folders are protected, and the counts beside them.
import type { Folder, NoteSummary } from '../../state/records';

/** Folders with these names cannot be dragged or deleted from the page (at any depth). */
export const PROTECTED_FOLDER_NAMES: readonly string[] = ['Personal', 'Work', 'Archive'];

export function isProtectedFolder(name: string): boolean {
  return PROTECTED_FOLDER_NAMES.includes(name);
}

/** The number of notes filed directly in each folder. */
export function notesPerFolder(list: readonly NoteSummary[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const note of list) {
    if (note.folder_id !== null) counts.set(note.folder_id, (counts.get(note.folder_id) ?? 0) + 1);
  }
  return counts;
}

/** The count of the library: every note but those in the Archive folder, when there is one. */
export function libraryNoteCount(list: readonly NoteSummary[], archiveFolderId: string | null): number {
  if (archiveFolderId === null) return list.length;
  let count = 0;
  for (const note of list) if (note.folder_id !== archiveFolderId) count += 1;
  return count;
}

/** A folder row's count: shown above 0 and never on a folder named "Archive". */
export function folderRowCount(folder: { id: string; name: string }, counts: ReadonlyMap<string, number>): number | null {
  if (folder.name === 'Archive') return null;
  const count = counts.get(folder.id) ?? 0;
  return count > 0 ? count : null;
}
