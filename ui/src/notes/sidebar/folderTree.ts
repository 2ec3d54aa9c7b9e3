// The note folder tree as the sidebar draws it, and the counts beside its rows.
import type { Folder, NoteSummary } from '../../state/records';

/** Folders with these names cannot be dragged or deleted from the page (at any depth). */
export const PROTECTED_FOLDER_NAMES: readonly string[] = ['Personal', 'Work', 'Archive'];

export function isProtectedFolder(name: string): boolean {
  return PROTECTED_FOLDER_NAMES.includes(name);
}

export interface FolderNode {
  id: string;
  name: string;
  parent_id: string | null;
  children: FolderNode[];
}

/**
 * The tree from the flat list: each parent's children sorted by `sort_order` (stable, so equal
 * orders keep the list's order). A folder whose parent is not in the list is left out, with all
 * below it.
 */
export function buildFolderTree(list: readonly Folder[]): FolderNode[] {
  const byParent = new Map<string | null, Folder[]>();
  for (const folder of list) {
    const parent = folder.parent_id ?? null;
    const siblings = byParent.get(parent);
    if (siblings) siblings.push(folder);
    else byParent.set(parent, [folder]);
  }
  // A list that names a folder as its own ancestor must not make the walk endless.
  const placed = new Set<string>();
  const level = (parent: string | null): FolderNode[] =>
    (byParent.get(parent) ?? [])
      .slice()
      .sort((a, b) => a.sort_order - b.sort_order)
      .filter((folder) => !placed.has(folder.id) && placed.add(folder.id))
      .map((folder) => ({ id: folder.id, name: folder.name, parent_id: folder.parent_id ?? null, children: level(folder.id) }));
  return level(null);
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
