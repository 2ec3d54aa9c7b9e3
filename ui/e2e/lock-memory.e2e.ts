// After a lock nothing decrypted may stay reachable in the page's memory, not only off the screen.
// Every text of the vault carries one random marker; after each lock the page's script heap is
// searched for it (after garbage collection), and each string still reachable is reported with the
// chain of references that keeps it. The journey never puts the marker into the page itself: it
// seeds through the test host, picks notes and files by position, and types through the keyboard.
// What playwright's network recording keeps of the requests lies outside the script heap searched
// here (the saves send the marker, and a page without holders shows none of it).
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { CDPSession, Page } from 'playwright-core';
import { allow, body, createVault, lockFromPage, openApp, unlockWith, type App } from './fixture';
import { takeHeapSnapshot } from './heap';
import { makePng } from './pictures';

const MARKER = `zq${randomBytes(6).toString('hex')}`;
// Enough to show every holder: what keeps one note or file keeps them all.
const NOTES = 240;
const NOTE_FOLDERS = 6;
const TEXT_FILES = 16;
const PICTURES = 4;

let app: App | null = null;
let scratch: string | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
  await current?.close();
});

async function seed(a: App): Promise<void> {
  const folderIds: string[] = [];
  for (let k = 0; k < NOTE_FOLDERS; k++) folderIds.push(await a.command<string>('create_folder', { name: `${MARKER} folder ${k}`, parentId: null }));
  for (let i = 0; i < NOTES; i++) {
    const id = await a.command<string>('create_note', {
      title: `${MARKER} note ${i}`,
      body: body(`${MARKER} body of note ${i}`, `${MARKER} second paragraph`),
      folderId: i % 3 === 0 ? null : folderIds[i % NOTE_FOLDERS],
      tags: [`${MARKER}-tag-${i % 7}`],
    });
    if (i < 4) await a.command('capture_revision', { noteId: id });
  }
  scratch = mkdtempSync(join(tmpdir(), 'grix-lock-memory-'));
  const shelf = await a.command<string>('create_file_folder', { name: `${MARKER} shelf`, parentId: null });
  const files = [
    ...Array.from({ length: TEXT_FILES }, (_, i) => ({ name: `${MARKER}-file-${i}.txt`, mime: 'text/plain', bytes: Buffer.from(`${MARKER} contents ${i}\n`) })),
    ...Array.from({ length: PICTURES }, (_, i) => ({ name: `${MARKER}-picture-${i}.png`, mime: 'image/png', bytes: makePng(64, 48, [40 * i, 90, 160]) })),
  ];
  for (const [i, file] of files.entries()) {
    const path = join(scratch, `${i}.bin`);
    writeFileSync(path, file.bytes);
    const record = await a.command<{ id: string }>('attach_file', { filePath: path, name: file.name, mimeType: file.mime, folderId: i % 4 === 0 ? shelf : null });
    await a.command('set_attachment_tags', { fileId: record.id, tags: [`${MARKER}-label-${i % 3}`] });
  }
}

const noteCards = (page: Page) => page.getByRole('region', { name: 'Notes' }).locator('.card');
const fileCards = (page: Page) => page.getByRole('list', { name: 'Files' }).locator('.card');
const editorBody = (page: Page) => page.getByRole('textbox', { name: 'Note body' });
const saved = (page: Page) => page.getByRole('region', { name: 'Editor' }).locator('.save-state', { hasText: /^Saved$/ });

/** The entries of the page's own timings (marks and measures) in its performance timeline. */
const userTimings = (page: Page) =>
  page.evaluate(() => performance.getEntriesByType('mark').length + performance.getEntriesByType('measure').length);

async function typeAndSave(page: Page, text: string): Promise<void> {
  await editorBody(page).click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(text);
  await saved(page).waitFor();
}

/**
 * The different chains that keep vault text, each with how many strings it keeps: chains that
 * start alike (the same holder, whatever object of the vault's data it then leads to) count as one.
 */
function holders(paths: string[]): string {
  const groups = new Map<string, { path: string; count: number }>();
  for (const path of paths) {
    const key = path.split('\n').slice(0, 10).join('\n').replace(/@\d+|\[\d+\]|:\d+/g, '');
    const group = groups.get(key);
    if (group) group.count += 1;
    else groups.set(key, { path, count: 1 });
  }
  return [...groups.values()].map(({ path, count }) => `${count} kept by:\n  ${path}`).join('\n\n');
}

/** What a locked page must have let go of: vault text, blob: URLs, and the workspace's DOM. */
async function expectNothingLeft(a: App, session: CDPSession, lockedScreenNodes: number): Promise<void> {
  const snapshot = await takeHeapSnapshot(session);
  const held = snapshot.retainingPaths(MARKER);
  expect.soft(held.length === 0 ? '' : `${held.length} strings of the vault are still reachable:\n${holders(held)}`).toBe('');
  expect.soft(await a.page.evaluate(() => [...(window as unknown as { __liveBlobUrls: Set<string> }).__liveBlobUrls]), 'blob: URLs not revoked').toEqual([]);
  // The locked screen after a lock is the one the page showed before its first unlock (a few nodes
  // more or less for the fields and a message); the workspace is several times that.
  expect.soft(snapshot.domNodeCount(), 'DOM nodes still reachable').toBeLessThan(lockedScreenNodes * 1.3);
}

describe('memory after a lock', () => {
  it('keeps nothing of the vault reachable after a lock from the notes view and from the files view', { timeout: allow(300_000) }, async () => {
    app = await openApp();
    const { page } = app;
    // Every blob: URL the page makes, until it is revoked.
    await page.addInitScript(() => {
      const live = new Set<string>();
      (window as unknown as { __liveBlobUrls: Set<string> }).__liveBlobUrls = live;
      const create = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      URL.createObjectURL = (object) => {
        const url = create(object);
        live.add(url);
        return url;
      };
      URL.revokeObjectURL = (url) => {
        live.delete(url);
        revoke(url);
      };
    });
    await page.reload();
    await createVault(app);
    await seed(app);
    await lockFromPage(app);
    // A fresh page on the locked screen: what the page holds before any vault data reached it.
    await page.reload();
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor();
    const session = await app.context.newCDPSession(page);
    const lockedScreenNodes = (await takeHeapSnapshot(session)).domNodeCount();

    // The files page visited and left, notes opened, a revision previewed, text typed and saved;
    // then the lock from the notes view.
    await unlockWith(app);
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await fileCards(page).nth(TEXT_FILES).waitFor();
    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    for (let i = 0; i < 3; i++) {
      await noteCards(page).nth(i).click();
      await expect.poll(() => noteCards(page).nth(i).getAttribute('aria-current')).toBe('true');
    }
    await typeAndSave(page, ` ${MARKER} typed`);
    const timings = await userTimings(page);
    for (const letter of 'abc') await typeAndSave(page, letter);
    expect.soft(await userTimings(page), 'timing entries after three more saves').toBe(timings);
    await page.getByRole('button', { name: 'History', exact: true }).click();
    const history = page.getByRole('complementary', { name: 'Note revision history' });
    await history.getByRole('navigation', { name: 'Revisions' }).getByRole('button').first().click();
    await history.getByRole('region', { name: 'Revision preview' }).getByRole('button', { name: 'Restore' }).waitFor();
    await lockFromPage(app);
    await expectNothingLeft(app, session, lockedScreenNodes);

    // A note typed in, then the files page with a text file and a picture opened in the viewer;
    // then the lock from the files view.
    await unlockWith(app);
    await noteCards(page).nth(4).click();
    await typeAndSave(page, ` ${MARKER} again`);
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    for (const index of [1, TEXT_FILES + 1]) {
      await fileCards(page).nth(index).click();
      const viewer = page.getByRole('dialog');
      await viewer.getByRole('button', { name: 'Close viewer' }).waitFor();
      await expect.poll(() => viewer.locator('pre, img').count()).toBeGreaterThan(0);
      await viewer.getByRole('button', { name: 'Close viewer' }).click();
      await viewer.waitFor({ state: 'detached' });
    }
    await app.shot('lock-memory-files-before-lock');
    await lockFromPage(app);
    await app.shot('lock-memory-locked');
    await expectNothingLeft(app, session, lockedScreenNodes);
  });
});
