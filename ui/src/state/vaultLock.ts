// The lock's one registry. Every owner of vault data (the notes, the file library, the settings,
// the session) and every view that holds a decrypted copy registers here what a lock must undo;
// the lock runs all of it. It also numbers the sessions, so that an answer asked for before a lock
// and arriving after it is recognised and dropped instead of bringing vault data back.
//
// This module imports nothing at run time, so any owner may register while the page's modules are
// still loading.

import type { Readable } from 'svelte/store';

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

/** What a load resolves with when a lock came while it was on its way. */
export const OVERTAKEN: unique symbol = Symbol('overtaken by a lock');

/**
 * Every load of vault data goes through here. `load` is asked within the session the page is in
 * now; its answer, or its failure, is handed on only while that session lasts. Once a lock has
 * overtaken it, the promise resolves with `OVERTAKEN` whatever the load gave, so nothing it read
 * comes back into a locked page and no failure of it is reported.
 */
export async function loadInSession<T>(load: () => Promise<T>): Promise<T | typeof OVERTAKEN> {
  const started = session;
  let answer: T;
  try {
    answer = await load();
  } catch (error) {
    if (started !== session) return OVERTAKEN;
    throw error;
  }
  return started === session ? answer : OVERTAKEN;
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
  // The script engine keeps the input of the last successful regular-expression match (the legacy
  // RegExp.input), which would otherwise be the text of some note.
  LAST_MATCH.exec('locked');
}

const LAST_MATCH = /locked/;

/**
 * Makes each derived store work out its value anew from its inputs. One that nothing subscribes to
 * keeps the last value it had until it is next subscribed, so a reset that empties only the inputs
 * would leave that value, vault data, held by the store.
 */
export function recompute(...stores: Readable<unknown>[]): void {
  for (const store of stores) store.subscribe(() => {})();
}
