// One person's whole day with Grix, in one long run against the real backend: the vault made, notes
// written, found and filtered, a note from a template edited and taken back through its history, a
// file attached and viewed, a note exported, a backup, a new password, a lock and a recovery, the
// backup restored, and the vault deleted. Each step waits for what the person would see.
//
// With GRIX_README_SHOT=<path> the run also writes the README's picture of the workspace there.
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { allow, createVault, settled, lockFromPage, openApp, PASSWORD, SHOTS, unlockWith, type App } from './fixture';
import { makePng } from './pictures';

let app: App | null = null;
let scratch: string | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
  await current?.close();
});

const NEW_PASSWORD = 'a longer and newer passphrase';
// A loaded machine runs key derivation, the sanitizer build and Chromium at once: waits are long.
const WAIT = { timeout: allow(30_000) };

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const noteList = (page: Page) => page.getByRole('region', { name: 'Notes' });
const card = (page: Page, title: string) => noteList(page).getByRole('button', { name: new RegExp(`^${escape(title)}, updated`) });
const listTitles = (page: Page) => noteList(page).locator('.title').allTextContents();
const editorBody = (page: Page) => page.getByRole('textbox', { name: 'Note body' });
const saved = (page: Page) => page.getByRole('region', { name: 'Editor' }).locator('.save-state', { hasText: /^Saved$/ });

async function openNote(page: Page, title: string) {
  await card(page, title).click();
  await expect.poll(() => page.getByLabel('Note title').inputValue(), WAIT).toBe(title);
}

async function openSettings(page: Page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const panel = page.getByRole('dialog', { name: 'Settings' });
  await panel.waitFor(WAIT);
  return panel;
}

async function closeSettings(page: Page) {
  const panel = page.getByRole('dialog', { name: 'Settings' });
  await panel.getByRole('button', { name: 'Close', exact: true }).click();
  await panel.waitFor({ state: 'detached', ...WAIT });
}

/** Reads the 24 words of the open "Recovery Key" dialog, confirms them and closes it. */
async function takeRecoveryWords(page: Page): Promise<string[]> {
  const dialog = page.getByRole('dialog', { name: 'Recovery Key' });
  await dialog.waitFor(WAIT);
  const words = (await dialog.locator('.word').allTextContents()).map((w) => w.trim());
  await dialog.getByRole('checkbox').check();
  await dialog.getByRole('button', { name: 'Continue' }).click();
  await dialog.waitFor({ state: 'detached', ...WAIT });
  return words;
}

const pageText = (page: Page) => page.evaluate(() => document.body.innerText);

describe('the whole product', () => {
  it('from a new vault to its deletion, as one person uses it', { timeout: allow(600_000) }, async () => {
    app = await openApp();
    const { page, host } = app;
    scratch = mkdtempSync(join(tmpdir(), 'grix-journey-'));
    const vaultFolder = join(host.home, 'Documents', 'Grix');

    // ---- the vault is made; its recovery words are shown once --------------------------------------
    await page.getByText('Create a vault password. You will receive a 24-word recovery key after first unlock.').waitFor(WAIT);
    await app.shot('journey-01-create');
    const firstWords = await createVault(app);
    expect(firstWords).toHaveLength(24);
    expect(new Set(firstWords).size).toBeGreaterThan(1);
    expect(await pageText(page)).not.toContain(firstWords.join(' '));
    await page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor(WAIT);
    await app.shot('journey-02-empty-workspace');

    // ---- a note written with formatting and tags ---------------------------------------------------
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await card(page, 'Untitled Note').waitFor(WAIT);
    await openNote(page, 'Untitled Note');
    await page.getByLabel('Note title').fill('Lisbon trip');
    await editorBody(page).click();
    await page.keyboard.type('Pack the ');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('passport');
    await page.keyboard.press('Control+b');
    await page.keyboard.type(' and the ');
    await page.keyboard.press('Control+i');
    await page.keyboard.type('azulejo');
    await page.keyboard.press('Control+i');
    await page.keyboard.type(' guide.');
    await page.getByLabel('Add tag').fill('travel');
    await page.getByLabel('Add tag').press('Enter');
    await saved(page).waitFor(WAIT);
    await card(page, 'Lisbon trip').waitFor(WAIT);
    await expect(editorBody(page).locator('strong').allTextContents()).resolves.toEqual(['passport']);
    await expect(editorBody(page).locator('em').allTextContents()).resolves.toEqual(['azulejo']);
    await expect(page.locator('.chip-text').allTextContents()).resolves.toEqual(['travel']);
    await app.shot('journey-03-note-written');

    // ---- a second note from a built-in template ----------------------------------------------------
    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'New Note from Template' });
    await picker.waitFor(WAIT);
    await app.shot('journey-04-template-picker');
    await picker.getByRole('button', { name: /Meeting Notes/ }).click();
    await picker.waitFor({ state: 'detached', ...WAIT });
    await card(page, 'Meeting Notes').waitFor(WAIT);
    await expect.poll(() => listTitles(page).then((t) => t.sort()), WAIT).toEqual(['Lisbon trip', 'Meeting Notes']);

    // ---- search finds the first note by a word of its body; its tag filters the list --------------
    const search = page.getByLabel('Search notes and tags');
    await search.fill('azulejo');
    await expect.poll(() => listTitles(page), WAIT).toEqual(['Lisbon trip']);
    await app.shot('journey-05-search');
    await page.getByRole('button', { name: 'Clear search' }).click();
    await expect.poll(() => listTitles(page).then((t) => t.length), WAIT).toBe(2);

    await page.getByRole('button', { name: 'travel', exact: true }).click();
    await expect.poll(() => listTitles(page), WAIT).toEqual(['Lisbon trip']);
    await app.shot('journey-06-tag-filter');
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await expect.poll(() => listTitles(page).then((t) => t.length), WAIT).toBe(2);

    // ---- the template's note edited a few times (each kept with Ctrl+S), then its history ----------
    await openNote(page, 'Meeting Notes');
    const edits = ['Agenda item one: the budget.', 'Agenda item two: the roadmap.', 'Agenda item three: hiring.'];
    for (const edit of edits) {
      await editorBody(page).click();
      await page.keyboard.press('Control+End');
      await page.keyboard.press('Enter');
      await page.keyboard.type(edit);
      await page.keyboard.press('Control+s');
      await saved(page).waitFor(WAIT);
    }
    await expect.poll(() => editorBody(page).innerText(), WAIT).toContain(edits[2]!);

    await page.getByRole('button', { name: 'History', exact: true }).click();
    const history = page.getByRole('complementary', { name: 'Note revision history' });
    await history.waitFor(WAIT);
    const rows = history.getByRole('navigation', { name: 'Revisions' }).getByRole('button');
    await expect.poll(() => rows.count(), WAIT).toBeGreaterThanOrEqual(3);
    await expect(rows.first().innerText()).resolves.toMatch(/^Current/);
    // The revision kept at the first edit: it has the first line but not the second.
    const meeting = (await app.command<{ id: string; title: string }[]>('list_notes')).find((n) => n.title === 'Meeting Notes')!;
    const revisions = await app.command<{ id: number }[]>('list_revisions', { noteId: meeting.id });
    await expect.poll(() => rows.count(), WAIT).toBe(revisions.length);
    const bodies = await Promise.all(revisions.map((r) => app!.command<string>('get_revision', { revisionId: r.id })));
    const firstEdit = bodies.findIndex((b) => b.includes(edits[0]!) && !b.includes(edits[1]!));
    expect(firstEdit).toBeGreaterThan(0);
    await rows.nth(firstEdit).click();
    await expect.poll(() => history.locator('.preview-text').innerText(), WAIT).toContain(edits[0]!);
    expect(await history.locator('.preview-text').innerText()).not.toContain(edits[1]!);
    await app.shot('journey-07-history-preview');
    await history.getByRole('button', { name: 'Restore', exact: true }).click();
    const confirmRestore = page.getByRole('dialog', { name: 'Restore revision?' });
    await confirmRestore.getByRole('button', { name: 'Restore' }).click();
    await confirmRestore.waitFor({ state: 'detached', ...WAIT });
    await expect.poll(() => editorBody(page).innerText(), WAIT).not.toContain(edits[1]!);
    expect(await editorBody(page).innerText()).toContain(edits[0]!);
    await app.shot('journey-08-history-restored');
    await history.getByRole('button', { name: 'Close history' }).click();
    await history.waitFor({ state: 'detached', ...WAIT });

    // ---- the first note exported to Markdown where the save dialog points --------------------------
    await openNote(page, 'Lisbon trip');
    const markdown = join(scratch, 'exports', 'lisbon.md');
    mkdirSync(dirname(markdown), { recursive: true });
    await app.queueDialogs([markdown]);
    await card(page, 'Lisbon trip').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Export note…' }).click();
    await expect.poll(() => existsSync(markdown), WAIT).toBe(true);
    await expect.poll(() => readFileSync(markdown, 'utf8'), WAIT).toBe('Pack the **passport** and the *azulejo* guide\\.\n');

    // ---- a picture attached through the import dialog, then viewed ---------------------------------
    const picture = join(scratch, 'harbour.png');
    writeFileSync(picture, makePng(1200, 800, [40, 110, 170]));
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await page.getByText('No files yet').waitFor(WAIT);
    await app.queueDialogs([[picture]]);
    await page.getByRole('button', { name: 'Upload file' }).click();
    const importDialog = page.getByRole('dialog', { name: 'Import Files' });
    await importDialog.getByRole('button', { name: 'Choose files...' }).click();
    await importDialog.getByText('1 file ready').waitFor(WAIT);
    await importDialog.getByRole('button', { name: 'Import (1)' }).click();
    await importDialog.getByText('1 imported').waitFor(WAIT);
    await app.shot('journey-09-import');
    await importDialog.getByRole('button', { name: 'Done' }).click();
    await importDialog.waitFor({ state: 'detached', ...WAIT });
    const fileCard = page.getByRole('button', { name: 'Open harbour.png', exact: true });
    await fileCard.waitFor(WAIT);
    await expect.poll(() => fileCard.getByRole('img', { name: 'harbour.png', exact: true }).count(), WAIT).toBe(1);
    await app.shot('journey-10-files');
    await fileCard.click();
    const viewer = page.getByRole('dialog', { name: 'harbour.png' });
    const shown = viewer.getByRole('img', { name: 'harbour.png' });
    await shown.waitFor(WAIT);
    await expect.poll(() => shown.evaluate((img) => (img as HTMLImageElement).naturalWidth), WAIT).toBe(1200);
    if (SHOTS) await settled(page); // the viewer's entrance (a blur that clears) ends before the picture
    await app.shot('journey-11-viewer');
    await viewer.getByRole('button', { name: 'Close viewer' }).click();
    await viewer.waitFor({ state: 'detached', ...WAIT });
    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    await card(page, 'Lisbon trip').waitFor(WAIT);

    // ---- a backup through the save dialog: a sound ZIP ---------------------------------------------
    let panel = await openSettings(page);
    const archive = join(scratch, 'grix-backup.grix');
    await app.queueDialogs([archive]);
    await panel.getByRole('button', { name: 'Export Backup' }).click();
    await panel.getByText('Vault exported successfully').waitFor(WAIT);
    await panel.getByText('Last backup: today').waitFor(WAIT);
    expect(spawnSync('unzip', ['-tq', archive]).status).toBe(0);
    expect(execFileSync('unzip', ['-Z1', archive], { encoding: 'utf8' }).split('\n')).toEqual(
      expect.arrayContaining(['grix.db', 'settings.json']),
    );
    await app.shot('journey-12-backup');
    await closeSettings(page);

    // A change after the backup, made in the editor.
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await card(page, 'Untitled Note').waitFor(WAIT);
    await openNote(page, 'Untitled Note');
    await page.getByLabel('Note title').fill('Written after the backup');
    await editorBody(page).click();
    await page.keyboard.type('This note is not in the archive.');
    await saved(page).waitFor(WAIT);
    await card(page, 'Written after the backup').waitFor(WAIT);

    // ---- a new password, with new recovery words shown once ----------------------------------------
    panel = await openSettings(page);
    await panel.getByRole('button', { name: 'Change', exact: true }).click();
    const change = page.getByRole('dialog', { name: 'Change Password' });
    await change.getByLabel('Current password').fill(PASSWORD);
    await change.getByLabel('New password', { exact: true }).fill(NEW_PASSWORD);
    await change.getByLabel('Confirm new password').fill(NEW_PASSWORD);
    await change.getByRole('button', { name: 'Change Password' }).click();
    await page.getByRole('dialog', { name: 'Recovery Key' }).waitFor(WAIT);
    await app.shot('journey-13-new-words');
    const newWords = await takeRecoveryWords(page);
    expect(newWords).toHaveLength(24);
    expect(newWords).not.toEqual(firstWords);
    expect(await pageText(page)).not.toContain(newWords.join(' '));
    await closeSettings(page);

    // ---- locked, then opened with the new words ----------------------------------------------------
    await lockFromPage(app);
    expect(await pageText(page)).not.toContain('Lisbon trip');
    await app.shot('journey-14-locked');
    await page.getByRole('button', { name: 'Recover vault with recovery key' }).click();
    await page.getByLabel('Recovery words').fill(newWords.join(' '));
    await page.getByRole('button', { name: 'Recover Vault' }).click();
    await page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor(WAIT);
    await card(page, 'Written after the backup').waitFor(WAIT);
    await card(page, 'Lisbon trip').waitFor(WAIT);

    // ---- the backup restored: the later note is gone and the page is locked ------------------------
    panel = await openSettings(page);
    await app.queueDialogs([archive]);
    await panel.getByRole('button', { name: 'Import Vault' }).click();
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor(WAIT);
    expect(await app.command('is_unlocked')).toBe(false);
    expect(await pageText(page)).not.toContain('Lisbon trip');
    await app.shot('journey-15-restored-locked');

    // The archive was made before the password change, so its own password opens it.
    await unlockWith(app, PASSWORD);
    await card(page, 'Lisbon trip').waitFor(WAIT);
    await card(page, 'Meeting Notes').waitFor(WAIT);
    await expect.poll(() => listTitles(page).then((t) => t.sort()), WAIT).toEqual(['Lisbon trip', 'Meeting Notes']);
    await openNote(page, 'Lisbon trip');
    await expect.poll(() => editorBody(page).innerText(), WAIT).toBe('Pack the passport and the azulejo guide.');
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await page.getByRole('button', { name: 'Open harbour.png', exact: true }).waitFor(WAIT);
    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    await app.shot('journey-16-unlocked-after-restore');

    // ---- the vault deleted in its three steps; back to the creation screen -------------------------
    panel = await openSettings(page);
    await panel.getByRole('button', { name: 'Delete Vault' }).click();
    const deletion = page.getByRole('dialog', { name: 'Delete Vault' });
    await deletion.getByText('This will permanently delete your entire vault', { exact: false }).waitFor(WAIT);
    await deletion.getByRole('button', { name: 'Continue' }).click();
    await deletion.getByPlaceholder('Type DELETE to confirm').fill('DELETE');
    await deletion.getByRole('button', { name: 'Continue' }).click();
    await deletion.getByPlaceholder('Vault password').fill(PASSWORD);
    await app.shot('journey-17-delete');
    await deletion.getByRole('button', { name: 'Delete Permanently' }).click();
    await page.getByText('Create a vault password. You will receive a 24-word recovery key after first unlock.').waitFor(WAIT);
    expect(existsSync(vaultFolder)).toBe(false);
    expect(await app.command('is_unlocked')).toBe(false);
    await app.shot('journey-18-deleted');
  });
});

// The README's picture: a workspace of a few real-looking notes with one open in the editor. Made only
// when GRIX_README_SHOT names where to write it.
const README_SHOT = process.env.GRIX_README_SHOT;

describe.runIf(README_SHOT)('the README picture', () => {
  it('shows a workspace with notes and one open in the editor', { timeout: allow(240_000) }, async () => {
    app = await openApp();
    const { page } = app;
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    await app.command('generate_recovery_key');
    const folders = Object.fromEntries(
      (await app.command<{ id: string; name: string }[]>('list_folders')).map((f) => [f.name, f.id]),
    ) as Record<string, string>;
    const folderId = async (name: string) => folders[name] ?? (folders[name] = await app!.command<string>('create_folder', { name, parentId: null }));
    const text = (t: string) => ({ type: 'text', text: t });
    const para = (...content: object[]) => ({ type: 'paragraph', content });
    const doc = (...content: object[]) => JSON.stringify({ type: 'doc', content });
    const notes: [string, string | null, string[], string][] = [
      ['Quarterly planning', 'Work', ['planning'], doc(para(text('Goals for the quarter: ship the sync engine and cut cold start below one second.')))],
      ['Release checklist', 'Work', ['release'], doc(para(text('Freeze the branch, run the full test suite, update the changelog, tag the build.')))],
      ['Sourdough starter', 'Personal', ['baking'], doc(para(text('Feed daily at a 1:1:1 ratio. Ready when it doubles in four to six hours.')))],
      ['Books to read', 'Personal', ['reading'], doc(para(text('The Dispossessed, Piranesi, The Overstory, Braiding Sweetgrass.')))],
      ['Garden plan', null, ['home'], doc(para(text('Tomatoes along the south wall, herbs in the window boxes, beans on the trellis.')))],
      ['Learning Rust', null, ['code'], doc(para(text('Ownership finally clicked with the borrow checker examples. Next: lifetimes.')))],
    ];
    const lisbon = doc(
      { type: 'heading', attrs: { level: 1 }, content: [text('Four days in Lisbon')] },
      para(text('Fly out on Thursday morning; the flat is two streets from the '), { type: 'text', text: 'Miradouro da Graça', marks: [{ type: 'bold' }] }, text('.')),
      { type: 'heading', attrs: { level: 2 }, content: [text('Plan')] },
      {
        type: 'bulletList',
        content: ['Alfama and the castle at sunrise', 'Belém: the tower and the pastéis', 'Sintra by train, back for dinner', 'LX Factory and the bookshop'].map((item) => ({
          type: 'listItem',
          content: [para(text(item))],
        })),
      },
      { type: 'heading', attrs: { level: 2 }, content: [text('Pack')] },
      para(text('Passport, the '), { type: 'text', text: 'good', marks: [{ type: 'italic' }] }, text(' walking shoes, a light jacket, the camera.')),
    );
    await app.command('create_note', { title: 'Lisbon trip', body: lisbon, folderId: await folderId('Personal'), tags: ['travel', 'plans'] });
    for (const [title, folder, tags, bodyText] of notes) {
      await app.command('create_note', { title, body: bodyText, folderId: folder ? await folderId(folder) : null, tags });
    }
    await app.command('lock_vault');
    await page.reload();
    await unlockWith(app);
    await openNote(page, 'Lisbon trip');
    await expect.poll(() => editorBody(page).innerText(), WAIT).toContain('Four days in Lisbon');
    await noteList(page).locator('.preview').first().waitFor(WAIT);
    // The list starts at its top, as it does when a person opens the note from there.
    await noteList(page).evaluate((list) => list.querySelectorAll('*').forEach((element) => (element.scrollTop = 0)));
    await page.mouse.move(1190, 790);
    await settled(page); // the entrance transitions end before the picture
    const target = resolve(import.meta.dirname, '..', '..', README_SHOT!);
    mkdirSync(dirname(target), { recursive: true });
    await page.screenshot({ path: target });
    expect(existsSync(target)).toBe(true);
    await lockFromPage(app);
  });
});
