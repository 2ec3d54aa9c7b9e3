// The notes view's state: its stores, every backend call it makes, and the one reset a lock runs.
// Components read the stores and call these actions; none calls the backend itself.
import { resetSearchIndex, visibleNotes } from './searchIndex';
import { onVaultLock, recompute } from '../vaultLock';
import { resetNoteSignals } from './signals';
import { resetNoteStores } from './stores';

export * from './document';
export * from './editorFlush';
export * from './exporting';
export * from './lists';
export * from './noteActions';
export * from './openNote';
export * from './revisions';
export * from './searchIndex';
export * from './signals';
export * from './stores';
export * from './templates';

/** Empties everything of the notes view that holds vault data: notes, folders, tags, search index, templates, revisions, signals. */
export function resetNotes(): void {
  resetNoteStores();
  resetSearchIndex();
  resetNoteSignals();
  recompute(visibleNotes);
}

onVaultLock(resetNotes);
