// The file library's state: the attachments, file folders and file tags as the backend last reported
// them, and the files page's filters. The files workspace adds its derived lists, command wrappers
// and shared helpers here.
import { writable } from 'svelte/store';
import type { Attachment, Folder } from './records';

export type FileKindFilter = 'all' | 'image' | 'video' | 'audio' | 'document' | 'other';
export type FileSortKey = 'date' | 'name' | 'size';

export const allAttachments = writable<Attachment[]>([]);
export const fileFolders = writable<Folder[]>([]);
export const activeFileFolderId = writable<string | null>(null);
export const allFileTags = writable<string[]>([]);
export const activeFileTagFilter = writable<string | null>(null);
export const fileSearchQuery = writable('');
export const activeFileFilter = writable<FileKindFilter>('all');
export const fileSortBy = writable<FileSortKey>('date');

type LockHook = () => void;
const lockHooks = new Set<LockHook>();

/**
 * Registers work that must happen when the vault locks (revoking object URLs of file previews,
 * dropping a viewer's bytes). Returns the function that removes it again.
 */
export function onFileLibraryLock(hook: LockHook): () => void {
  lockHooks.add(hook);
  return () => lockHooks.delete(hook);
}

/**
 * Part of every lock: drops every decrypted file name, tag and folder name the page holds. The
 * harmless filters (search text, kind, sort, folder id) stay for the next unlock; the tag filter is a
 * tag of the vault and goes too.
 */
export function resetFileLibrary(): void {
  for (const hook of [...lockHooks]) {
    try {
      hook();
    } catch (error) {
      console.error('Failed to clear file state on lock:', error);
    }
  }
  allAttachments.set([]);
  fileFolders.set([]);
  allFileTags.set([]);
  activeFileTagFilter.set(null);
}
