// What a lock takes from the page: every decrypted value it holds (notes, titles, tags, folder and
// file names, revisions, the search index, templates, recovery words) goes, whatever else happens.
// The harmless view choices (search text, selected folder, file filters, settings) stay for the next
// unlock.
import { cancelDrag } from './drag';
import { resetFileLibrary } from './files';
import { resetSearchIndex } from './searchIndex';
import {
  activeHistoryNoteId,
  activeNoteId,
  activeTagFilter,
  allTags,
  currentView,
  focusNoteSignal,
  folders,
  historyPanelOpen,
  noteReloadSignal,
  notes,
  noteTitleSignal,
  revisionList,
  settingsPanelOpen,
} from './stores';
import { clearCustomTemplates } from './templates';

type LockHook = () => void;
const lockHooks = new Set<LockHook>();

/**
 * Registers work for every lock (a dialog that shows recovery words forgets them, a view drops its
 * decrypted copy). Returns the function that removes it again.
 */
export function onVaultLock(hook: LockHook): () => void {
  lockHooks.add(hook);
  return () => lockHooks.delete(hook);
}

/** Empties every piece of page state that holds vault data. Never throws. */
export function clearVaultState(): void {
  cancelDrag();
  notes.set([]);
  folders.set([]);
  activeNoteId.set(null);
  resetSearchIndex();
  clearCustomTemplates();
  currentView.set('notes');
  historyPanelOpen.set(false);
  settingsPanelOpen.set(false);
  allTags.set([]);
  activeTagFilter.set(null);
  revisionList.set([]);
  activeHistoryNoteId.set(null);
  noteReloadSignal.set(null);
  focusNoteSignal.set(null);
  noteTitleSignal.set(null);
  resetFileLibrary();
  for (const hook of [...lockHooks]) {
    try {
      hook();
    } catch (error) {
      console.error('Failed to clear state on lock:', error);
    }
  }
}
