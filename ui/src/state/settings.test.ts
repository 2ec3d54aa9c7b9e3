import { beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from './testing/fakeBackend';
import { holdSettingsSaves, type HeldSave, type HeldSettings } from './testing/heldSettings';

const fake = createFakeBackend();
vi.mock('./bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

const { DEFAULT_SETTINGS, appSettings, loadSettings, normalizeSettings, saveSettings } = await import('./settings');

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

describe('saveSettings', () => {
  let backend: HeldSettings;
  let held: HeldSave[];

  beforeEach(() => {
    fake.reset();
    backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
    held = backend.held;
    appSettings.set({ ...DEFAULT_SETTINGS });
  });

  const heldCount = async (n: number) => vi.waitFor(() => expect(held).toHaveLength(n));

  it('sends a change made while another is saving only after it, built on what that one stored', async () => {
    const first = saveSettings({ note_sort_dir: 'asc' });
    const second = saveSettings({ outline_visible: false });
    await heldCount(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    // Still one: the second waits for the first's answer.
    expect(held).toHaveLength(1);
    held[0]!.answer();
    await first;
    await heldCount(2);
    expect(held[1]!.record).toEqual({ ...DEFAULT_SETTINGS, note_sort_dir: 'asc', outline_visible: false });
    held[1]!.answer();
    expect(await second).toEqual({ ...DEFAULT_SETTINGS, note_sort_dir: 'asc', outline_visible: false });
    expect(backend.stored).toEqual({ ...DEFAULT_SETTINGS, note_sort_dir: 'asc', outline_visible: false });
    expect(get(appSettings)).toEqual(backend.stored);
  });

  it('a refused save changes nothing on screen, and the next one builds on what is stored', async () => {
    const refused = saveSettings({ sidebar_collapsed: true });
    const next = saveSettings({ notes_panel_width: 300 });
    await heldCount(1);
    held[0]!.answer('Vault not initialized');
    await expect(refused).rejects.toBe('Vault not initialized');
    expect(get(appSettings)).toEqual(DEFAULT_SETTINGS);
    await heldCount(2);
    expect(held[1]!.record).toEqual({ ...DEFAULT_SETTINGS, notes_panel_width: 300 });
    held[1]!.answer();
    await next;
    expect(get(appSettings)).toEqual({ ...DEFAULT_SETTINGS, notes_panel_width: 300 });
  });

  it('works a change out from the settings stored just before it, and a load waits its turn', async () => {
    const first = saveSettings({ auto_start: true });
    const loaded = loadSettings();
    const flipped = saveSettings((latest) => ({ auto_start: !latest.auto_start, tray_enabled: false }));
    await heldCount(1);
    expect(fake.callsOf('load_settings')).toHaveLength(0);
    held[0]!.answer();
    await first;
    expect(await loaded).toEqual({ ...DEFAULT_SETTINGS, auto_start: true });
    await heldCount(2);
    held[1]!.answer();
    expect(await flipped).toEqual({ ...DEFAULT_SETTINGS, auto_start: false, tray_enabled: false });
  });
});
