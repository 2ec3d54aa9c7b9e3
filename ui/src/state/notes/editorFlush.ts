// The open editor's way to save what it holds at once, for those that need the vault current first
// (a lock, a rename, a move, saving a note as a template, a backup).
type Flush = () => Promise<void>;
let editorFlush: Flush | null = null;

/** The editor registers the function that saves its pending changes at once (null when it goes). */
export function registerEditorFlush(flush: Flush | null): void {
  editorFlush = flush;
}

/** Saves the editor's pending changes; resolves at once when no editor is mounted. */
export async function flushEditor(): Promise<void> {
  const flush = editorFlush;
  if (!flush) return;
  try {
    await flush();
  } catch (error) {
    // The editor logs its own failures; a flush that throws anyway must not stop a lock.
    console.error('Failed to flush the editor:', error);
  }
}
