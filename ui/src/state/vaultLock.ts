// The lock's one registry. Every owner of vault data (the notes, the file library, the settings,
// the session) and every view that holds a decrypted copy registers here what a lock must undo;
// the lock runs all of it. It also numbers the sessions, so that an answer asked for before a lock
// and arriving after it is recognised and dropped instead of bringing vault data back.
//
// This module imports nothing, so any owner may register while the page's modules are still loading.

type LockHook = () => void;
const lockHooks = new Set<LockHook>();
let session = 0;

/**
 * Registers work for every lock (an owner's reset, a dialog forgetting recovery words, a view
 * dropping its decrypted copy). Returns the function that removes it again.
 */
export function onVaultLock(hook: LockHook): () => void {
  lockHooks.add(hook);
  return () => lockHooks.delete(hook);
}

/** The number of the session the page is in; every lock starts the next one. */
export function currentSession(): number {
  return session;
}

/** Whether no lock has happened since `started` was read from `currentSession`. */
export function isCurrentSession(started: number): boolean {
  return started === session;
}

/**
 * Ends the session: the next one begins, then every registered hook runs, in the order they were
 * registered. A hook that throws is logged and the others still run, so one broken view never
 * keeps vault data on screen.
 */
export function endSession(): void {
  session += 1;
  for (const hook of [...lockHooks]) {
    try {
      hook();
    } catch (error) {
      console.error('Failed to clear state on lock:', error);
    }
  }
}
