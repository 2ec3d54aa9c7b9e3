// What a lock takes from the page: every decrypted value it holds (notes, titles, tags, folder and
// file names, revisions, the search index, templates, recovery words) goes, whatever else happens.
// The harmless view choices (search text, selected folder, file filters, settings) stay for the next
// unlock.
import { cancelDrag } from './drag';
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
} from './stores';
import { clearCustomTemplates } from './templates';
import { endSession } from './vaultLock';

export { currentSession, isCurrentSession, onVaultLock } from './vaultLock';

/**
 * Empties every piece of page state that holds vault data: the next session begins and every
 * owner's reset registered with `onVaultLock` runs. Never throws.
 */
export function clearVaultState(): void {
  cancelDrag();
  notes.set([]);
  folders.set([]);
  activeNoteId.set(null);
  resetSearchIndex();
  clearCustomTemplates();
  currentView.set('notes');
  historyPanelOpen.set(false);
  allTags.set([]);
  activeTagFilter.set(null);
  revisionList.set([]);
  activeHistoryNoteId.set(null);
  noteReloadSignal.set(null);
  focusNoteSignal.set(null);
  noteTitleSignal.set(null);
  endSession();
}
