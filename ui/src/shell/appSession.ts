// The page's session: which screen shows, what is loaded after an unlock, every way the vault locks,
// the activity reports for the auto-lock, and quick capture from the global shortcut.
import { get } from 'svelte/store';
import { listen } from '../state/bridge';
import {
  activeFolderId,
  activeNoteId,
  addNoteSummary,
  flushEditor,
  flushIndexSave,
  loadAllTags,
  loadCustomTemplates,
  loadFolders,
  loadOrBuildSearchIndex,
  raiseFocusNoteSignal,
  refreshNotes,
  setIndexEntry,
  storeNewNote,
} from '../state/notes';
import { nowSeconds } from '../state/noteOrder';
import {
  clearVaultState,
  isVaultUnlocked,
  lockVault,
  newRecoveryWords,
  recordActivity,
  recoveryDialogOpen,
  recoveryWords,
  unlocked,
} from '../state/session';
import { loadSettings } from '../state/settings';
import { currentView } from '../state/stores';

export const ACTIVITY_PING_INTERVAL_MS = 5000;
export const QUICK_CAPTURE_MAX_BYTES = 100 * 1024;

export async function loadAppSettings(): Promise<void> {
  try {
    await loadSettings();
  } catch (error) {
    console.error('Failed to load app settings:', error);
  }
}

/** Runs once when the page starts: the workspace when the backend already holds the keys. */
export async function startUp(): Promise<void> {
  const isOpen = await isVaultUnlocked();
  unlocked.set(isOpen);
  if (!isOpen) return;
  await loadAppSettings();
  await refreshNotes();
  await loadAllTags();
  await loadCustomTemplates();
  await loadOrBuildSearchIndex();
}

/** After the locked screen unlocked, created or recovered the vault. */
export async function handleUnlocked(): Promise<void> {
  unlocked.set(true);
  await loadAppSettings();
  try {
    const words = await newRecoveryWords();
    if (words !== null && get(unlocked)) {
      recoveryWords.set(words);
      recoveryDialogOpen.set(true);
    }
  } catch (error) {
    console.error('Recovery key check/generation failed:', error);
  }
  void refreshNotes();
  void loadAllTags();
  void loadFolders();
  void loadCustomTemplates();
  void loadOrBuildSearchIndex();
}

/** Empties the page of vault data (the recovery words too) and shows the locked screen. */
export function resetToLocked(): void {
  unlocked.set(false);
  clearVaultState();
}

/**
 * The page's lock: pending work is saved while the keys may still be there, then the backend forgets
 * them. The page's vault data is dropped whatever happened before, even when the lock call fails.
 */
export async function lockAndClear(): Promise<void> {
  try {
    await flushEditor();
    await flushIndexSave();
    await lockVault();
  } catch (error) {
    console.error('Failed to lock the vault:', error);
  } finally {
    resetToLocked();
  }
}

let lastPing = Number.NEGATIVE_INFINITY;

/** Reports activity for the auto-lock, at most once per 5 s, only while unlocked. */
export function pingActivity(now = Date.now()): void {
  if (!get(unlocked)) return;
  if (now - lastPing <= ACTIVITY_PING_INTERVAL_MS) return;
  lastPing = now;
  recordActivity();
}

const encoder = new TextEncoder();

/** The longest prefix (in UTF-16 units) whose UTF-8 form fits in `maxBytes`. */
export function clipToUtf8Bytes(text: string, maxBytes: number): string {
  if (encoder.encode(text).length <= maxBytes) return text;
  let low = 0;
  let high = text.length;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (encoder.encode(text.slice(0, mid)).length <= maxBytes) low = mid;
    else high = mid - 1;
  }
  return text.slice(0, low);
}

export interface ParagraphDoc {
  type: 'doc';
  content: ({ type: 'paragraph' } | { type: 'paragraph'; content: { type: 'text'; text: string }[] })[];
}

/** The editor document of a clipboard text: one paragraph per line. */
export function clipboardToDoc(text: string): ParagraphDoc {
  const lines = clipToUtf8Bytes(text, QUICK_CAPTURE_MAX_BYTES).split(/\r?\n/);
  if (lines.length === 1 && lines[0] === '') return { type: 'doc', content: [{ type: 'paragraph' }] };
  return {
    type: 'doc',
    content: lines.map((line) =>
      line === '' ? { type: 'paragraph', content: [] } : { type: 'paragraph', content: [{ type: 'text', text: line }] },
    ),
  };
}

/** A new note from the clipboard text (the global shortcut while quick capture is on). */
export async function quickCapture(): Promise<void> {
  if (!get(unlocked)) return;
  let text = '';
  try {
    text = await navigator.clipboard.readText();
  } catch {
    text = '';
  }
  try {
    const doc = clipboardToDoc(text);
    const body = JSON.stringify(doc);
    const title = text.trim() !== '' ? 'Quick Capture' : 'Untitled Note';
    const folderId = get(currentView) === 'notes' ? get(activeFolderId) : null;
    const id = await storeNewNote(title, body, folderId);
    if (!get(unlocked)) return;
    const now = nowSeconds();
    addNoteSummary({ id, title, folder_id: folderId, created_at: now, updated_at: now, tags: [], pinned: false });
    setIndexEntry(id, title, doc, []);
    if (text !== '') await navigator.clipboard.writeText('').catch(() => {});
    activeNoteId.set(id);
    currentView.set('notes');
    raiseFocusNoteSignal(id);
  } catch (error) {
    console.error('Failed to create note from hotkey:', error);
  }
}

/** Subscribes to the backend's four events (once, for the page's life). */
export async function listenToBackend(): Promise<void> {
  const lockIfOpen = () => {
    if (get(unlocked)) void lockAndClear();
  };
  await listen('auto-lock', lockIfOpen);
  await listen('session-locked', lockIfOpen);
  await listen('tray-lock-requested', lockIfOpen);
  await listen('global-hotkey-triggered', () => void quickCapture());
}
