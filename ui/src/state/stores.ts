// The workspace's shared state: which view shows, whether the settings panel is open, the settings.
// Nothing here is kept in browser storage; a reload starts from these initial values. Each feature's
// own stores live with its owner module (the notes view's in notes/).
import { writable } from 'svelte/store';
import type { SearchEntry } from './records';

// The settings live with their writer, which every change of them goes through.
export { appSettings } from './settings';

export type WorkspaceView = 'notes' | 'files';

export const settingsPanelOpen = writable(false);
export const currentView = writable<WorkspaceView>('notes');

/** Note id to its search entry, in the order entries were first put in. */
export const searchIndex = writable<Map<string, SearchEntry>>(new Map());

export {
  activeFolderId,
  activeHistoryNoteId,
  activeNoteId,
  activeTagFilter,
  allTags,
  archiveFolderId,
  customTemplates,
  findArchiveFolderId,
  folders,
  historyPanelOpen,
  notes,
  revisionList,
  searchQuery,
} from './notes/stores';
export { focusNoteSignal, noteReloadSignal, noteTitleSignal, raiseFocusNoteSignal, raiseNoteTitleSignal } from './notes/signals';
