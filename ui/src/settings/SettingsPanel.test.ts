// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import type { AppSettings } from '../state/records';
import { holdSettingsSaves } from '../state/testing/heldSettings';

const fake = createFakeBackend();
const dialogAnswers: unknown[] = [];
const dialogCalls: { op: string; options: unknown }[] = [];
const answerDialog = (op: string) =>
  vi.fn(async (options: unknown) => {
    dialogCalls.push({ op, options });
    const answer = dialogAnswers.shift();
    if (answer instanceof Error) throw answer.message;
    return answer ?? null;
  });
vi.mock('../state/bridge', () => ({
  sendCommand: fakeSendCommand(fake),
  saveDialog: answerDialog('save'),
  openDialog: answerDialog('open'),
}));

const { default: SettingsPanel } = await import('./SettingsPanel.svelte');
const { default: NoteList } = await import('../notes/list/NoteList.svelte');
const { appSettings, settingsPanelOpen } = await import('../state/stores');
const { DEFAULT_SETTINGS } = await import('../state/settings');
const { clearVaultState } = await import('../state/session');
const { registerEditorFlush } = await import('../state/notes');
const { loadSearchIndex, setIndexEntry } = await import('../state/notes');

const WORDS = Array.from({ length: 24 }, (_, i) => `word${i + 1}`);
let stored: AppSettings;

beforeEach(() => {
  fake.reset();
  dialogAnswers.length = 0;
  dialogCalls.length = 0;
  stored = { ...DEFAULT_SETTINGS, auto_lock_minutes: 0 };
  fake.on('load_settings', () => ({ ...stored }));
  fake.on('save_settings', (args) => {
    stored = { ...(args.settings as AppSettings) };
    return null;
  });
  appSettings.set({ ...DEFAULT_SETTINGS });
  settingsPanelOpen.set(false);
});

afterEach(() => {
  cleanup();
  clearVaultState();
  registerEditorFlush(null);
  vi.useRealTimers();
});

async function openPanel(props: Record<string, unknown> = {}) {
  const onVaultDeleted = vi.fn();
  const reloadPage = vi.fn();
  render(SettingsPanel, { onVaultDeleted, reloadPage, ...props });
  settingsPanelOpen.set(true);
  const panel = await screen.findByRole('dialog', { name: 'Settings' });
  await waitFor(() => expect(fake.callsOf('load_settings')).toHaveLength(1));
  return { panel, onVaultDeleted, reloadPage };
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

describe('SettingsPanel settings', () => {
  it('shows the stored values, keeps edits out of the store until Save, and stores numbers', async () => {
    await openPanel();
    const slider = screen.getByRole('slider', { name: 'Auto-lock timeout in minutes' }) as HTMLInputElement;
    await waitFor(() => expect(slider.getAttribute('aria-valuetext')).toBe('Disabled'));
    expect(screen.getByText('Disabled')).toBeTruthy();
    await fireEvent.input(slider, { target: { value: '1' } });
    expect(screen.getByText('1 min')).toBeTruthy();
    expect(slider.getAttribute('aria-valuetext')).toBe('1 minutes');

    // Toggled and closed without saving: nothing is stored, and the page's settings are untouched,
    // so a later save from another view cannot carry the discarded toggle.
    await fireEvent.click(screen.getByRole('switch', { name: 'Start on login' }));
    await fireEvent.click(button('Close'));
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(fake.callsOf('save_settings')).toHaveLength(0);
    expect(get(appSettings).auto_start).toBe(false);

    settingsPanelOpen.set(true);
    await waitFor(() => expect(fake.callsOf('load_settings')).toHaveLength(2));
    const startOnLogin = (await screen.findByRole('switch', { name: 'Start on login' })) as HTMLInputElement;
    expect(startOnLogin.checked).toBe(false);

    await fireEvent.input(screen.getByRole('slider'), { target: { value: '1' } });
    await fireEvent.click(screen.getByRole('switch', { name: 'Minimize to tray on close' }));
    await fireEvent.click(screen.getByRole('switch', { name: 'Quick capture' }));
    await fireEvent.click(button('Save'));
    await screen.findByText('Saved');
    expect(fake.callsOf('save_settings')).toEqual([
      { settings: { ...DEFAULT_SETTINGS, auto_lock_minutes: 1, tray_enabled: false, quick_capture_enabled: false } },
    ]);
    expect(get(appSettings)).toEqual(stored);
  });

  it('saves the other views\' current settings, not the ones of the opening, and replaces the Saved timer', async () => {
    await openPanel();
    vi.useFakeTimers();
    // While the panel is open, the note list and the editor save their own choices.
    appSettings.update((s) => ({ ...s, note_sort_by: 'title', sidebar_collapsed: true, editor_toolbar_mode: 'persistent' }));
    await fireEvent.click(screen.getByRole('switch', { name: 'Start on login' }));
    await fireEvent.click(button('Save'));
    await vi.waitFor(() => expect(screen.getByText('Saved')).toBeTruthy());
    expect(fake.callsOf('save_settings')[0]).toEqual({
      settings: { ...DEFAULT_SETTINGS, auto_lock_minutes: 0, auto_start: true, note_sort_by: 'title', sidebar_collapsed: true, editor_toolbar_mode: 'persistent' },
    });

    await vi.advanceTimersByTimeAsync(1000);
    await fireEvent.click(button('Save'));
    await vi.waitFor(() => expect(fake.callsOf('save_settings')).toHaveLength(2));
    // The first save's timer would end the notice now; the second one's keeps it for its own 1,500 ms.
    await vi.advanceTimersByTimeAsync(1000);
    expect(screen.queryByText('Saved')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(600);
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it('a Save made while another view\'s change is still being saved keeps both', async () => {
    const backend = holdSettingsSaves(fake, stored);
    appSettings.set({ ...stored });
    render(NoteList);
    await fireEvent.click(screen.getByRole('button', { name: 'A–Z' }));
    await waitFor(() => expect(backend.held).toHaveLength(1));
    render(SettingsPanel, { onVaultDeleted: vi.fn(), reloadPage: vi.fn() });
    settingsPanelOpen.set(true);
    await fireEvent.click(await screen.findByRole('switch', { name: 'Start on login' }));
    await fireEvent.click(button('Save'));
    await backend.answerAll();
    await screen.findByText('Saved');
    expect(backend.stored).toEqual({ ...DEFAULT_SETTINGS, auto_lock_minutes: 0, note_sort_by: 'title', auto_start: true });
    expect(get(appSettings)).toEqual(backend.stored);
    expect((screen.getByRole('switch', { name: 'Start on login' }) as HTMLInputElement).checked).toBe(true);
  });

  it('keeps the edits and the panel when a save fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('save_settings', () => {
      throw 'disk full';
    });
    await openPanel();
    await fireEvent.click(screen.getByRole('switch', { name: 'Start on login' }));
    await fireEvent.click(button('Save'));
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to save settings:', 'disk full'));
    expect((screen.getByRole('switch', { name: 'Start on login' }) as HTMLInputElement).checked).toBe(true);
    expect(button('Save').disabled).toBe(false);
    expect(screen.queryByText('Saved')).toBeNull();
    errors.mockRestore();
  });

  it('closes with Escape only from the topmost frame, and the deletion dialog only with Cancel', async () => {
    const { panel } = await openPanel();
    await waitFor(() => expect(panel.contains(document.activeElement)).toBe(true));
    await fireEvent.click(button('Change'));
    const passwordDialog = await screen.findByRole('dialog', { name: 'Change Password' });
    await waitFor(() => expect(document.activeElement).toBe(within(passwordDialog).getByLabelText('Current password')));
    await fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Change Password' })).toBeNull());
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();

    await fireEvent.click(button('Delete Vault'));
    const deletion = await screen.findByRole('dialog', { name: 'Delete Vault' });
    await fireEvent.keyDown(deletion, { key: 'Escape' });
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Delete Vault' })).toBeTruthy();
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    await fireEvent.click(within(deletion).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Delete Vault' })).toBeNull());

    await fireEvent.keyDown(document.body, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull());
    expect(get(settingsPanelOpen)).toBe(false);
  });

  it('shows capture protection as unavailable, with the reason, and offers no switch for it', async () => {
    await openPanel();
    const group = screen.getByRole('group', { name: 'Screen capture protection' });
    expect(within(group).getByText('Unavailable')).toBeTruthy();
    expect(group.textContent).toContain('X11 and Wayland offer no way to exclude a window from screen capture');
    expect(within(group).queryByRole('switch')).toBeNull();
    expect(screen.queryByRole('switch', { name: /capture protection/i })).toBeNull();
  });
});

describe('SettingsPanel backup and restore', () => {
  it('saves the open note and the search index before the backup, then shows the new backup time', async () => {
    fake.on('load_search_index', () => '[]');
    await loadSearchIndex();
    setIndexEntry('n1', 'Fresh title', { type: 'doc', content: [] }, []);
    registerEditorFlush(async () => {
      fake.calls.push({ name: 'editor flush', args: {} });
    });
    fake.on('export_vault', () => {
      stored = { ...stored, last_backup_at: Math.floor(Date.now() / 1000) };
      return null;
    });
    dialogAnswers.push('/backups/grix-backup.grix');
    await openPanel();
    expect(screen.getByText('Never backed up')).toBeTruthy();
    await fireEvent.click(button('Export Backup'));
    await screen.findByText('Vault exported successfully');
    expect(screen.getByText('Last backup: today')).toBeTruthy();
    expect(dialogCalls).toEqual([{ op: 'save', options: { defaultPath: 'grix-backup.grix', filters: [{ name: 'Grix Vault', extensions: ['grix'] }] } }]);
    const order = fake.calls.map((c) => c.name).filter((n) => n !== 'load_settings' && n !== 'load_search_index');
    expect(order).toEqual(['editor flush', 'save_search_index', 'export_vault']);
    expect(fake.callsOf('export_vault')).toEqual([{ destPath: '/backups/grix-backup.grix' }]);
  });

  it.each<[string, () => Promise<void>, Partial<AppSettings>]>([
    [
      'a Save in the panel',
      async () => {
        await fireEvent.click(screen.getByRole('switch', { name: 'Start on login' }));
        await fireEvent.click(button('Save'));
      },
      { auto_start: true },
    ],
    ['a sort change in the note list', () => fireEvent.click(screen.getByRole('button', { name: 'A–Z' })).then(() => {}), { note_sort_by: 'title' }],
  ])('%s while the backup runs keeps the new backup time', async (_change, change, changed) => {
    // The backend runs one command at a time, so a save that arrives during the backup is written
    // after the backup recorded its time.
    const backupAt = Math.floor(Date.now() / 1000);
    let finishBackup!: () => void;
    fake.on('export_vault', () => {
      stored = { ...stored, last_backup_at: backupAt };
      return new Promise<null>((resolve) => (finishBackup = () => resolve(null)));
    });
    dialogAnswers.push('/backups/grix-backup.grix');
    render(NoteList);
    await openPanel();
    await fireEvent.click(button('Export Backup'));
    await waitFor(() => expect(fake.callsOf('export_vault')).toHaveLength(1));
    await change();
    finishBackup();
    await screen.findByText('Vault exported successfully');
    expect(screen.getByText('Last backup: today')).toBeTruthy();
    expect(stored).toEqual({ ...DEFAULT_SETTINGS, auto_lock_minutes: 0, last_backup_at: backupAt, ...changed });
    expect(get(appSettings)).toEqual(stored);
  });

  it('shows nothing for a cancelled dialog, and the text of each failure with the panel still usable', async () => {
    await openPanel();
    dialogAnswers.push(null);
    await fireEvent.click(button('Export Backup'));
    await waitFor(() => expect(button('Export Backup').disabled).toBe(false));
    expect(screen.getByRole('status').textContent).toBe('');
    expect(fake.callsOf('export_vault')).toHaveLength(0);

    fake.on('export_vault', () => {
      throw 'No such file or directory (os error 2)';
    });
    dialogAnswers.push('/missing/dir/backup.grix');
    await fireEvent.click(button('Export Backup'));
    await screen.findByText('No such file or directory (os error 2)');
    expect(button('Export Backup').disabled).toBe(false);

    fake.on('import_vault', () => {
      throw '';
    });
    dialogAnswers.push('/tmp/not-a-zip.grix');
    await fireEvent.click(button('Import Vault'));
    await screen.findByText('Import failed');
    expect(button('Import Vault').disabled).toBe(false);
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();

    dialogAnswers.push(new Error('dialog failed'));
    await fireEvent.click(button('Export Backup'));
    await screen.findByText('dialog failed');
  });

  it('replaces the message timer instead of letting an earlier one cut a later message short', async () => {
    fake.on('export_vault', () => {
      throw 'first failure';
    });
    await openPanel();
    vi.useFakeTimers();
    dialogAnswers.push('/a.grix');
    await fireEvent.click(button('Export Backup'));
    await vi.waitFor(() => expect(screen.getByText('first failure')).toBeTruthy());
    await vi.advanceTimersByTimeAsync(2000);
    fake.on('export_vault', () => {
      throw 'second failure';
    });
    dialogAnswers.push('/b.grix');
    await fireEvent.click(button('Export Backup'));
    await vi.waitFor(() => expect(screen.getByText('second failure')).toBeTruthy());
    await vi.advanceTimersByTimeAsync(2000);
    expect(screen.queryByText('second failure')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1100);
    expect(screen.queryByText('second failure')).toBeNull();
  });

  it('restores from the chosen archive, then closes the panel and reloads the page a second later', async () => {
    fake.on('import_vault', () => null);
    const { reloadPage } = await openPanel();
    vi.useFakeTimers();
    dialogAnswers.push(['/backups/old.grix']);
    await fireEvent.click(button('Import Vault'));
    await vi.waitFor(() => expect(screen.getByText('Vault imported successfully')).toBeTruthy());
    expect(dialogCalls[0]).toEqual({ op: 'open', options: { multiple: false, filters: [{ name: 'Grix Vault', extensions: ['grix', 'zip'] }] } });
    expect(fake.callsOf('import_vault')).toEqual([{ zipPath: '/backups/old.grix' }]);
    // Nothing more can be started on the vault that is about to be reloaded.
    expect(button('Export Backup').disabled).toBe(true);
    expect(reloadPage).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1000);
    expect(reloadPage).toHaveBeenCalledOnce();
    expect(get(settingsPanelOpen)).toBe(false);
  });
});

describe('ChangePasswordDialog', () => {
  async function openPasswordDialog() {
    await openPanel();
    await fireEvent.click(button('Change'));
    const dialog = await screen.findByRole('dialog', { name: 'Change Password' });
    const field = (label: string) => within(dialog).getByLabelText(label) as HTMLInputElement;
    return { dialog, current: field('Current password'), next: field('New password'), confirm: field('Confirm new password') };
  }

  it('lets Enter do only what the button may: nothing without a current password, the checks otherwise', async () => {
    const { current, next, confirm } = await openPasswordDialog();
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    expect(button('Change Password').disabled).toBe(true);
    await fireEvent.keyDown(confirm, { key: 'Enter' });
    await fireEvent.keyDown(current, { key: 'Enter' });
    expect(fake.callsOf('change_password')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();

    await fireEvent.input(current, { target: { value: 'old password' } });
    await fireEvent.input(next, { target: { value: 'short12' } });
    await fireEvent.input(confirm, { target: { value: 'short13' } });
    await fireEvent.keyDown(confirm, { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Passwords do not match');
    await fireEvent.input(confirm, { target: { value: 'short12' } });
    await fireEvent.keyDown(next, { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Password must be at least 8 characters');
    expect(fake.callsOf('change_password')).toHaveLength(0);

    fake.on('change_password', () => {
      throw 'Invalid password';
    });
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    await fireEvent.keyDown(current, { key: 'Enter' });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Invalid password'));
    expect(fake.callsOf('change_password')).toEqual([{ currentPassword: 'old password', newPassword: 'new password 1' }]);
    expect(current.getAttribute('aria-invalid')).toBe('true');
    expect(button('Change Password').disabled).toBe(false);
  });

  it('answers Enter with the checks while a field is still empty, and never starts a second change', async () => {
    const { current, next, confirm } = await openPasswordDialog();
    await fireEvent.input(current, { target: { value: 'old password' } });
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    expect(button('Change Password').disabled).toBe(true);
    await fireEvent.keyDown(next, { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Passwords do not match');
    await fireEvent.input(next, { target: { value: '' } });
    await fireEvent.keyDown(current, { key: 'Enter' });
    expect(screen.getByRole('alert').textContent).toBe('Password must be at least 8 characters');
    expect(fake.callsOf('change_password')).toHaveLength(0);

    let answer!: (words: string[]) => void;
    fake.on('change_password', () => new Promise<string[]>((resolve) => (answer = resolve)));
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    await fireEvent.keyDown(confirm, { key: 'Enter' });
    expect(button('Changing…').disabled).toBe(true);
    await fireEvent.keyDown(confirm, { key: 'Enter' });
    expect(fake.callsOf('change_password')).toHaveLength(1);
    answer(WORDS);
    await screen.findByText('Password changed successfully.');
  });

  it('shows the new words above the open panel, and forgets them when their dialog closes', async () => {
    fake.on('change_password', () => WORDS);
    const { current, next, confirm } = await openPasswordDialog();
    vi.useFakeTimers();
    await fireEvent.input(current, { target: { value: 'old password' } });
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    await fireEvent.click(button('Change Password'));
    await vi.waitFor(() => expect(screen.getByText('Password changed successfully.')).toBeTruthy());
    const passwordDialog = screen.getByRole('dialog', { name: 'Change Password' });
    expect(within(passwordDialog).getByRole('button', { name: 'Close' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Change Password' })).toBeNull();
    await vi.advanceTimersByTimeAsync(800);
    vi.useRealTimers();
    const words = await screen.findByRole('dialog', { name: 'Recovery Key' });
    expect(screen.queryByRole('dialog', { name: 'Change Password' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    expect(within(words).getAllByRole('listitem').map((item) => item.textContent?.trim())).toEqual(WORDS.map((w, i) => `${i + 1}. ${w}`));
    await fireEvent.click(within(words).getByRole('checkbox'));
    await fireEvent.click(within(words).getByRole('button', { name: 'Continue' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Recovery Key' })).toBeNull());
    expect(document.body.textContent).not.toContain('word17');
  });

  it('hands the words over at once when the dialog is closed during the pause', async () => {
    fake.on('change_password', () => WORDS);
    const { current, next, confirm } = await openPasswordDialog();
    await fireEvent.input(current, { target: { value: 'old password' } });
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    await fireEvent.click(button('Change Password'));
    await screen.findByText('Password changed successfully.');
    await fireEvent.click(within(screen.getByRole('dialog', { name: 'Change Password' })).getByRole('button', { name: 'Close' }));
    expect(await screen.findByRole('dialog', { name: 'Recovery Key' })).toBeTruthy();
  });

  it('closes the words and every dialog of the panel when the vault locks', async () => {
    fake.on('change_password', () => WORDS);
    const { current, next, confirm } = await openPasswordDialog();
    await fireEvent.input(current, { target: { value: 'old password' } });
    await fireEvent.input(next, { target: { value: 'new password 1' } });
    await fireEvent.input(confirm, { target: { value: 'new password 1' } });
    await fireEvent.click(button('Change Password'));
    await screen.findByRole('dialog', { name: 'Recovery Key' }, { timeout: 2000 });
    clearVaultState();
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(document.body.textContent).not.toContain('word17');

    // A lock during the pause after the change: the words never appear on the locked screen.
    settingsPanelOpen.set(true);
    await fireEvent.click(await screen.findByRole('button', { name: 'Change' }));
    const dialog = await screen.findByRole('dialog', { name: 'Change Password' });
    await fireEvent.input(within(dialog).getByLabelText('Current password'), { target: { value: 'new password 1' } });
    await fireEvent.input(within(dialog).getByLabelText('New password'), { target: { value: 'newer password' } });
    await fireEvent.input(within(dialog).getByLabelText('Confirm new password'), { target: { value: 'newer password' } });
    await fireEvent.click(button('Change Password'));
    await screen.findByText('Password changed successfully.');
    clearVaultState();
    await new Promise((r) => setTimeout(r, 900));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('DeleteVaultDialog', () => {
  it('asks in three steps, shows the refusal, and hands over to the locked screen once the vault is gone', async () => {
    const { onVaultDeleted } = await openPanel();
    await fireEvent.click(button('Delete Vault'));
    const dialog = await screen.findByRole('dialog', { name: 'Delete Vault' });
    expect(dialog.textContent).toContain('This will permanently delete your entire vault');
    // The backdrop does not close it.
    await fireEvent.pointerDown(dialog.parentElement!);
    await fireEvent.click(dialog.parentElement!);
    expect(screen.getByRole('dialog', { name: 'Delete Vault' })).toBeTruthy();
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Continue' }));

    const typed = within(dialog).getByPlaceholderText('Type DELETE to confirm');
    const next = within(dialog).getByRole('button', { name: 'Continue' }) as HTMLButtonElement;
    await fireEvent.input(typed, { target: { value: 'delet' } });
    expect(next.disabled).toBe(true);
    await fireEvent.input(typed, { target: { value: '  delete ' } });
    expect(next.disabled).toBe(false);
    // Only "Continue" moves on: keys in the field leave the step where it is.
    for (const key of ['Enter', ' ', 'Tab', 'ArrowRight']) await fireEvent.keyDown(typed, { key });
    expect(within(dialog).queryByPlaceholderText('Vault password')).toBeNull();
    expect(within(dialog).getByPlaceholderText('Type DELETE to confirm')).toBe(typed);
    await fireEvent.click(next);

    const password = within(dialog).getByPlaceholderText('Vault password');
    const remove = within(dialog).getByRole('button', { name: 'Delete Permanently' }) as HTMLButtonElement;
    expect(remove.disabled).toBe(true);
    fake.on('delete_vault', () => {
      throw 'Incorrect password';
    });
    await fireEvent.input(password, { target: { value: 'wrong' } });
    // Enter never deletes; only the button does.
    await fireEvent.keyDown(password, { key: 'Enter' });
    expect(fake.callsOf('delete_vault')).toHaveLength(0);
    await fireEvent.click(remove);
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Incorrect password');
    expect(remove.disabled).toBe(false);
    expect(onVaultDeleted).not.toHaveBeenCalled();

    fake.on('delete_vault', () => null);
    await fireEvent.input(password, { target: { value: 'right password' } });
    await fireEvent.click(remove);
    await waitFor(() => expect(onVaultDeleted).toHaveBeenCalledOnce());
    expect(fake.callsOf('delete_vault')).toEqual([{ password: 'wrong' }, { password: 'right password' }]);
    expect(get(settingsPanelOpen)).toBe(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('starts again at the first step after Cancel', async () => {
    await openPanel();
    await fireEvent.click(button('Delete Vault'));
    let dialog = await screen.findByRole('dialog', { name: 'Delete Vault' });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Continue' }));
    await fireEvent.input(within(dialog).getByPlaceholderText('Type DELETE to confirm'), { target: { value: 'DELETE' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Delete Vault' })).toBeNull());
    await fireEvent.click(button('Delete Vault'));
    dialog = await screen.findByRole('dialog', { name: 'Delete Vault' });
    expect(within(dialog).queryByPlaceholderText('Type DELETE to confirm')).toBeNull();
    expect(dialog.textContent).toContain('This will permanently delete your entire vault');
  });
});
