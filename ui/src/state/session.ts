// The session's owner: the calls that open, close, change and destroy the vault, and what a lock
// takes from the page. At a lock every decrypted value the page holds (notes, titles, tags, folder
// and file names, revisions, the search index, templates, recovery words) goes, whatever else
// happens; the harmless view choices (search text, selected folder, file filters, settings) stay for
// the next unlock.
import { writable } from 'svelte/store';
import { invokeCommand } from './commands';
import type { RateLimitStatus } from './records';
import { inSettingsTurn } from './settings';
import { currentView } from './stores';
import { endSession, onVaultLock } from './vaultLock';

export { currentSession, isCurrentSession, onVaultLock } from './vaultLock';

/** Whether the workspace (true) or the locked screen (false) is shown. */
export const unlocked = writable(false);
/** The recovery words of a new vault and whether their dialog shows. */
export const recoveryWords = writable<string[]>([]);
export const recoveryDialogOpen = writable(false);

/** Closes the recovery key dialog and forgets its words; every lock does it too. */
export function closeRecoveryDialog(): void {
  recoveryDialogOpen.set(false);
  recoveryWords.set([]);
}
onVaultLock(closeRecoveryDialog);

/**
 * Empties every piece of page state that holds vault data: the next session begins and every
 * owner's reset registered with `onVaultLock` runs. Never throws.
 */
export function clearVaultState(): void {
  currentView.set('notes');
  endSession();
}

// ---- the session's backend calls ---------------------------------------------------------------
// Each rejects with the backend's text unless it says otherwise; the screen that asked decides what
// the user sees.

/** Whether the backend holds the vault's keys; a failed question counts as no. */
export async function isVaultUnlocked(): Promise<boolean> {
  try {
    return (await invokeCommand('is_unlocked')) === true;
  } catch {
    return false;
  }
}

/** Whether a vault exists at the configured place; a failed question counts as no. */
export async function vaultExists(): Promise<boolean> {
  try {
    return (await invokeCommand('vault_exists')) === true;
  } catch {
    return false;
  }
}

/** The failed-attempt wait the backend imposes now. */
export function rateLimitStatus(): Promise<RateLimitStatus> {
  return invokeCommand('rate_limit_status');
}

export async function unlockVault(password: string): Promise<void> {
  await invokeCommand('unlock_vault', { password });
}

export async function createVault(password: string): Promise<void> {
  await invokeCommand('create_vault', { password });
}

/** Unlocks with the recovery words, sent as given. */
export async function recoverVault(words: string): Promise<void> {
  await invokeCommand('recover_vault_with_key', { words });
}

/** The backend forgets the keys. The page's own state is cleared by `clearVaultState`. */
export async function lockVault(): Promise<void> {
  await invokeCommand('lock_vault');
}

/** Tells the auto-lock that the user is active; never waited for, a failure is ignored. */
export function recordActivity(): void {
  invokeCommand('record_activity').catch(() => {});
}

/**
 * The recovery words of a vault that has no recovery material yet (freshly made for it), or null
 * when it has some already or none could be made.
 */
export async function newRecoveryWords(): Promise<string[] | null> {
  if ((await invokeCommand('has_recovery_key')) !== false) return null;
  const words = await invokeCommand('generate_recovery_key');
  return words.length > 0 ? words : null;
}

/** Changes the master password; resolves with the new recovery words. */
export function changePassword(currentPassword: string, newPassword: string): Promise<string[]> {
  return invokeCommand('change_password', { currentPassword, newPassword });
}

/** Destroys the vault (the backend forgets the keys with it). */
export async function deleteVault(password: string): Promise<void> {
  await invokeCommand('delete_vault', { password });
}

/**
 * Writes the whole vault into one archive at `destPath`. The backend records the backup's time in
 * the stored settings, so the call takes its turn with the page's settings saves.
 */
export function exportVault(destPath: string): Promise<void> {
  return inSettingsTurn(async () => {
    await invokeCommand('export_vault', { destPath });
  });
}

/** Replaces the vault with the archive at `zipPath`; the backend locks the vault when it succeeds. */
export async function importVault(zipPath: string): Promise<void> {
  await invokeCommand('import_vault', { zipPath });
}
