// What the files page asks of the file library: each action calls its command wrapper and then
// reloads the lists it changed, in that order, so the page shows what the vault now holds. Each
// gives back null when all went well, else the text the page shows for it.
import { get } from 'svelte/store';
import { saveDialog } from './bridge';
import {
  allAttachments,
  createFileFolder,
  deleteAttachment,
  deleteFileFolder,
  exportAttachment,
  loadAttachments,
  loadFileFolders,
  loadFileTags,
  moveAttachmentToFolder,
  moveFileFolderTo,
  setFileTags,
  updateAttachment,
  uploadDroppedFiles,
  type ActionFailure,
  type Attachment,
} from './files';

/** The three lists the files page shows; it loads them each time it is shown. */
export function loadFileLibrary(): void {
  void loadAttachments();
  void loadFileFolders();
  void loadFileTags();
}

/** The files and the tags anew (after an import, a deletion or a change of tags). */
export async function reloadFilesAndTags(): Promise<void> {
  await loadAttachments();
  await loadFileTags();
}

export interface DeletedFiles {
  /** Null when every file went; else the first failure's text, with the count when several were asked. */
  failure: ActionFailure;
  /** The ids of the files the vault still holds after the deletion. */
  present: Set<string>;
}

/**
 * Deletes the files one after another; a failure does not stop the rest. `whenAllDeleted` runs as
 * soon as every deletion went through, before the lists reload.
 */
export async function deleteFiles(ids: readonly string[], whenAllDeleted: () => void): Promise<DeletedFiles> {
  const failures: string[] = [];
  for (const id of ids) {
    const failure = await deleteAttachment(id);
    if (failure !== null) failures.push(failure);
  }
  if (failures.length === 0) whenAllDeleted();
  await reloadFilesAndTags();
  const present = new Set(get(allAttachments).map((file) => file.id));
  if (failures.length === 0) return { failure: null, present };
  const failure = failures.length === 1 && ids.length === 1 ? failures[0]! : `${failures.length} of ${ids.length} not deleted: ${failures[0]}`;
  return { failure, present };
}

/** Deletes a folder with everything below it; the folders and the files reload. */
export async function deleteFolder(id: string): Promise<ActionFailure> {
  const failure = await deleteFileFolder(id);
  await loadFileFolders();
  await loadAttachments();
  return failure;
}

/** Renames a file and sets its MIME type; an empty MIME type leaves the stored one. */
export async function saveFileInfo(fileId: string, name: string, mimeType: string): Promise<ActionFailure> {
  const failure = await updateAttachment(fileId, name, mimeType === '' ? null : mimeType);
  await loadAttachments();
  return failure;
}

/** Files a file into a folder (null: into none). */
export async function moveFile(fileId: string, folderId: string | null): Promise<ActionFailure> {
  const failure = await moveAttachmentToFolder(fileId, folderId);
  await loadAttachments();
  return failure;
}

export async function saveFileTags(fileId: string, tags: string[]): Promise<ActionFailure> {
  const failure = await setFileTags(fileId, tags);
  await reloadFilesAndTags();
  return failure;
}

/**
 * Writes a file where the user chooses in the save dialog. Null when it was written, the user
 * cancelled, or the dialog itself failed (logged); else the text of the failed export.
 */
export async function exportFile(file: Attachment): Promise<string | null> {
  let path: string | null;
  try {
    path = await saveDialog({ defaultPath: file.name });
  } catch (error) {
    console.error('Failed to open the save dialog:', error);
    return null;
  }
  if (!path) return null;
  const failure = await exportAttachment(file.id, path);
  return failure === null ? null : `Export failed: ${failure}`;
}

export async function createFolder(name: string, parentId: string | null): Promise<ActionFailure> {
  const created = await createFileFolder(name, parentId);
  await loadFileFolders();
  return created.error;
}

/**
 * Moves a folder to a place in the tree. A refusal is logged and reported at once through `report`;
 * the folders reload whether or not the move went through.
 */
export async function moveFolder(folderId: string, parentId: string | null, index: number, report: (text: string) => void): Promise<void> {
  try {
    await moveFileFolderTo(folderId, parentId, index);
  } catch (error) {
    console.error('Failed to move file folder:', error);
    report('Failed to move folder');
  }
  await loadFileFolders();
}

/** Stores files dropped from the desktop into the folder shown; the files reload. */
export async function dropFiles(dropped: readonly File[], folderId: string | null): Promise<void> {
  if (dropped.length === 0) return;
  await uploadDroppedFiles(dropped, folderId);
  await loadAttachments();
}
