// What the note editor does with the vault: read the note it opens, write it back (with the folder it
// is in), keep revisions of it, change its tags, and save the editor's own settings.
import { invokeCommand } from '../commands';
import { lockedUnderneath } from '../lockedUnderneath';
import type { Folder, Note, NoteSummary } from '../records';
import { patchIndexEntry, setIndexEntry } from './searchIndex';
import { saveSettings, type SettingsPatch } from '../settings';
import { loadAllTags, patchNoteSummary } from './lists';
import { captureRevision } from './revisions';
import { loadInSession, OVERTAKEN } from '../vaultLock';
import { measureSince } from '../../shared/timing';

/** The shortest time between two revisions the editor keeps on its own (a forced save always keeps one). */
export const REVISION_MIN_AGE_MS = 300_000;
/** The vault's refusal of a write that names a folder that no longer exists. */
export const MISSING_FOLDER_TEXT = 'FOREIGN KEY constraint failed';

/**
 * The note as stored, for the editor; null when it cannot be read. The failure is logged only while
 * `stillWanted()` holds (no other load or a lock overtook this one) and the vault was not locked
 * underneath it (the lock's event may still be on its way to the page).
 */
export async function readOpenNote(id: string, stillWanted: () => boolean): Promise<Note | null> {
  try {
    const note = await loadInSession(() => invokeCommand('get_note', { id }));
    return note === OVERTAKEN ? null : note;
  } catch (error) {
    if (stillWanted() && !(await lockedUnderneath())) console.error('Failed to load note:', error);
    return null;
  }
}

/** A copy of the open note, taken before the first await of its write. */
export interface NoteText {
  id: string;
  title: string;
  /** The document's JSON text as stored. */
  body: string;
  /** The document itself, for the search index. */
  document: unknown;
  tags: string[];
  folderId: string | null;
}

/**
 * `update_note` in the editor's folder. When that folder is gone (deleted elsewhere, so the vault
 * already took the note out of it), the note's real folder is read back, `folderFound` hears it, and
 * the write is tried once more there.
 */
async function updateNote(note: NoteText, folderFound: (actual: string | null) => void): Promise<void> {
  const { id, title, body, folderId } = note;
  try {
    await invokeCommand('update_note', { id, title, body, folderId });
  } catch (error) {
    if (folderId === null || String(error) !== MISSING_FOLDER_TEXT) throw error;
    const stored = await invokeCommand('get_note', { id });
    const actual = stored.folder_id ?? null;
    folderFound(actual);
    await invokeCommand('update_note', { id, title, body, folderId: actual });
    patchNoteSummary(id, { folder_id: actual });
  }
}

/**
 * Writes the open note and brings its list entry and search entry along; false (logged) when the
 * vault refused it. `folderFound` hears the note's real folder when the editor's one had vanished.
 */
export async function writeOpenNote(note: NoteText, folderFound: (actual: string | null) => void): Promise<boolean> {
  try {
    await updateNote(note, folderFound);
  } catch (error) {
    console.error('Failed to save note:', error);
    return false;
  }
  const indexStarted = performance.now();
  patchNoteSummary(note.id, { title: note.title });
  setIndexEntry(note.id, note.title, note.document, note.tags);
  measureSince('grix-note-save-index', indexStarted);
  return true;
}

/**
 * One editor's revisions: a forced save keeps one, any other save only when the editor's last one is
 * five minutes old, whichever note it was for. `now` is the clock (milliseconds).
 */
export class RevisionKeeper {
  private lastCaptureAt = 0;

  constructor(private readonly now: () => number = () => Date.now()) {}

  async afterSave(noteId: string, forced: boolean): Promise<void> {
    if (!forced && this.now() - this.lastCaptureAt <= REVISION_MIN_AGE_MS) return;
    this.lastCaptureAt = this.now();
    await captureRevision(noteId);
  }
}

/**
 * Replaces the note's tags; the list, the search entry and the tag list follow. Resolves with the
 * tags the vault holds afterwards: `tags` once stored; after a refusal (logged), the tags read back
 * from the vault, or null when even those cannot be read.
 */
export async function saveNoteTags(id: string, tags: readonly string[]): Promise<string[] | null> {
  try {
    await invokeCommand('set_note_tags', { id, tags: [...tags] });
  } catch (error) {
    console.error('Failed to save tags:', error);
    // A vault that refused the change often cannot be read either (locked, the note gone); the
    // failure that matters is logged above.
    try {
      const stored = await loadInSession(() => invokeCommand('get_note_tags', { id }));
      return stored === OVERTAKEN ? null : stored;
    } catch {
      return null;
    }
  }
  patchNoteSummary(id, { tags: [...tags] });
  patchIndexEntry(id, { tags: [...tags] });
  await loadAllTags();
  return [...tags];
}

/** Saves one of the editor's settings (the outline, the toolbar mode); a failure is logged. */
export async function saveEditorSetting(patch: SettingsPatch): Promise<void> {
  try {
    await saveSettings(patch);
  } catch (error) {
    console.error('Failed to save settings:', error);
  }
}

/**
 * The open note's folder as the rest of the page changes it: a move of the note elsewhere (the list
 * menu, a drop on a folder) and the deletion of its folder (the vault then files its notes nowhere).
 */
export class OpenNoteFolder {
  // The open note's folder as its list entry last said: only a change of the entry is a move made
  // elsewhere, so a list entry that is merely behind never takes the editor back to an old folder.
  private entryFolder: string | null | undefined;
  private knownFolderIds = new Set<string>();

  /** The editor opened note `id` (null: none); `list` is the note list as it is now. */
  opened(id: string | null, list: readonly NoteSummary[]): void {
    this.entryFolder = id === null ? undefined : list.find((note) => note.id === id)?.folder_id;
  }

  /** The folder the open note `id` was moved to by this change of the list, or undefined for none. */
  movedBy(id: string | null, list: readonly NoteSummary[]): string | null | undefined {
    if (id === null) return undefined;
    const entry = list.find((note) => note.id === id);
    if (!entry || entry.folder_id === this.entryFolder) return undefined;
    this.entryFolder = entry.folder_id;
    return entry.folder_id;
  }

  /** The open note's folder after this change of the folder list: none once a folder it knew is gone. */
  afterFolders(folderId: string | null, list: readonly Folder[]): string | null {
    const ids = new Set(list.map((folder) => folder.id));
    const gone = folderId !== null && this.knownFolderIds.has(folderId) && !ids.has(folderId);
    this.knownFolderIds = ids;
    return gone ? null : folderId;
  }
}
