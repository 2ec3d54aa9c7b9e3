// One-shot messages to the note editor. Each write carries a count `n` that differs from the previous
// one, so two requests for the same note are still two changes.
import { writable } from 'svelte/store';

export interface NoteSignal {
  id: string;
  n: number;
}
export interface NoteTitleSignal extends NoteSignal {
  title: string;
}

/** The editor reloads note `id` (after a restore of one of its revisions). */
export const noteReloadSignal = writable<NoteSignal | null>(null);
/** The editor puts the caret at the end of note `id` once it is loaded. */
export const focusNoteSignal = writable<NoteSignal | null>(null);
/** The editor takes a new title for note `id`. */
export const noteTitleSignal = writable<NoteTitleSignal | null>(null);

function nextCount(previous: NoteSignal | null): number {
  return (previous?.n ?? 0) + 1;
}

/** Asks the editor to put the caret at the end of note `id` (once it is loaded). */
export function raiseFocusNoteSignal(id: string): void {
  focusNoteSignal.update((previous) => ({ id, n: nextCount(previous) }));
}

/** Tells the editor that note `id` now has `title`. */
export function raiseNoteTitleSignal(id: string, title: string): void {
  noteTitleSignal.update((previous) => ({ id, title, n: nextCount(previous) }));
}

// The reloads keep a count of their own, raised before each write.
let reloadCount = 0;

/** Tells the editor to read note `id` again from the vault. */
export function raiseNoteReloadSignal(id: string): void {
  reloadCount += 1;
  noteReloadSignal.set({ id, n: reloadCount });
}

/** Forgets every pending message (the lock). */
export function resetNoteSignals(): void {
  noteReloadSignal.set(null);
  focusNoteSignal.set(null);
  noteTitleSignal.set(null);
}

export interface NoteSignalHandlers {
  /** Read the open note again. */
  reload(id: string): void;
  /** Put the caret at the end of note `id` once it is loaded. */
  focus(id: string): void;
  /** The open note now has `title`. */
  retitle(title: string): void;
}

/**
 * Passes the signals on to an editor that holds `openNoteId()`. A reload and a new title count only
 * for the note it holds, and only when raised after it began listening; a focus request that was
 * already waiting counts only for the selected note.
 */
export function listenToNoteSignals(
  openNoteId: () => string | null,
  selectedNoteId: () => string | null,
  on: NoteSignalHandlers,
): () => void {
  let initial = true;
  const stops = [
    noteReloadSignal.subscribe((signal) => {
      if (!initial && signal && signal.id === openNoteId()) on.reload(signal.id);
    }),
    focusNoteSignal.subscribe((signal) => {
      if (!signal) return;
      if (initial && signal.id !== selectedNoteId()) return;
      on.focus(signal.id);
    }),
    noteTitleSignal.subscribe((signal) => {
      if (!initial && signal && signal.id === openNoteId()) on.retitle(signal.title);
    }),
  ];
  initial = false;
  return () => {
    for (const stop of stops) stop();
  };
}
