// The file library as the page knows it: the attachments, file folders and file tags as the backend
// last reported them, the files page's filters, the lists derived from them, and the wrappers through
// which the page calls the file commands. Nothing here draws anything.
//
// Wrappers catch their own failures (a line on the console, then the store's empty value or no
// change); only `moveFileFolderTo` lets its failure reach the caller, which reports it.

import { derived, get, writable, type Readable, type Writable } from 'svelte/store';
import { errorText } from './errorText';
import { invokeCommand } from './commands';
import { fileCategory } from './fileCategory';
import { buildFolderTree, type FolderTreeNode } from './folderTree';
import type { Attachment, Folder, StorageStats } from './records';
import { revokeAllObjectUrls } from './objectUrls';
import { cancelAllReads, readQueue, type ReadPriority } from './readQueue';
import { loadInSession, onVaultLock, OVERTAKEN, recompute } from './vaultLock';

export type { Attachment, Folder, StorageStats, CategoryStats } from './records';
export { fileCategory, type FileCategory } from './fileCategory';
export { formatSize } from './formatSize';
export {
  MAX_CONCURRENT_READS,
  ReadCancelled,
  ReadQueue,
  cancelAllReads,
  isReadCancelled,
  readQueue,
  type ReadOptions,
  type ReadPriority,
  type ReadTask,
} from './readQueue';

export type FileFilter = 'all' | 'image' | 'video' | 'audio' | 'document' | 'other';
export type FileSortKey = 'date' | 'name' | 'size';

// ---- stores ---------------------------------------------------------------------------------

/** Every attachment, newest first (the backend's order). */
export const allAttachments = writable<Attachment[]>([]);
/** Every file folder, flat, by sort order. */
export const fileFolders = writable<Folder[]>([]);
/** The folder the files page is filtered to; null = "All Files". */
export const activeFileFolderId = writable<string | null>(null);
/** Every distinct file tag, ascending. */
export const allFileTags = writable<string[]>([]);
/**
 * Raised (a growing count) each time the page itself has changed what the vault stores on disk:
 * files attached, imported or deleted, a revision restored. The storage meter reads its figures
 * anew on each raise instead of waiting for its next timed refresh.
 */
export const storageChanges = writable(0);

export function markStorageChanged(): void {
  storageChanges.update((n) => n + 1);
}

/** The one tag the files page is filtered to, or null. */
export const activeFileTagFilter = writable<string | null>(null);
export const fileSearchQuery = writable<string>('');
export const activeFileFilter = writable<FileFilter>('all');
export const fileSortBy = writable<FileSortKey>('date');

/** The file folders as a tree, each level by sort order. */
export const fileFolderTree: Readable<FolderTreeNode[]> = derived(fileFolders, (folders) => buildFolderTree(folders));

/** The attachments the files page shows, in display order. */
export const filteredFiles: Readable<Attachment[]> = derived(
  [allAttachments, fileSearchQuery, activeFileFilter, fileSortBy, activeFileFolderId, activeFileTagFilter],
  ([attachments, query, kind, sortBy, folderId, tag]) => filterFiles(attachments, { query, kind, sortBy, folderId, tag }),
);

/**
 * The library's reset: drops every decrypted value it holds (file and folder names, MIME types,
 * tags, the search text, every pending read and every blob: URL of a file's contents). Every lock
 * runs it. The kind filter, the sort key and the chosen folder's id are not vault contents and
 * stay, so the files page comes back as the user left it.
 */
export function resetFileLibrary(): void {
  cancelAllReads();
  revokeAllObjectUrls();
  allAttachments.set([]);
  fileFolders.set([]);
  allFileTags.set([]);
  activeFileTagFilter.set(null);
  fileSearchQuery.set('');
  recompute(fileFolderTree, filteredFiles);
}
onVaultLock(resetFileLibrary);

// ---- derived lists --------------------------------------------------------------------------

export interface FileFilters {
  query: string;
  kind: FileFilter | string;
  sortBy: FileSortKey | string;
  folderId: string | null;
  tag: string | null;
}

const KINDS = new Set(['image', 'video', 'audio', 'document', 'other']);

/**
 * The attachments that pass the filters, sorted. The search matches names case-insensitively; the
 * query is not trimmed (a leading space takes part) but a blank one matches everything. A folder
 * keeps only the files directly in it. Sorting is stable: ties keep the backend's order.
 */
export function filterFiles(attachments: readonly Attachment[], filters: FileFilters): Attachment[] {
  let list = attachments.slice();
  if (filters.query.trim() !== '') {
    const needle = filters.query.toLowerCase();
    list = list.filter((file) => file.name.toLowerCase().includes(needle));
  }
  if (KINDS.has(filters.kind)) list = list.filter((file) => fileCategory(file.mime_type) === filters.kind);
  if (filters.folderId !== null) list = list.filter((file) => file.folder_id === filters.folderId);
  if (filters.tag !== null) {
    const tag = filters.tag;
    list = list.filter((file) => Array.isArray(file.tags) && file.tags.includes(tag));
  }
  if (filters.sortBy === 'name') list.sort((a, b) => a.name.localeCompare(b.name));
  else if (filters.sortBy === 'size') list.sort((a, b) => b.size_plaintext - a.size_plaintext);
  else list.sort((a, b) => b.created_at - a.created_at);
  return list;
}

// ---- command wrappers -----------------------------------------------------------------------

/**
 * What an action wrapper gives back: null when the command succeeded, else the backend's error text
 * (already logged), so that a dialog can show it instead of closing as if all went well.
 */
export type ActionFailure = string | null;

function logFailure(message: string, error: unknown): void {
  console.error(message, error);
}

/** Runs one action command; logs a failure with `message` and returns its text. */
async function action(message: string, fallback: string, run: () => Promise<unknown>): Promise<ActionFailure> {
  try {
    await run();
    return null;
  } catch (error) {
    logFailure(message, error);
    return errorText(error, fallback);
  }
}

/**
 * Loads one list into its store; a failure is logged and empties it. An answer that arrives after
 * a lock is dropped: the lock has emptied the store, and the names in it must not come back.
 */
async function loadList<T>(store: Writable<T[]>, load: () => Promise<T[]>, message: string): Promise<void> {
  try {
    const list = await loadInSession(load);
    if (list !== OVERTAKEN) store.set(list);
  } catch (error) {
    logFailure(message, error);
    store.set([]);
  }
}

export function loadAttachments(): Promise<void> {
  return loadList(allAttachments, () => invokeCommand('list_all_attachments', {}), 'Failed to load all attachments:');
}

export function loadFileFolders(): Promise<void> {
  return loadList(fileFolders, () => invokeCommand('list_file_folders', {}), 'Failed to load file folders:');
}

export interface CreatedFolder {
  /** The new folder's id, or null when it was not created. */
  id: string | null;
  error: ActionFailure;
}

/** Creates a file folder and reloads the folders; gives the new id, or the failure's text. */
export async function createFileFolder(name: string, parentId: string | null = null): Promise<CreatedFolder> {
  try {
    const id = await invokeCommand('create_file_folder', { name, parentId });
    await loadFileFolders();
    return { id, error: null };
  } catch (error) {
    logFailure('Failed to create file folder:', error);
    return { id: null, error: errorText(error, 'Failed to create folder') };
  }
}

/**
 * Deletes a file folder (its subfolders go with it) and reloads the folders. When the page was
 * filtered to a folder that is now gone, the filter goes back to "All Files": a filter to a folder
 * that no longer exists would show an empty list with nothing on screen to explain it.
 */
export function deleteFileFolder(id: string): Promise<ActionFailure> {
  return action('Failed to delete file folder:', 'Failed to delete folder', async () => {
    const before = get(fileFolders);
    await invokeCommand('delete_file_folder', { id });
    markStorageChanged();
    await loadFileFolders();
    const active = get(activeFileFolderId);
    if (active !== null && removedWith(before, id).has(active)) activeFileFolderId.set(null);
  });
}

/** The folder `id` and every folder below it in `folders`. */
export function removedWith(folders: readonly Folder[], id: string): Set<string> {
  const gone = new Set([id]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const folder of folders) {
      if (folder.parent_id !== null && gone.has(folder.parent_id) && !gone.has(folder.id)) {
        gone.add(folder.id);
        grew = true;
      }
    }
  }
  return gone;
}

/** Moves a folder under `parentId` (null = top level) at `index`. Rejects with the error text. */
export async function moveFileFolderTo(id: string, parentId: string | null, index: number): Promise<void> {
  await invokeCommand('move_file_folder_to', { id, parentId, index: Math.trunc(index) });
}

export function loadFileTags(): Promise<void> {
  return loadList(allFileTags, () => invokeCommand('list_all_file_tags', {}), 'Failed to load file tags:');
}

export function setFileTags(fileId: string, tags: string[]): Promise<ActionFailure> {
  return action('Failed to set attachment tags:', 'Failed to save tags', () =>
    invokeCommand('set_attachment_tags', { fileId, tags }),
  );
}

export function deleteAttachment(fileId: string): Promise<ActionFailure> {
  return action('Failed to delete attachment:', 'Failed to delete file', async () => {
    await invokeCommand('delete_attachment', { fileId });
    markStorageChanged();
  });
}

export function exportAttachment(fileId: string, destPath: string): Promise<ActionFailure> {
  return action('Failed to export attachment:', 'Failed to export file', () =>
    invokeCommand('export_attachment', { fileId, destPath }),
  );
}

/** Renames a file and/or changes its MIME type; an absent value (null or undefined) stays as stored. */
export function updateAttachment(fileId: string, name?: string | null, mimeType?: string | null): Promise<ActionFailure> {
  return action('Failed to update attachment:', 'Failed to update file', () =>
    invokeCommand('update_attachment', { fileId, name: name ?? null, mimeType: mimeType ?? null }),
  );
}

export function moveAttachmentToFolder(fileId: string, folderId: string | null): Promise<ActionFailure> {
  return action('Failed to move attachment to folder:', 'Failed to move file', () =>
    invokeCommand('move_attachment_to_folder', { fileId, folderId }),
  );
}

export interface BulkAttachOutcome {
  /** The records created, in the order of the paths; a skipped file has none. */
  records: Attachment[];
  /** The text of a failure of the whole call (nothing was reported as imported), else null. */
  error: ActionFailure;
}

/** Attaches files from disk by path; gives the records created, or none and the failure's text. */
export async function bulkAttachFiles(paths: string[], folderId: string | null = null): Promise<BulkAttachOutcome> {
  try {
    const records = await invokeCommand('bulk_attach_files', { filePaths: paths, folderId });
    if (records.length > 0) markStorageChanged();
    return { records, error: null };
  } catch (error) {
    logFailure('Failed to bulk attach files:', error);
    return { records: [], error: errorText(error, 'Failed to import files') };
  }
}

/**
 * Stores files dropped from the desktop, one after another in the drop's order. Each is read once,
 * straight into the request that carries it as raw bytes (no JSON number list, no second copy). A
 * file that cannot be read or stored is logged and skipped. Resolves with one entry per file, in the same order: the new
 * record, or null for a file that failed (two files may share a name, so results are matched by
 * position, never by name).
 */
export async function uploadDroppedFiles(
  files: Iterable<File> | ArrayLike<File>,
  folderId: string | null,
): Promise<Array<Attachment | null>> {
  const results: Array<Attachment | null> = [];
  for (const file of Array.from(files)) {
    try {
      results.push(
        await invokeCommand('attach_file_bytes', {
          name: file.name,
          mimeType: file.type || 'application/octet-stream',
          data: file,
          folderId,
        }),
      );
    } catch (error) {
      logFailure('Failed to drop file:', error);
      results.push(null);
    }
  }
  if (results.some((record) => record !== null)) markStorageChanged();
  return results;
}

export interface ReadAttachmentOptions {
  /** "urgent" for the viewer (ahead of every waiting thumbnail), "background" (default) for thumbnails. */
  priority?: ReadPriority;
  /** Aborting it cancels the read (it rejects with a `ReadCancelled`). */
  signal?: AbortSignal;
}

/** A file's decrypted contents, read through the shared read queue. Rejects with the error text. */
export function readAttachment(fileId: string, options: ReadAttachmentOptions = {}): Promise<Uint8Array> {
  return readQueue(
    (signal) => invokeCommand('get_attachment', { fileId }, { signal }),
    options,
  );
}

/** The vault's storage figures, or null (logged) when they cannot be read. */
export async function loadStorageStats(): Promise<StorageStats | null> {
  try {
    return await invokeCommand('get_storage_stats', {});
  } catch (error) {
    logFailure('Failed to load storage stats:', error);
    return null;
  }
}
