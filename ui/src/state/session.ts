// What a lock takes from the page: every decrypted value it holds (notes, titles, tags, folder and
// file names, revisions, the search index, templates, recovery words) goes, whatever else happens.
// The harmless view choices (search text, selected folder, file filters, settings) stay for the next
// unlock.
import { cancelDrag } from './drag';
import { resetFileLibrary } from './files';
import { currentView, settingsPanelOpen } from './stores';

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
  currentView.set('notes');
  settingsPanelOpen.set(false);
  resetFileLibrary();
  for (const hook of [...lockHooks]) {
    try {
      hook();
    } catch (error) {
      console.error('Failed to clear state on lock:', error);
    }
  }
}
