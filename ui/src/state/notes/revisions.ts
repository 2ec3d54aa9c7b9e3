// The revisions of a note: each function calls the backend, logs its own failure and never rejects.
import { get } from 'svelte/store';
import { errorText } from '../errorText';
import { invokeCommand } from '../commands';
import { markStorageChanged } from '../files';
import { parseNoteBody } from './document';
import { setIndexEntry } from './searchIndex';
import { flushEditor } from './editorFlush';
import { patchNoteSummary } from './lists';
import { raiseNoteReloadSignal } from './signals';
import { activeHistoryNoteId, activeNoteId, historyPanelOpen, revisionList } from './stores';
import { loadInSession, OVERTAKEN } from '../vaultLock';

/** What a failed restore shows when the backend's refusal carries no text. */
export const RESTORE_FAILED_TEXT = 'Failed to restore revision';

/** Replaces `revisionList` with the note's revisions, newest first (empty on failure). */
export async function loadRevisions(noteId: string): Promise<void> {
  try {
    const list = await loadInSession(() => invokeCommand('list_revisions', { noteId }));
    if (list !== OVERTAKEN) revisionList.set(list);
  } catch (error) {
    console.error('Failed to load revisions:', error);
    revisionList.set([]);
  }
}

/** Shows the history panel for a note and loads its revisions. */
export function openHistory(noteId: string): void {
  activeHistoryNoteId.set(noteId);
  historyPanelOpen.set(true);
  void loadRevisions(noteId);
}

/** Hides the history panel. */
export function closeHistory(): void {
  historyPanelOpen.set(false);
  activeHistoryNoteId.set(null);
}

/** Keeps the note's current body as a new revision; yields whether that worked. */
export async function captureRevision(noteId: string): Promise<boolean> {
  try {
    await invokeCommand('capture_revision', { noteId });
    return true;
  } catch (error) {
    console.error('Failed to capture revision:', error);
    return false;
  }
}

/** The revision's body text, or null when it cannot be read (logged) or a lock came first. */
export async function readRevisionBody(revisionId: number): Promise<string | null> {
  try {
    const body = await loadInSession(() => invokeCommand('get_revision', { revisionId }));
    return body === OVERTAKEN ? null : body;
  } catch (error) {
    console.error('Failed to get revision:', error);
    return null;
  }
}

function failureText(error: unknown): string {
  return errorText(error, RESTORE_FAILED_TEXT);
}

/**
 * Makes the revision the body of `noteId`, its note; null when that worked, else the failure's text
 * (logged). The backend keeps the body being replaced as a revision first. When the revision is gone
 * meanwhile (a capture with a full history pruned it), `knownBody`, its text read before, is written
 * over the note instead, after the current version is kept.
 */
export async function restoreRevision(revisionId: number, noteId: string | null, knownBody: string | null): Promise<string | null> {
  try {
    await invokeCommand('restore_revision', { revisionId });
    markStorageChanged();
    return null;
  } catch (error) {
    if (knownBody === null || noteId === null || !(await captureRevision(noteId))) {
      console.error('Failed to restore revision:', error);
      return failureText(error);
    }
  }
  try {
    const note = await invokeCommand('get_note', { id: noteId });
    await invokeCommand('update_note', { id: noteId, title: note.title, body: knownBody, folderId: note.folder_id ?? null });
    markStorageChanged();
    return null;
  } catch (error) {
    console.error('Failed to restore revision:', error);
    return failureText(error);
  }
}

/** The note's list entry, search entry and open editor take what the vault holds for it now. */
async function refreshRestoredNote(noteId: string): Promise<void> {
  try {
    const note = await loadInSession(() => invokeCommand('get_note', { id: noteId }));
    if (note === OVERTAKEN) return;
    patchNoteSummary(noteId, { title: note.title });
    // Read as the editor reads it, so a body of plain text keeps its words in the search.
    setIndexEntry(noteId, note.title, parseNoteBody(note.body), note.tags ?? []);
    if (noteId === get(activeNoteId)) raiseNoteReloadSignal(noteId);
  } catch (error) {
    console.error('Failed to refresh note after restore:', error);
  }
}

/**
 * The history panel's restore: the revision's text is taken from `knownBody` (the preview's) or read
 * now, and the open note is saved first, so the version being replaced is the one on screen.
 * `settled` hears the outcome (null, or the failure's text) as soon as the restore is over; then the
 * note's list entry, search entry and open editor take what the vault holds for it now, whether or
 * not the restore worked. The caller reloads the revisions.
 */
export async function restoreRevisionOfNote(
  revisionId: number,
  noteId: string | null,
  knownBody: string | null,
  settled: (failure: string | null) => void,
): Promise<void> {
  let body = knownBody;
  if (body === null) {
    try {
      body = await invokeCommand('get_revision', { revisionId });
    } catch {
      // Unreadable here: the restore below reports what is wrong.
    }
  }
  if (noteId !== null && noteId === get(activeNoteId)) await flushEditor();
  settled(await restoreRevision(revisionId, noteId, body));
  if (noteId !== null) await refreshRestoredNote(noteId);
}

export async function deleteRevision(revisionId: number): Promise<void> {
  try {
    await invokeCommand('delete_revision', { revisionId });
  } catch (error) {
    console.error('Failed to delete revision:', error);
  }
}
