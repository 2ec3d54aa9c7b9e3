// What the sidebar and the note list do to notes and note folders: each action calls the backend
// and, only when it succeeded, brings the page's stores along.
import { get } from 'svelte/store';
import { errorText } from '../errorText';
import { invokeCommand } from '../commands';
import { nowSeconds } from '../noteOrder';
import { patchIndexEntry, setIndexEntry } from './searchIndex';
import { currentView } from '../stores';
import { emptyDocument, serializeNoteBody, type NoteDocument } from './document';
import { flushEditor } from './editorFlush';
import { addNoteSummary, folderExists, loadFolders, patchNoteSummary, storeNewNote } from './lists';
import { raiseNoteTitleSignal } from './signals';
import { activeFolderId, activeNoteId, archiveFolderId, folders } from './stores';
import type { TemplateChoice } from './templates';

export const UNTITLED_NOTE = 'Untitled Note';

/**
 * The folder a new note goes into: the selected one. A selection that names a folder that is gone
 * (deleted, with its parent, while selected) is cleared first, so the note lands unfiled and shows
 * in the list instead of failing on a folder that no longer exists.
 */
export function folderForNewNote(): string | null {
  const selected = get(activeFolderId);
  if (!folderExists(get(folders), selected)) {
    activeFolderId.set(null);
    return null;
  }
  return selected;
}

async function createNote(title: string, content: NoteDocument): Promise<string> {
  const folderId = folderForNewNote();
  const id = await storeNewNote(title, serializeNoteBody(content), folderId);
  const now = nowSeconds();
  addNoteSummary({ id, title, folder_id: folderId, created_at: now, updated_at: now, tags: [], pinned: false });
  setIndexEntry(id, title, content, []);
  activeNoteId.set(id);
  currentView.set('notes');
  return id;
}

/** A new empty note in the selected folder, selected. Null when the backend refused it. */
export async function createBlankNote(): Promise<string | null> {
  try {
    return await createNote(UNTITLED_NOTE, emptyDocument());
  } catch (error) {
    console.error('Failed to create note:', error);
    return null;
  }
}

/** A new note titled and filled from a template, in the selected folder, selected. */
export async function createNoteFromTemplate(choice: TemplateChoice): Promise<string | null> {
  try {
    return await createNote(choice.name, choice.content);
  } catch (error) {
    console.error('Failed to create note from template:', error);
    return null;
  }
}

// ---- notes ---------------------------------------------------------------------------------------

export async function setNotePinned(id: string, pinned: boolean): Promise<boolean> {
  try {
    await invokeCommand('set_note_pinned', { id, pinned });
    patchNoteSummary(id, { pinned });
    return true;
  } catch (error) {
    console.error('Failed to pin note:', error);
    return false;
  }
}

/**
 * Renames a note. The open editor saves what it holds first, so its save cannot write the old title
 * back over the new one afterwards. Resolves to whether the backend took the title.
 */
export async function renameNote(id: string, title: string): Promise<boolean> {
  try {
    await flushEditor();
    await invokeCommand('update_note_title', { id, title });
  } catch (error) {
    console.error('Failed to rename note:', error);
    return false;
  }
  patchNoteSummary(id, { title });
  patchIndexEntry(id, { title });
  if (get(activeNoteId) === id) raiseNoteTitleSignal(id, title);
  return true;
}

/**
 * Files a note in a folder as it is stored; the caller has the editor's changes saved first when it
 * must. `failure` is the message a refusal is logged with.
 */
export async function fileNote(id: string, folderId: string | null, failure: string): Promise<boolean> {
  try {
    await invokeCommand('move_note_to_folder', { id, folderId });
    patchNoteSummary(id, { folder_id: folderId });
    return true;
  } catch (error) {
    console.error(failure, error);
    return false;
  }
}

async function moveNoteTo(id: string, folderId: string | null, failure: string): Promise<boolean> {
  await flushEditor();
  return fileNote(id, folderId, failure);
}

/** Files a note in a folder (null: unfiled). */
export function moveNote(id: string, folderId: string | null): Promise<boolean> {
  return moveNoteTo(id, folderId, 'Failed to move note:');
}

/** Moves a note into the Archive folder; without one nothing happens. */
export async function archiveNote(id: string): Promise<boolean> {
  const archive = get(archiveFolderId);
  if (archive === null) return false;
  return moveNoteTo(id, archive, 'Failed to archive note:');
}

export function unarchiveNote(id: string): Promise<boolean> {
  return moveNoteTo(id, null, 'Failed to unarchive note:');
}

// ---- folders -------------------------------------------------------------------------------------

/** Reloads the folders; a selection that named a folder now gone goes back to All Notes. */
export async function reloadFolders(): Promise<void> {
  const list = await loadFolders();
  if (list !== null && !folderExists(list, get(activeFolderId))) activeFolderId.set(null);
}

/** Creates a folder; resolves to null once it exists, else the text to show in the dialog. */
export async function createFolder(name: string, parentId: string | null): Promise<string | null> {
  try {
    await invokeCommand('create_folder', { name, parentId });
  } catch (error) {
    console.error('Failed to create folder:', error);
    return errorText(error, 'Failed to create folder');
  }
  await reloadFolders();
  return null;
}

/** Deletes a folder with its subfolders; their notes become unfiled (reloaded by `onNotesChanged`). */
export async function deleteFolder(id: string, onNotesChanged: () => void): Promise<boolean> {
  try {
    await invokeCommand('delete_folder', { id });
  } catch (error) {
    console.error('Failed to delete folder:', error);
    return false;
  }
  await reloadFolders();
  onNotesChanged();
  return true;
}

/** Moves a folder; resolves to null on success, else the text to show. */
export async function moveFolderTo(id: string, parentId: string | null, index: number, onNotesChanged: () => void): Promise<string | null> {
  try {
    await invokeCommand('move_folder_to', { id, parentId, index });
  } catch (error) {
    console.error('Failed to move folder:', error);
    return errorText(error, 'Failed to move folder');
  }
  await reloadFolders();
  onNotesChanged();
  return null;
}

// ---- deletion ------------------------------------------------------------------------------------

export const DELETE_NOTE_FAILED_TEXT = 'Failed to delete note';

/**
 * Deletes a note for good; null once it is gone (and no longer selected), else the text the dialog
 * shows. The editor's pending save lands first, or it would fail on a missing note.
 */
export async function deleteNote(id: string): Promise<string | null> {
  try {
    await flushEditor();
    await invokeCommand('delete_note', { id });
  } catch (failure) {
    return errorText(failure, DELETE_NOTE_FAILED_TEXT);
  }
  if (get(activeNoteId) === id) activeNoteId.set(null);
  return null;
}
