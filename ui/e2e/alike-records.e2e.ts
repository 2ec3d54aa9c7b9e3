// Records the backend keeps exactly as given (a tag twice on one note, empty tags, equal titles and
// equal names of folders, files and templates) put into the vault through its commands, then every
// view that lists them visited: each record shows, and the page never fails (the fixture fails the
// test on any page error). Also how a card's tags fit the note list at its narrowest and widest.
import { afterEach, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { allow, body, createVault, lockFromPage, openApp, PASSWORD, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

const WAIT = { timeout: allow(30_000) };
const noteList = (page: Page) => page.getByRole('region', { name: 'Notes' });
const cards = (page: Page) => noteList(page).locator('.card');
const cardTitled = (page: Page, title: string) => cards(page).filter({ has: page.locator('.title', { hasText: new RegExp(`^${title}$`) }) });
const texts = async (locator: Locator) => (await locator.allTextContents()).map((text) => text.trim());
const LONG_TAGS = ['a-rather-long-tag-name', 'another-long-tag-name', 'the-third-long-tag', 'four', 'five'];

async function seed(a: App): Promise<void> {
  const folder = (name: string, parentId: string | null = null) => a.command<string>('create_folder', { name, parentId });
  const same = await folder('Same');
  await folder('Same');
  await folder('Same', same);
  await folder('Archive');
  const note = (title: string, text: string, tags: string[], folderId: string | null = null) =>
    a.command<string>('create_note', { title, body: body(text), folderId, tags });
  const twice = await note('Same title', 'first', ['b', 'a', 'b']);
  await note('Same title', 'second', ['', 'x', '']);
  const five = await note('Five of one', 'third', []);
  await a.command('set_note_tags', { id: five, tags: ['dup', 'dup', 'dup', 'dup', 'dup'] });
  await note('Long tags', 'fourth', LONG_TAGS);
  await a.command('capture_revision', { noteId: twice });
  await a.command('capture_revision', { noteId: twice });
  for (let i = 0; i < 2; i += 1) {
    await a.command('create_template', { name: 'Same name', description: 'Same description', body: body('template') });
  }
  const fileFolder = await a.command<string>('create_file_folder', { name: 'Same', parentId: null });
  await a.command('create_file_folder', { name: 'Same', parentId: null });
  await a.command('create_file_folder', { name: 'Same', parentId: fileFolder });
  const fileTags = [['b', 'a', 'b'], ['', ''], ['dup', 'dup', 'dup', 'dup', 'dup']];
  for (const tags of fileTags) {
    const file = await a.command<{ id: string }>('attach_file_bytes', {
      name: 'same.txt',
      mimeType: 'text/plain',
      data: [...Buffer.from('same words\n')],
      folderId: null,
    });
    await a.command('set_attachment_tags', { fileId: file.id, tags });
  }
}

/** Drags the notes panel's resizer by `dx` pixels. */
async function resizeNotes(page: Page, dx: number): Promise<void> {
  const handle = page.getByRole('separator', { name: 'Resize notes panel' });
  const box = (await handle.boundingBox())!;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + dx, box.y + box.height / 2, { steps: 8 });
  await page.mouse.up();
}

/** What of a card's meta row is cut off: every tag and "+{k}" must lie on the row, inside the card. */
async function metaRowFaults(card: Locator): Promise<string[]> {
  return card.evaluate((element) => {
    const faults: string[] = [];
    const row = element.querySelector('.meta')!.getBoundingClientRect();
    const inner = element.getBoundingClientRect();
    const right = inner.right - parseFloat(getComputedStyle(element).paddingRight);
    for (const part of element.querySelectorAll('.meta .tag, .meta .more, .meta .meta-text')) {
      const box = part.getBoundingClientRect();
      const name = `${part.className.split(' ')[0]} "${part.textContent}"`;
      if (box.top < row.top - 0.5 || box.bottom > row.bottom + 0.5) faults.push(`${name} is off the row`);
      if (box.right > right + 0.5) faults.push(`${name} runs past the card`);
      if (box.width < 12) faults.push(`${name} is ${box.width}px wide`);
    }
    return faults;
  });
}

describe('records the backend keeps as given', () => {
  it('show in every list, cloud and menu of both views', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await seed(app);
    // The page loads the vault's lists after an unlock.
    await lockFromPage(app);
    await unlockWith(app, PASSWORD);

    // The note list: every card, each with its first three tags in order and "+{k}".
    await expect.poll(() => cards(page).count(), WAIT).toBe(4);
    await expect.poll(() => texts(noteList(page).locator('.count'))).toEqual(['4']);
    const sameTitled = cardTitled(page, 'Same title');
    expect(await sameTitled.count()).toBe(2);
    const sameTags = await Promise.all([0, 1].map((i) => texts(sameTitled.nth(i).locator('.tag'))));
    expect(sameTags.sort()).toEqual([['', 'x', ''], ['b', 'a', 'b']]);
    expect(await texts(cardTitled(page, 'Five of one').locator('.tag, .more'))).toEqual(['dup', 'dup', 'dup', '+2']);

    // The sidebar: every folder of a name in the tree (the first "Same" is open at the top level) and
    // every tag once in the cloud.
    const tree = page.getByRole('tree', { name: 'Note folders' });
    await expect.poll(() => tree.getByRole('button', { name: 'Same', exact: true }).count(), WAIT).toBe(3);
    expect(await tree.getByRole('button', { name: 'Archive', exact: true }).count()).toBe(2);
    await expect.poll(() => texts(page.locator('.cloud .tag')), WAIT).toEqual(['', 'a', 'b', 'dup', 'x', ...LONG_TAGS].sort());

    // The editor: a chip per tag, repeats included.
    await sameTitled.filter({ has: page.locator('.tag', { hasText: /^a$/ }) }).click();
    await expect.poll(() => texts(page.locator('.chip-text')), WAIT).toEqual(['b', 'a', 'b']);
    await app.shot('alike-editor-tags');

    // The history of that note.
    await page.getByRole('button', { name: 'History', exact: true }).click();
    const history = page.getByRole('complementary', { name: 'Note revision history' });
    await expect.poll(() => history.getByRole('navigation', { name: 'Revisions' }).getByRole('button').count(), WAIT).toBe(2);
    // The panel takes its room from the list, which then reads its short sort labels.
    const sortGroup = page.getByRole('group', { name: 'Sort notes by' });
    expect((await noteList(page).boundingBox())!.width).toBeLessThan(300);
    await expect.poll(() => texts(sortGroup.getByRole('button')), WAIT).toEqual(['Upd', 'New', 'A–Z']);
    await history.getByRole('button', { name: 'Close history' }).click();
    await expect.poll(() => texts(sortGroup.getByRole('button')), WAIT).toEqual(['Updated', 'Created', 'A–Z']);

    // The templates menu.
    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'New Note from Template' });
    await expect.poll(() => picker.getByRole('group', { name: 'Same name' }).count(), WAIT).toBe(2);
    await app.shot('alike-templates');
    await picker.getByRole('button', { name: 'Cancel' }).click();
    await picker.waitFor({ state: 'detached' });

    // The move-to-folder menu of a card.
    const five = cardTitled(page, 'Five of one');
    await five.hover();
    await five.getByRole('button', { name: 'Move note to folder' }).click();
    const move = page.getByRole('dialog', { name: 'Move to Folder' });
    await move.waitFor();
    expect(await move.getByRole('button', { name: 'Same', exact: true }).count()).toBe(3);
    expect(await move.getByRole('button', { name: 'Archive', exact: true }).count()).toBe(2);
    await page.keyboard.press('Escape');
    await move.waitFor({ state: 'detached' });

    // A card's tags at the narrowest and the widest list: all three and "+2" on the row, cut rather
    // than dropped, and the list as wide as chosen.
    const long = cardTitled(page, 'Long tags');
    await resizeNotes(page, -400);
    await expect.poll(async () => Math.round((await noteList(page).boundingBox())!.width), WAIT).toBe(220);
    expect(await metaRowFaults(long)).toEqual([]);
    expect(await texts(long.locator('.tag, .more'))).toEqual([...LONG_TAGS.slice(0, 3), '+2']);
    await app.shot('alike-cards-narrow');
    await resizeNotes(page, 400);
    await expect.poll(async () => Math.round((await noteList(page).boundingBox())!.width), WAIT).toBe(400);
    expect(await metaRowFaults(long)).toEqual([]);
    await app.shot('alike-cards-wide');

    // The files page: every file of a name in the grid and the list, every folder, every tag.
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    const filesList = page.getByRole('list', { name: 'Files' });
    await expect.poll(() => filesList.getByRole('button', { name: 'Open same.txt', exact: true }).count(), WAIT).toBe(3);
    const fileCards = filesList.locator('.card');
    const tagRows = await Promise.all([0, 1, 2].map((i) => texts(fileCards.nth(i).locator('.card-tag'))));
    expect(tagRows.sort()).toEqual([['', ''], ['b', 'a', 'b'], ['dup', 'dup', 'dup', '+2']].sort());
    const fileTree = page.getByRole('tree', { name: 'File folders' });
    // The folders and the tags arrive by answers of their own, after the files.
    await expect.poll(() => fileTree.getByRole('button', { name: 'Same', exact: true }).count(), WAIT).toBe(3);
    await expect.poll(() => texts(page.getByRole('region', { name: 'File tags' }).locator('.tag')), WAIT).toEqual(['', 'a', 'b', 'dup']);
    await app.shot('alike-files-grid');

    // The tags dialog of a file and its move menu.
    const twice = fileCards.filter({ has: page.locator('.card-tag', { hasText: /^a$/ }) });
    await twice.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit Tags' }).click();
    const tagsDialog = page.getByRole('dialog', { name: /Tags/ });
    await expect.poll(() => tagsDialog.getByRole('textbox').inputValue(), WAIT).toBe('b, a, b');
    await tagsDialog.getByRole('button', { name: 'Cancel' }).click();
    await tagsDialog.waitFor({ state: 'detached' });
    await twice.hover();
    await twice.getByRole('button', { name: 'Move file' }).click();
    const fileMove = page.getByRole('dialog', { name: 'Move to Folder' });
    await fileMove.waitFor();
    expect(await fileMove.getByRole('button', { name: 'Same', exact: true }).count()).toBe(3);
    await fileMove.getByRole('button', { name: 'Cancel' }).click();
    await fileMove.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'List view' }).click();
    await expect.poll(() => filesList.getByRole('button', { name: 'Open same.txt', exact: true }).count(), WAIT).toBe(3);
    await app.shot('alike-files-list');
  }, 180_000);
});
