import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { body, createVault, lockFromPage, openApp, PASSWORD, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

const NEW_PASSWORD = 'a brand new passphrase';

async function openSettings(a: App) {
  await a.page.getByRole('button', { name: 'Settings', exact: true }).click();
  const panel = a.page.getByRole('dialog', { name: 'Settings' });
  await panel.waitFor();
  return panel;
}

async function closeSettings(a: App) {
  const panel = a.page.getByRole('dialog', { name: 'Settings' });
  await panel.getByRole('button', { name: 'Close', exact: true }).click();
  await panel.waitFor({ state: 'detached' });
}

const dialogLog = async (a: App) => (await a.hostLog()).filter((entry) => entry.op.endsWith('_dialog'));

const noteTitles = async (a: App) =>
  (await a.command<{ title: string }[]>('list_notes')).map((note) => note.title).sort();

describe('settings panel', () => {
  it('keeps each setting across a lock, backs the vault up, and restores it to a locked page', async () => {
    app = await openApp();
    const { page, host } = app;
    await createVault(app);
    await app.command('create_note', { title: 'Written before the backup', body: body('kept'), tags: [] });

    let panel = await openSettings(app);
    await panel.getByText('Never backed up').waitFor();
    await panel.getByText('v2.3.1').waitFor();
    const capture = panel.getByRole('group', { name: 'Screen capture protection' });
    await expect(capture.textContent()).resolves.toContain('X11 and Wayland offer no way to exclude a window from screen capture');
    expect(await panel.getByRole('switch', { name: /screen capture/i }).count()).toBe(0);
    await app.shot('settings-panel');

    // Every setting this desktop supports, changed the way a person would, then saved.
    await panel.getByRole('slider', { name: 'Auto-lock timeout in minutes' }).fill('0');
    await panel.getByText('Disabled', { exact: true }).waitFor();
    await panel.getByText('Start on login', { exact: true }).click();
    await panel.getByText('Minimize to tray on close', { exact: true }).click();
    await panel.getByText('Enabled', { exact: true }).click();
    await panel.getByRole('button', { name: 'Save', exact: true }).click();
    await panel.getByText('Saved', { exact: true }).waitFor();
    await app.shot('settings-saved');
    const autostart = join(host.home, '.config', 'autostart', 'GrixVault.desktop');
    expect(existsSync(autostart)).toBe(true);

    await closeSettings(app);
    await lockFromPage(app);
    await unlockWith(app);
    const stored = await app.command<Record<string, unknown>>('load_settings');
    expect(stored).toMatchObject({ auto_lock_minutes: 0, auto_start: true, tray_enabled: false, quick_capture_enabled: false });
    panel = await openSettings(app);
    await expect.poll(() => panel.getByRole('slider').getAttribute('aria-valuetext')).toBe('Disabled');
    await expect.poll(() => panel.getByRole('switch', { name: 'Start on login' }).isChecked()).toBe(true);
    await expect.poll(() => panel.getByRole('switch', { name: 'Minimize to tray on close' }).isChecked()).toBe(false);
    await expect.poll(() => panel.getByRole('switch', { name: 'Quick capture' }).isChecked()).toBe(false);

    // Backup: cancelled, then to a folder that does not exist, then for real.
    const message = panel.getByRole('status').first();
    const exportButton = panel.getByRole('button', { name: 'Export Backup' });
    await app.queueDialogs([null]);
    await exportButton.click();
    await expect.poll(() => dialogLog(app!).then((log) => log.length)).toBe(1);
    await expect.poll(() => exportButton.isEnabled()).toBe(true);
    expect(await message.textContent()).toBe('');
    await app.queueDialogs([join(host.home, 'no-such-folder', 'backup.grix')]);
    await exportButton.click();
    await expect.poll(() => message.textContent()).toMatch(/No such file or directory/);
    await expect.poll(() => exportButton.isEnabled()).toBe(true);

    const archive = join(host.home, 'grix-backup.grix');
    await app.queueDialogs([archive]);
    await exportButton.click();
    await panel.getByText('Vault exported successfully').waitFor();
    await panel.getByText('Last backup: today').waitFor();
    const saveDialog = (await dialogLog(app)).at(-1);
    expect(saveDialog).toEqual({
      op: 'save_dialog',
      body: { defaultPath: 'grix-backup.grix', filters: [{ name: 'Grix Vault', extensions: ['grix'] }] },
    });
    expect(spawnSync('unzip', ['-tq', archive]).status).toBe(0);
    const entries = execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).split('\n');
    expect(entries).toEqual(expect.arrayContaining(['grix.db', 'grix.db.mac', 'settings.json', 'search_index.bin']));

    // Changes after the backup: a note and a setting.
    await app.command('create_note', { title: 'Written after the backup', body: body('gone'), tags: [] });
    await panel.getByText('Start on login', { exact: true }).click();
    await panel.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(() => app!.command<{ auto_start: boolean }>('load_settings').then((s) => s.auto_start)).toBe(false);

    // A file that is no archive is refused with its text and the vault stays open.
    const notAnArchive = join(host.home, 'notes.grix');
    writeFileSync(notAnArchive, 'just some text');
    const importButton = panel.getByRole('button', { name: 'Import Vault' });
    await app.queueDialogs([notAnArchive]);
    await importButton.click();
    await expect.poll(() => message.textContent()).not.toBe('');
    expect(await message.textContent()).not.toBe('Vault imported successfully');
    await expect.poll(() => importButton.isEnabled()).toBe(true);
    expect(await app.command('is_unlocked')).toBe(true);

    await app.queueDialogs([archive]);
    await importButton.click();
    await panel.getByText('Vault imported successfully').waitFor();
    await app.shot('settings-restored');
    expect((await dialogLog(app)).at(-1)).toEqual({
      op: 'open_dialog',
      body: { multiple: false, filters: [{ name: 'Grix Vault', extensions: ['grix', 'zip'] }] },
    });
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor();
    expect(await app.command('is_unlocked')).toBe(false);

    await unlockWith(app);
    expect(await noteTitles(app)).toEqual(['Written before the backup']);
    await page.getByRole('region', { name: 'Notes' }).getByText('Written before the backup').waitFor();
    panel = await openSettings(app);
    await expect.poll(() => panel.getByRole('switch', { name: 'Start on login' }).isChecked()).toBe(true);
  });

  it('changes the password with new recovery words, and deletes the vault in three steps', async () => {
    app = await openApp();
    const { page, host } = app;
    const firstWords = await createVault(app);
    await app.command('create_note', { title: 'Survives the new password', body: body('still readable'), tags: [] });

    let panel = await openSettings(app);
    await panel.getByRole('button', { name: 'Change', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Change Password' });
    await dialog.waitFor();
    const current = dialog.getByLabel('Current password');
    const next = dialog.getByLabel('New password', { exact: true });
    const confirm = dialog.getByLabel('Confirm new password');

    // Enter without the current password sends nothing, so nothing is counted against the user.
    await next.fill(NEW_PASSWORD);
    await confirm.fill(NEW_PASSWORD);
    await confirm.press('Enter');
    // The key's handlers have run once the press returns; a frame later the dialog shows what they did.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await dialog.getByRole('alert').count()).toBe(0);
    expect(await app.command('rate_limit_status')).toMatchObject({ fail_count: 0 });

    await current.fill('not the password');
    await dialog.getByRole('button', { name: 'Change Password' }).click();
    await expect(dialog.getByRole('alert').textContent()).resolves.toBe('Invalid password');
    expect(await app.command('rate_limit_status')).toMatchObject({ fail_count: 1 });
    await app.shot('settings-password-error');

    await current.fill(PASSWORD);
    await current.press('Enter');
    await dialog.getByText('Password changed successfully.').waitFor();
    const wordsDialog = page.getByRole('dialog', { name: 'Recovery Key' });
    await wordsDialog.waitFor();
    await dialog.waitFor({ state: 'detached' });
    expect(await panel.isVisible()).toBe(true);
    const newWords = (await wordsDialog.locator('.word').allTextContents()).map((w) => w.trim());
    expect(newWords).toHaveLength(24);
    expect(newWords).not.toEqual(firstWords);
    await app.shot('settings-new-words');
    await wordsDialog.getByRole('checkbox').check();
    await wordsDialog.getByRole('button', { name: 'Continue' }).click();
    await wordsDialog.waitFor({ state: 'detached' });
    expect(await page.evaluate((word) => document.body.innerText.includes(word), newWords[5]!)).toBe(false);

    // The old password is refused, the new one opens the vault, and so do the new words.
    await closeSettings(app);
    await lockFromPage(app);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Invalid password');
    await unlockWith(app, NEW_PASSWORD);
    expect(await noteTitles(app)).toEqual(['Survives the new password']);
    await lockFromPage(app);
    await page.getByRole('button', { name: 'Recover vault with recovery key' }).click();
    await page.getByLabel('Recovery words').fill(newWords.join(' '));
    await page.getByRole('button', { name: 'Recover Vault' }).click();
    await page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor();
    await page.getByRole('region', { name: 'Notes' }).getByText('Survives the new password').waitFor();

    // Deletion: the warning, the typed word, the password.
    panel = await openSettings(app);
    await panel.getByRole('button', { name: 'Delete Vault' }).click();
    const deletion = page.getByRole('dialog', { name: 'Delete Vault' });
    await deletion.getByText('This will permanently delete your entire vault', { exact: false }).waitFor();
    await app.shot('settings-delete-1');
    await deletion.getByRole('button', { name: 'Continue' }).click();
    const typed = deletion.getByPlaceholder('Type DELETE to confirm');
    await typed.fill('delet');
    await expect(deletion.getByRole('button', { name: 'Continue' }).isDisabled()).resolves.toBe(true);
    await typed.fill(' delete ');
    await app.shot('settings-delete-2');
    // Only "Continue" moves on: Enter in the field leaves the step where it is.
    await typed.press('Enter');
    await expect(typed.isVisible()).resolves.toBe(true);
    await expect(deletion.getByPlaceholder('Vault password').count()).resolves.toBe(0);
    await deletion.getByRole('button', { name: 'Continue' }).click();
    await deletion.getByPlaceholder('Vault password').fill(PASSWORD);
    await deletion.getByRole('button', { name: 'Delete Permanently' }).click();
    await expect(deletion.getByRole('alert').textContent()).resolves.toBe('Incorrect password');
    await app.shot('settings-delete-3');
    expect(existsSync(join(host.home, 'Documents', 'Grix', 'grix.db'))).toBe(true);
    await deletion.getByPlaceholder('Vault password').fill(NEW_PASSWORD);
    await deletion.getByRole('button', { name: 'Delete Permanently' }).click();

    await page.getByText('Create a vault password. You will receive a 24-word recovery key after first unlock.').waitFor();
    // The dialog and the panel fade out; the create screen can be there before they are gone.
    await expect.poll(() => page.getByRole('dialog').count()).toBe(0);
    expect(existsSync(join(host.home, 'Documents', 'Grix'))).toBe(false);
    expect(await app.command('is_unlocked')).toBe(false);
  });
});
