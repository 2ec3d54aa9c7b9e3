// The workspace's shared state: which view shows, whether the settings panel is open, the settings.
// Nothing here is kept in browser storage; a reload starts from these initial values. Each feature's
// own stores live with its owner module (the notes view's in notes/).
import { writable } from 'svelte/store';

// The settings live with their writer, which every change of them goes through.
export { appSettings, settingsPanelOpen } from './settings';

export type WorkspaceView = 'notes' | 'files';

export const currentView = writable<WorkspaceView>('notes');
