import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, normalizeSettings } from './settings';

describe('normalizeSettings', () => {
  it('gives exactly the defaults for an empty object and for anything that is no object', () => {
    for (const raw of [{}, null, undefined, 'x', 42, []]) {
      expect(normalizeSettings(raw)).toStrictEqual({ ...DEFAULT_SETTINGS });
    }
  });

  it.each([
    ['legacy hotkey key alone', { global_hotkey_enabled: false }, { quick_capture_enabled: false }],
    ['new key wins over the legacy one', { quick_capture_enabled: true, global_hotkey_enabled: false }, { quick_capture_enabled: true }],
    ['legacy key that is no boolean', { global_hotkey_enabled: 'no' }, { quick_capture_enabled: true }],
    ['sort key with a capital', { note_sort_by: 'Title' }, { note_sort_by: 'updated' }],
    ['sort keys taken', { note_sort_by: 'title', note_sort_dir: 'asc' }, { note_sort_by: 'title', note_sort_dir: 'asc' }],
    ['unknown sort direction', { note_sort_dir: 'up' }, { note_sort_dir: 'desc' }],
    ['toolbar mode', { editor_toolbar_mode: 'persistent' }, { editor_toolbar_mode: 'persistent' }],
    ['unknown toolbar mode', { editor_toolbar_mode: 'always' }, { editor_toolbar_mode: 'contextual' }],
    ['minutes as text', { auto_lock_minutes: '5' }, { auto_lock_minutes: 10 }],
    ['zero minutes (off)', { auto_lock_minutes: 0 }, { auto_lock_minutes: 0 }],
    ['largest unsigned 32-bit width', { notes_panel_width: 4294967295 }, { notes_panel_width: 4294967295 }],
    ['width beyond 32 bits', { notes_panel_width: 4294967296 }, { notes_panel_width: 340 }],
    ['negative width', { files_panel_width: -1 }, { files_panel_width: 240 }],
    ['fractional minutes', { auto_lock_minutes: 2.5 }, { auto_lock_minutes: 10 }],
    ['minutes not finite', { auto_lock_minutes: Number.NaN }, { auto_lock_minutes: 10 }],
    ['backup time 0 stays 0', { last_backup_at: 0 }, { last_backup_at: 0 }],
    ['backup time as text', { last_backup_at: '1700000000' }, { last_backup_at: null }],
    ['booleans as numbers', { tray_enabled: 0, sidebar_collapsed: 1 }, { tray_enabled: true, sidebar_collapsed: false }],
  ])('%s', (_name, raw, expected) => {
    expect(normalizeSettings(raw)).toStrictEqual({ ...DEFAULT_SETTINGS, ...expected });
  });

  it('drops unknown keys and the legacy key', () => {
    const result = normalizeSettings({ global_hotkey_enabled: true, theme: 'light' });
    expect(Object.keys(result)).toEqual(Object.keys(DEFAULT_SETTINGS));
  });
});
