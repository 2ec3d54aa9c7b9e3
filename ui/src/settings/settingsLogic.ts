// The settings panel's rules that need no component: what a save stores, how the last backup and the
// auto-lock read, when a password change or a deletion may go ahead, and a timer that replaces itself.
import type { AppSettings } from '../state/records';

/** The version the page shows; the program and the page carry the same one. */
export const APP_VERSION = '2.3.1';

/** How long the "Saved" notice and the one-line action message stay. */
export const SAVED_NOTICE_MS = 1500;
export const ACTION_MESSAGE_MS = 3000;
/** The pause between a successful password change and the new recovery words. */
export const PASSWORD_CHANGED_PAUSE_MS = 800;
/** The pause between a successful restore and the page's reload. */
export const RESTORE_RELOAD_MS = 1000;
export const MIN_PASSWORD_LENGTH = 8;
export const AUTO_LOCK_MAX_MINUTES = 60;

export const BACKUP_FILE_NAME = 'grix-backup.grix';
export const BACKUP_SAVE_FILTERS = [{ name: 'Grix Vault', extensions: ['grix'] }];
export const BACKUP_OPEN_FILTERS = [{ name: 'Grix Vault', extensions: ['grix', 'zip'] }];

/** The fields this panel edits; every other field belongs to some other view. */
export type PanelField = 'auto_lock_minutes' | 'auto_start' | 'tray_enabled' | 'quick_capture_enabled';
export const PANEL_FIELDS: readonly PanelField[] = ['auto_lock_minutes', 'auto_start', 'tray_enabled', 'quick_capture_enabled'];

/**
 * The record a save stores: the panel's own fields from its working copy, everything else as the
 * page holds it now. Other views (sort order, panel widths, the editor's toolbar and outline, the
 * sidebar) save their settings while the panel is open, and the backend's export sets the backup
 * time; a copy taken when the panel opened would write their older values back. Capture protection
 * cannot be switched here (this desktop cannot give it), so whatever is stored stays.
 */
export function recordToSave(working: AppSettings, current: AppSettings): AppSettings {
  const record: AppSettings = { ...current };
  for (const field of PANEL_FIELDS) (record as unknown as Record<PanelField, unknown>)[field] = working[field];
  return record;
}

export function autoLockText(minutes: number): string {
  return minutes === 0 ? 'Disabled' : `${minutes} min`;
}

export function autoLockSpoken(minutes: number): string {
  return minutes === 0 ? 'Disabled' : `${minutes} minutes`;
}

export const BACKUP_FRESH = '#55cc88';
export const BACKUP_AGING = '#ffaa44';
export const BACKUP_STALE = '#ff5555';

export interface BackupAge {
  text: string;
  color: string;
}

const DAY_SECONDS = 86_400;

/**
 * The last-backup line. A backup time ahead of the page's clock (a clock set back since) counts as
 * today rather than a negative number of days.
 */
export function backupAge(lastBackupAt: number | null, nowSeconds: number): BackupAge {
  if (lastBackupAt === null || lastBackupAt === 0) return { text: 'Never backed up', color: BACKUP_STALE };
  const days = Math.max(0, Math.floor((nowSeconds - lastBackupAt) / DAY_SECONDS));
  const color = days < 14 ? BACKUP_FRESH : days <= 30 ? BACKUP_AGING : BACKUP_STALE;
  if (days === 0) return { text: 'Last backup: today', color };
  if (days === 1) return { text: 'Last backup: 1 day ago', color };
  return { text: `Last backup: ${days} days ago`, color };
}

export interface PasswordChange {
  current: string;
  next: string;
  confirmation: string;
}

/** Whether the Change Password button (and Enter in its fields) may start a change. */
export function canSubmitPasswordChange(fields: PasswordChange, changing: boolean): boolean {
  return !changing && fields.current !== '' && fields.next !== '' && fields.confirmation !== '';
}

/** The problem that stops a change before it is sent, or null. */
export function passwordChangeProblem(fields: PasswordChange): string | null {
  if (fields.next !== fields.confirmation) return 'Passwords do not match';
  if (fields.next.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 8 characters';
  return null;
}

/** Whether the confirmation word of the deletion's second step was typed. */
export function deletionConfirmed(typed: string): boolean {
  return typed.trim().toUpperCase() === 'DELETE';
}

/** One pending timeout: starting it again replaces the earlier one instead of running beside it. */
export class ReplaceableTimer {
  private handle: ReturnType<typeof setTimeout> | null = null;

  start(ms: number, action: () => void): void {
    this.cancel();
    this.handle = setTimeout(() => {
      this.handle = null;
      action();
    }, ms);
  }

  cancel(): void {
    if (this.handle !== null) clearTimeout(this.handle);
    this.handle = null;
  }
}
