// The files workspace as a person uses it: import by the open dialog and by a drop from the desktop,
// thumbnails, rename and retype, tags, folders (create, nest, drag), moves, grid and list, search,
// kinds and sorting, deletes, and the storage meter against the backend's own figures.
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { formatSize } from '../src/state/formatSize';
import { allow, createVault, openApp, PASSWORD, type App } from './fixture';
import { makePng } from './pictures';

interface AttachmentRecord {
  id: string;
  name: string;
  mime_type: string;
  size_plaintext: number;
  folder_id: string | null;
  tags: string[];
}
interface FolderRecord {
  id: string;
  parent_id: string | null;
  name: string;
}

let app: App | null = null;
let scratch: string | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
  await current?.close();
});

/** A new vault with the files page open, still empty; held in `app` at once, so a failure closes it. */
async function openEmptyFilesPage(): Promise<App> {
  const opened = (app = await openApp());
  await createVault(opened);
  await opened.page.getByRole('button', { name: 'Files', exact: true }).click();
  await opened.page.getByText('No files yet').waitFor();
  return opened;
}

/** A scratch folder holding the folders "a" and "b", for files of one name in two places. */
function scratchWithTwoFolders(): string {
  const folder = mkdtempSync(join(tmpdir(), 'grix-files-'));
  mkdirSync(join(folder, 'a'));
  mkdirSync(join(folder, 'b'));
  return folder;
}

const card = (page: Page, name: string) => page.getByRole('button', { name: `Open ${name}`, exact: true });
const filesRegion = (page: Page) => page.getByRole('region', { name: 'Files page' });
const listAll = (a: App) => a.command<AttachmentRecord[]>('list_all_attachments');
/** The row of a folder in the tree (the row itself, not the subtree below it). */
const folderRow = (page: Page, name: string) => page.locator('[data-drop-kind="file-folder"]', { has: page.getByRole('button', { name, exact: true }) });

/**
 * The colour of a card picture's top right corner (away from the photos' diagonal band), as
 * [r, g, b] rounded to tens: the small copy is lossy, so a channel may be a few steps off.
 */
const cornerColour = (picture: Locator) =>
  picture.evaluate((canvas: HTMLCanvasElement) =>
    Array.from(canvas.getContext('2d')!.getImageData(canvas.width - 5, 4, 1, 1).data.slice(0, 3), (channel) => Math.round(channel / 10) * 10),
  );

/** Drags from the middle of `from` to a point of `to` (its vertical middle unless given), as a mouse would. */
async function pointerDrag(page: Page, from: Locator, to: Locator, yFraction = 0.5) {
  const a = (await from.boundingBox())!;
  const b = (await to.boundingBox())!;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 12, a.y + a.height / 2 + 12, { steps: 4 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height * yFraction, { steps: 10 });
  await page.mouse.up();
}

/** Drops files from the "desktop": real File objects in a DataTransfer, through dragover and drop. */
async function dropFiles(page: Page, target: Locator, files: Array<{ name: string; type: string; text: string }>) {
  const handle = await target.elementHandle();
  await page.evaluate(
    ({ element, files }) => {
      const transfer = new DataTransfer();
      for (const file of files) transfer.items.add(new File([file.text], file.name, { type: file.type }));
      const rect = element!.getBoundingClientRect();
      const at = { clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2, bubbles: true, cancelable: true };
      element!.dispatchEvent(new DragEvent('dragenter', { ...at, dataTransfer: transfer }));
      element!.dispatchEvent(new DragEvent('dragover', { ...at, dataTransfer: transfer }));
      element!.dispatchEvent(new DragEvent('drop', { ...at, dataTransfer: transfer }));
    },
    { element: handle, files },
  );
}

describe('files page', () => {
  it('names imported files as the vault does, marks only what failed, and shows a failed export in the viewer', async () => {
    app = await openEmptyFilesPage();
    const { page } = app;
    scratch = scratchWithTwoFolders();

    // A backslash is part of a Linux file name (a Windows ZIP unpacked); a file missing in the middle
    // of the run is skipped by the backend; two files share a name.
    const report = join(scratch, 'docs\\report.txt');
    writeFileSync(report, 'quarterly\n');
    writeFileSync(join(scratch, 'a', 'notes.txt'), 'a\n');
    writeFileSync(join(scratch, 'b', 'notes.txt'), 'b\n');
    await app.queueDialogs([[report, join(scratch, 'gone.txt'), join(scratch, 'a', 'notes.txt'), join(scratch, 'b', 'notes.txt')]]);
    await page.getByRole('button', { name: 'Upload file' }).click();
    const importDialog = page.getByRole('dialog', { name: 'Import Files' });
    await importDialog.getByRole('button', { name: 'Choose files...' }).click();
    await importDialog.getByRole('button', { name: 'Import (4)' }).click();
    await importDialog.getByText('3 imported').waitFor();
    await importDialog.getByText('1 failed').waitFor();
    const entries = importDialog.getByRole('list', { name: 'Files to import' }).getByRole('listitem');
    const marks = await entries.evaluateAll((items) =>
      items.map((item) => [item.querySelector('.entry-name')?.textContent, item.querySelector('.mark')?.getAttribute('aria-label')]),
    );
    expect(marks).toEqual([
      ['docs\\report.txt', 'Imported'],
      ['gone.txt', 'Failed'],
      ['notes.txt', 'Imported'],
      ['notes.txt', 'Imported'],
    ]);
    await app.shot('files-import-odd-names');
    expect((await listAll(app)).map((f) => f.name).sort()).toEqual(['docs\\report.txt', 'notes.txt', 'notes.txt']);
    await importDialog.getByRole('button', { name: 'Done' }).click();

    // An export into a folder that does not exist fails; the viewer, which covers the page, says so.
    app.allowConsoleError(/Failed to export attachment/);
    await card(page, 'docs\\report.txt').click();
    const viewer = page.getByRole('dialog', { name: 'docs\\report.txt' });
    await viewer.getByText('quarterly').waitFor();
    await app.queueDialogs([join(scratch, 'missing', 'report.txt')]);
    await viewer.getByRole('button', { name: 'Export file' }).click();
    await viewer.getByRole('alert').filter({ hasText: /^Export failed: ./ }).waitFor();
    await app.shot('files-viewer-export-failed');
  });

  it('imports, shows, edits, organises and deletes files', async () => {
    app = await openEmptyFilesPage();
    const { page } = app;

    // ---- import through the open dialog: two files share a name --------------------------------
    scratch = scratchWithTwoFolders();
    const photoA = join(scratch, 'a', 'photo.png');
    const photoB = join(scratch, 'b', 'photo.png');
    const readme = join(scratch, 'readme.txt');
    writeFileSync(photoA, makePng(1600, 1200, [40, 90, 160]));
    writeFileSync(photoB, makePng(900, 600, [160, 60, 30]));
    writeFileSync(readme, 'hello files\n');
    await app.queueDialogs([[photoA, photoB, readme]]);

    // File contents come back as raw bytes, never as a JSON list of numbers.
    const readTypes: string[] = [];
    page.on('response', (response) => {
      if (response.url().endsWith('/__ipc/cmd/get_attachment')) readTypes.push(response.headers()['content-type'] ?? '');
    });

    await page.getByRole('button', { name: 'Upload file' }).click();
    const importDialog = page.getByRole('dialog', { name: 'Import Files' });
    await importDialog.getByText('No files selected').waitFor();
    await importDialog.getByRole('button', { name: 'Choose files...' }).click();
    await importDialog.getByText('3 files ready').waitFor();
    await app.shot('files-import-ready');
    await importDialog.getByRole('button', { name: 'Import (3)' }).click();
    await importDialog.getByText('3 imported').waitFor();
    expect(await importDialog.getByText('failed').count()).toBe(0);
    await app.shot('files-import-done');
    await importDialog.getByRole('button', { name: 'Done' }).click();
    await importDialog.waitFor({ state: 'detached' });

    // The page lists the files again after the import: wait for the cards rather than count them once.
    await card(page, 'readme.txt').waitFor();
    await expect.poll(() => card(page, 'photo.png').count()).toBe(2);
    expect((await listAll(app)).map((f) => f.name).sort()).toEqual(['photo.png', 'photo.png', 'readme.txt']);

    // Both photos show their own picture, shrunk for the card.
    const thumbs = filesRegion(page).getByRole('img', { name: 'photo.png', exact: true });
    await expect.poll(() => thumbs.count(), { timeout: allow(15_000) }).toBe(2);
    await expect
      .poll(() => thumbs.evaluateAll((pictures) => pictures.map((p) => (p as HTMLCanvasElement).width)), { timeout: allow(15_000) })
      .toEqual([384, 384]);
    expect([await cornerColour(thumbs.nth(0)), await cornerColour(thumbs.nth(1))].sort()).toEqual([
      [160, 60, 30],
      [40, 90, 160],
    ]);
    await app.shot('files-grid');
    expect(readTypes).toHaveLength(2);
    expect(readTypes.every((type) => type.startsWith('application/octet-stream'))).toBe(true);

    // Leaving the page and coming back shows the pictures again without reading the files again.
    await page.getByRole('button', { name: 'Back to notes' }).click();
    await filesRegion(page).waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await expect.poll(() => thumbs.count(), { timeout: allow(15_000) }).toBe(2);
    expect(readTypes).toHaveLength(2);

    // ---- a drop from the desktop: bytes go as a binary envelope, two files of one name --------
    const envelopes: string[] = [];
    page.on('request', (request) => {
      if (request.url().endsWith('/__ipc/cmd/attach_file_bytes')) envelopes.push(request.headers()['content-type'] ?? '');
    });
    await dropFiles(page, filesRegion(page).locator('.content'), [
      { name: 'dropped.log', type: '', text: 'first' },
      { name: 'dropped.log', type: 'text/plain', text: 'second one' },
    ]);
    await expect.poll(() => card(page, 'dropped.log').count()).toBe(2);
    expect(envelopes).toEqual(['application/x-grix-envelope', 'application/x-grix-envelope']);
    const dropped = (await listAll(app)).filter((f) => f.name === 'dropped.log');
    expect(dropped.map((f) => [f.mime_type, f.size_plaintext]).sort()).toEqual([
      ['application/octet-stream', 5],
      ['text/plain', 10],
    ]);

    // ---- rename and retype --------------------------------------------------------------------
    await card(page, 'readme.txt').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit File Info' });
    await expect(edit.getByLabel('Name').inputValue()).resolves.toBe('readme.txt');
    await edit.getByLabel('Name').fill('Read me.md');
    await edit.getByLabel('MIME Type').fill('text/markdown');
    await app.shot('files-edit-dialog');
    await edit.getByRole('button', { name: 'Save' }).click();
    await edit.waitFor({ state: 'detached' });
    await card(page, 'Read me.md').waitFor();
    const renamed = (await listAll(app)).find((f) => f.name === 'Read me.md')!;
    expect(renamed.mime_type).toBe('text/markdown');

    // ---- tags ---------------------------------------------------------------------------------
    await card(page, 'Read me.md').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit Tags' }).click();
    const tagsDialog = page.getByRole('dialog', { name: 'Edit Tags' });
    await tagsDialog.getByLabel('Tags (comma separated)').fill(' work, , <b>urgent</b> ,work');
    await app.shot('files-tags-dialog');
    await tagsDialog.getByRole('button', { name: 'Save' }).click();
    await tagsDialog.waitFor({ state: 'detached' });
    const cloud = page.getByRole('region', { name: 'File tags' });
    await cloud.getByRole('button', { name: '<b>urgent</b>' }).waitFor();
    expect((await listAll(app)).find((f) => f.id === renamed.id)!.tags).toEqual(['work', '<b>urgent</b>', 'work']);
    await cloud.getByRole('button', { name: 'work' }).click();
    await expect.poll(() => page.locator('.card').count()).toBe(1);
    await cloud.getByRole('button', { name: 'Clear' }).click();
    await expect.poll(() => page.locator('.card').count()).toBe(5);

    // ---- folders: create two, nest one in the other by dragging -----------------------------------
    for (const name of ['Trips', 'Summer']) {
      await page.getByRole('button', { name: '+ New Folder' }).click();
      const dialog = page.getByRole('dialog', { name: 'New Folder' });
      await dialog.getByLabel('Folder name').fill(name);
      if (name === 'Trips') await app.shot('files-new-folder-dialog');
      await dialog.getByRole('button', { name: 'Create' }).click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByRole('button', { name, exact: true }).waitFor();
    }
    await pointerDrag(page, page.getByRole('button', { name: 'Summer', exact: true }), folderRow(page, 'Trips'));
    await expect
      .poll(async () => {
        const folders = await app!.command<FolderRecord[]>('list_file_folders');
        const trips = folders.find((f) => f.name === 'Trips')!;
        return folders.find((f) => f.name === 'Summer')?.parent_id === trips.id;
      })
      .toBe(true);
    await page.getByRole('treeitem').filter({ has: folderRow(page, 'Trips') }).getByRole('group').getByRole('button', { name: 'Summer', exact: true }).waitFor();

    // ---- moves: by the dialog, then by dragging a card onto a folder ----------------------------
    const folders = await app.command<FolderRecord[]>('list_file_folders');
    const tripsId = folders.find((f) => f.name === 'Trips')!.id;
    const summerId = folders.find((f) => f.name === 'Summer')!.id;
    const firstPhoto = card(page, 'photo.png').first();
    await firstPhoto.hover();
    await firstPhoto.getByRole('button', { name: 'Move file' }).click();
    const move = page.getByRole('dialog', { name: 'Move to Folder' });
    await app.shot('files-move-dialog');
    await move.getByRole('button', { name: 'Summer' }).click();
    await move.waitFor({ state: 'detached' });
    await expect.poll(async () => (await listAll(app!)).filter((f) => f.folder_id === summerId).length).toBe(1);

    await pointerDrag(page, card(page, 'Read me.md').locator('.thumb-area'), folderRow(page, 'Trips'));
    await expect.poll(async () => (await listAll(app!)).find((f) => f.name === 'Read me.md')!.folder_id).toBe(tripsId);

    // Choosing a folder shows only the files directly in it.
    await page.getByRole('button', { name: 'Trips', exact: true }).click();
    await expect.poll(() => page.locator('.card').count()).toBe(1);
    await card(page, 'Read me.md').waitFor();

    // Dropping a card on "All Files" takes it out of every folder.
    await pointerDrag(page, card(page, 'Read me.md').locator('.thumb-area'), page.getByRole('button', { name: 'All Files' }));
    await expect.poll(async () => (await listAll(app!)).find((f) => f.name === 'Read me.md')!.folder_id).toBe(null);

    // ---- deleting the folder the page is filtered to shows every file again --------------------
    await page.getByRole('button', { name: 'Summer', exact: true }).click();
    await expect.poll(() => page.locator('.card').count()).toBe(1);
    const summerRow = folderRow(page, 'Summer');
    await summerRow.hover();
    await summerRow.getByRole('button', { name: 'Delete folder' }).click();
    const folderDialog = page.getByRole('dialog', { name: 'Delete folder' });
    await folderDialog.getByText('This will permanently delete "Summer". This action cannot be undone.').waitFor();
    await app.shot('files-delete-folder-dialog');
    await folderDialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await folderDialog.waitFor({ state: 'detached' });
    await expect.poll(() => page.locator('.card').count()).toBe(5);
    expect((await app.command<FolderRecord[]>('list_file_folders')).map((f) => f.name)).toEqual(['Trips']);

    // ---- a new folder the vault refuses: the dialog keeps the name and says why -------------------
    // ("Trips" goes behind the page's back, so a subfolder of it names a folder that no longer exists.)
    app.allowConsoleError(/Failed to create file folder/);
    await app.command('delete_file_folder', { id: tripsId });
    await page.getByRole('button', { name: 'Trips', exact: true }).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'New Subfolder' }).click();
    const refused = page.getByRole('dialog', { name: 'New Folder' });
    await refused.getByLabel('Folder name').fill('Day trips');
    await refused.getByRole('button', { name: 'Create' }).click();
    await refused.getByRole('alert').filter({ hasText: 'FOREIGN KEY constraint failed' }).waitFor();
    expect(await refused.getByLabel('Folder name').inputValue()).toBe('Day trips');
    await app.shot('files-new-folder-refused');
    await refused.getByRole('button', { name: 'Cancel' }).click();
    await refused.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Trips', exact: true }).waitFor({ state: 'detached' });

    // ---- list view, search, kinds and sorting --------------------------------------------------
    await page.getByRole('button', { name: 'List view' }).click();
    await page.locator('.list-row').first().waitFor();
    await app.shot('files-list');
    const rowNames = () => page.locator('.list-row .row-name').allTextContents();
    await page.getByRole('button', { name: 'Name', exact: true }).click();
    await expect.poll(rowNames).toEqual(['dropped.log', 'dropped.log', 'photo.png', 'photo.png', 'Read me.md']);
    await page.getByRole('button', { name: 'Size', exact: true }).click();
    const sizes = (await listAll(app)).map((f) => f.size_plaintext).sort((a, b) => b - a);
    await expect
      .poll(async () => (await page.locator('.list-row .row-size').allTextContents()))
      .toEqual(sizes.map((s) => formatSize(s)));
    await page.getByRole('button', { name: /^Images \d+$/ }).click();
    await expect.poll(rowNames).toEqual(['photo.png', 'photo.png']);
    await page.getByRole('button', { name: /^All \d+$/ }).click();
    await page.getByLabel('Search files').fill('DROP');
    await expect.poll(rowNames).toEqual(['dropped.log', 'dropped.log']);
    await page.getByLabel('Search files').fill('');
    await page.getByRole('button', { name: 'Date', exact: true }).click();

    // ---- delete two files through the selection ---------------------------------------------------
    await page.getByRole('button', { name: 'Grid view' }).click();
    await page.getByRole('button', { name: 'Select files' }).click();
    await page.getByRole('button', { name: 'Select dropped.log' }).first().click();
    await page.getByRole('button', { name: 'Select dropped.log' }).nth(1).click();
    await page.getByText('2 selected').waitFor();
    await app.shot('files-selection');
    await page.getByRole('button', { name: 'Delete', exact: true }).click();
    const deleteDialog = page.getByRole('dialog', { name: 'Delete 2 files' });
    await deleteDialog.getByText('This will permanently delete 2 files. This action cannot be undone.').waitFor();
    await app.shot('files-delete-dialog');
    await deleteDialog.getByRole('button', { name: 'Delete 2 files' }).click();
    await deleteDialog.waitFor({ state: 'detached' });
    await expect.poll(async () => (await listAll(app!)).map((f) => f.name).sort()).toEqual(['Read me.md', 'photo.png', 'photo.png']);
    await page.getByRole('button', { name: 'Select files' }).waitFor();

    // ---- the storage meter shows the backend's figures (a fresh page reads them at once) -----------
    await page.getByRole('button', { name: 'Back to notes' }).click();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    const meter = page.getByRole('region', { name: 'Storage' });
    await meter.waitFor();
    const stats = await app.command<{
      total_bytes: number;
      notes_count: number;
      attachments_count: number;
      images: { bytes: number; count: number };
      documents: { bytes: number; count: number };
    }>('get_storage_stats');
    await expect.poll(() => meter.getByTestId('storage-total').textContent()).toBe(formatSize(stats.total_bytes));
    await meter.getByText(`${stats.notes_count} notes · ${stats.attachments_count} files`).waitFor();
    expect(stats.attachments_count).toBe(3);
    const photos = meter.locator('[data-category="photos"]');
    await expect(photos.textContent()).resolves.toContain(formatSize(stats.images.bytes));
    await expect(photos.textContent()).resolves.toContain(`· ${stats.images.count}`);
    const label = await meter.getByRole('img').getAttribute('aria-label');
    expect(label).toContain(`Photos ${formatSize(stats.images.bytes)}`);
    expect(label).toContain(`Docs ${formatSize(stats.documents.bytes)}`);
    await meter.scrollIntoViewIfNeeded();
    await app.shot('files-meter');
    await meter.screenshot({ path: process.env.GRIX_E2E_SHOTS ? join(process.env.GRIX_E2E_SHOTS, 'files-meter-close.png') : undefined });

    // Locking lets go of every picture: after the next unlock each is read from the vault again.
    await expect.poll(() => thumbs.count(), { timeout: allow(15_000) }).toBe(2);
    const readsBeforeLock = readTypes.length;
    await page.getByRole('button', { name: 'Lock vault', exact: true }).click();
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor();
    expect(await filesRegion(page).count()).toBe(0);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await expect.poll(() => thumbs.count(), { timeout: allow(15_000) }).toBe(2);
    expect(readTypes.length).toBe(readsBeforeLock + 2);
  });
});
