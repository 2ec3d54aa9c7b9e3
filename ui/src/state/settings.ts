// The page's settings: the record as last stored, the one road by which the page loads and
// stores it, and whether the settings panel is open.
import { get, writable } from 'svelte/store';
import { invokeCommand } from './commands';
import type { AppSettings } from './records';
import { onVaultLock } from './vaultLock';

/** The settings of a vault that has none stored, and the fallback of every field. */
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  auto_lock_minutes: 10,
  screen_capture_protection: false,
  auto_start: false,
  quick_capture_enabled: true,
  tray_enabled: true,
  note_sort_by: 'updated',
  note_sort_dir: 'desc',
  last_backup_at: null,
  notes_panel_width: 340,
  files_panel_width: 240,
  sidebar_collapsed: false,
  editor_toolbar_mode: 'contextual',
  outline_visible: true,
});

const UINT32_MAX = 0xffff_ffff;

// The backend stores these as unsigned 32-bit numbers and refuses anything else when the page saves
// them, so only a value it would accept is taken; anything else falls back to the default instead of
// breaking every later save.
function wholeUint32(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= UINT32_MAX ? value : fallback;
}

function bool(value: unknown, fallback: boolean): boolean {
  return typeof value === 'boolean' ? value : fallback;
}

/** A complete settings record from anything the backend (or an older vault) sent. */
export function normalizeSettings(raw: unknown): AppSettings {
  const s = (typeof raw === 'object' && raw !== null ? raw : {}) as Record<string, unknown>;
  const d = DEFAULT_SETTINGS;
  let quickCapture = true;
  if (typeof s.quick_capture_enabled === 'boolean') quickCapture = s.quick_capture_enabled;
  else if (typeof s.global_hotkey_enabled === 'boolean') quickCapture = s.global_hotkey_enabled;
  return {
    auto_lock_minutes: wholeUint32(s.auto_lock_minutes, d.auto_lock_minutes),
    screen_capture_protection: bool(s.screen_capture_protection, d.screen_capture_protection),
    auto_start: bool(s.auto_start, d.auto_start),
    quick_capture_enabled: quickCapture,
    tray_enabled: bool(s.tray_enabled, d.tray_enabled),
    note_sort_by: s.note_sort_by === 'created' || s.note_sort_by === 'title' ? s.note_sort_by : 'updated',
    note_sort_dir: s.note_sort_dir === 'asc' ? 'asc' : 'desc',
    // A time in the past is any finite number the backend wrote; anything else means "never".
    last_backup_at: typeof s.last_backup_at === 'number' && Number.isFinite(s.last_backup_at) ? s.last_backup_at : null,
    notes_panel_width: wholeUint32(s.notes_panel_width, d.notes_panel_width),
    files_panel_width: wholeUint32(s.files_panel_width, d.files_panel_width),
    sidebar_collapsed: bool(s.sidebar_collapsed, d.sidebar_collapsed),
    editor_toolbar_mode: s.editor_toolbar_mode === 'persistent' ? 'persistent' : 'contextual',
    outline_visible: bool(s.outline_visible, d.outline_visible),
  };
}

/**
 * The settings as the backend last stored them (or reported them). A view shows a setting from here
 * and changes it only through `saveSettings`, so what the screen shows is what is on disk.
 */
export const appSettings = writable<AppSettings>({ ...DEFAULT_SETTINGS });

/** Whether the settings panel is shown. */
export const settingsPanelOpen = writable(false);

/**
 * The settings' reset, run by every lock: the panel closes. The record itself stays; it holds no
 * vault contents and the next unlock loads it anew.
 */
export function resetSettings(): void {
  settingsPanelOpen.set(false);
}
onVaultLock(resetSettings);

/** The fields a change sets, or how to work them out from the settings stored just before it. */
export type SettingsPatch = Partial<AppSettings> | ((latest: Readonly<AppSettings>) => Partial<AppSettings>);

// The backend stores the whole record with each save. Two saves built from the same record, one
// sent before the other had answered, would each carry only their own change, and the later would
// write the earlier's change away. So loads and saves take turns: each starts once the one before
// has answered, and a save is built on what that one left in `appSettings`.
let lastTurn: Promise<unknown> = Promise.resolve();

function inTurn<T>(task: () => Promise<T>): Promise<T> {
  const turn = lastTurn.then(task, task);
  lastTurn = turn.catch(() => undefined);
  return turn;
}

/**
 * Stores the latest settings with `patch` applied, after every load and save asked for before it.
 * Resolves with the record stored (now in `appSettings`); rejects with the backend's error, and then
 * `appSettings` keeps what was stored before.
 */
export function saveSettings(patch: SettingsPatch): Promise<AppSettings> {
  return inTurn(async () => {
    const latest = get(appSettings);
    const record: AppSettings = { ...latest, ...(typeof patch === 'function' ? patch(latest) : patch) };
    await invokeCommand('save_settings', { settings: record });
    appSettings.set(record);
    return { ...record };
  });
}

/**
 * Runs `task`, a backend call that changes the stored settings itself (the backup records its time
 * there), in turn with the loads and saves, and after its success reads the stored record back into
 * `appSettings` before the next one starts: a save asked for meanwhile is then built on what the
 * call stored instead of writing the old value back. Resolves or rejects as `task` does; a failed
 * read-back is logged and leaves `appSettings` as it was.
 */
export function inSettingsTurn<T>(task: () => Promise<T>): Promise<T> {
  return inTurn(async () => {
    const result = await task();
    try {
      await readStoredSettings();
    } catch (error) {
      console.error('Failed to load settings:', error);
    }
    return result;
  });
}

async function readStoredSettings(): Promise<AppSettings> {
  const record = normalizeSettings(await invokeCommand('load_settings'));
  appSettings.set(record);
  return { ...record };
}

/** Reads the stored settings into `appSettings` (in turn with the saves); rejects on failure. */
export function loadSettings(): Promise<AppSettings> {
  return inTurn(readStoredSettings);
}
