import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../state/settings';
import {
  APP_VERSION,
  backupAge,
  BACKUP_AGING,
  BACKUP_FRESH,
  BACKUP_STALE,
  canSubmitPasswordChange,
  deletionConfirmed,
  passwordChangeProblem,
  recordToSave,
} from './settingsLogic';

const NOW = 1_900_000_000;
const DAY = 86_400;

describe('backupAge', () => {
  it.each([
    [null, 'Never backed up', BACKUP_STALE],
    [0, 'Never backed up', BACKUP_STALE],
    [NOW - 10, 'Last backup: today', BACKUP_FRESH],
    [NOW - DAY + 1, 'Last backup: today', BACKUP_FRESH],
    [NOW - DAY, 'Last backup: 1 day ago', BACKUP_FRESH],
    [NOW - 13 * DAY, 'Last backup: 13 days ago', BACKUP_FRESH],
    [NOW - 14 * DAY, 'Last backup: 14 days ago', BACKUP_AGING],
    [NOW - 30 * DAY, 'Last backup: 30 days ago', BACKUP_AGING],
    [NOW - 31 * DAY, 'Last backup: 31 days ago', BACKUP_STALE],
    // A backup time ahead of the clock (the clock was set back) is not "-3 days ago".
    [NOW + 3 * DAY, 'Last backup: today', BACKUP_FRESH],
  ])('%s reads %s', (at, text, color) => {
    expect(backupAge(at, NOW)).toEqual({ text, color });
  });
});

describe('recordToSave', () => {
  it('takes the panel fields from the working copy and every other field as the page holds it now', () => {
    const opened = { ...DEFAULT_SETTINGS };
    const working = { ...opened, auto_lock_minutes: 0, auto_start: true, tray_enabled: false, quick_capture_enabled: false };
    // Meanwhile other views saved their choices and a backup was made.
    const current = {
      ...opened,
      note_sort_by: 'title' as const,
      note_sort_dir: 'asc' as const,
      last_backup_at: NOW,
      notes_panel_width: 410,
      files_panel_width: 300,
      sidebar_collapsed: true,
      editor_toolbar_mode: 'persistent' as const,
      outline_visible: false,
      screen_capture_protection: true,
    };
    expect(recordToSave(working, current)).toEqual({
      ...current,
      auto_lock_minutes: 0,
      auto_start: true,
      tray_enabled: false,
      quick_capture_enabled: false,
    });
  });
});

describe('password change checks', () => {
  const fields = (current: string, next: string, confirmation: string) => ({ current, next, confirmation });

  it('needs all three fields and no running change before anything is checked or sent', () => {
    expect(canSubmitPasswordChange(fields('', 'long enough', 'long enough'), false)).toBe(false);
    expect(canSubmitPasswordChange(fields('old', '', 'x'), false)).toBe(false);
    expect(canSubmitPasswordChange(fields('old', 'x', ''), false)).toBe(false);
    expect(canSubmitPasswordChange(fields('old', 'x', 'y'), true)).toBe(false);
    expect(canSubmitPasswordChange(fields('old', 'x', 'y'), false)).toBe(true);
  });

  it('reports a differing confirmation before a short password', () => {
    expect(passwordChangeProblem(fields('old', 'short12', 'short13'))).toBe('Passwords do not match');
    expect(passwordChangeProblem(fields('old', 'short12', 'short12'))).toBe('Password must be at least 8 characters');
    expect(passwordChangeProblem(fields('old', '12345678', '12345678'))).toBeNull();
  });
});

describe('deletionConfirmed', () => {
  it.each([
    ['DELETE', true],
    ['  delete  ', true],
    ['Delete', true],
    ['DELET', false],
    ['DELETE!', false],
    ['D E L E T E', false],
  ])('%j -> %s', (typed, expected) => {
    expect(deletionConfirmed(typed)).toBe(expected);
  });
});

describe('APP_VERSION', () => {
  it('is the version the program is built as', () => {
    const cmake = readFileSync(resolve(import.meta.dirname, '../../../CMakeLists.txt'), 'utf8');
    expect(cmake).toContain(`project(grix VERSION ${APP_VERSION} `);
  });
});
