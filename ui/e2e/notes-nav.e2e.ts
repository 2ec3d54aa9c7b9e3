// The notes navigation as a person uses it: the sidebar, the folder tree, the note list, templates
// and the note dialogs, against a real backend. What matters is checked in the vault itself.
import { afterEach, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { allow, body, settled, createVault, lockFromPage, openApp, PASSWORD, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

interface StoredNote {
  id: string;
  title: string;
  folder_id: string | null;
  pinned: boolean;
  tags: string[];
}
interface StoredFolder {
  id: string;
  parent_id: string | null;
  name: string;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const noteList = (page: Page) => page.getByRole('region', { name: 'Notes' });
const card = (page: Page, title: string) => noteList(page).getByRole('button', { name: new RegExp(`^${escape(title)}, updated`) });
const folderRow = (page: Page, name: string) => page.getByRole('treeitem').filter({ has: page.getByRole('button', { name, exact: true }) });
const listTitles = (page: Page) => noteList(page).locator('.title').allTextContents();
const notesIn = async (a: App) => a.command<StoredNote[]>('list_notes');
const foldersIn = async (a: App) => a.command<StoredFolder[]>('list_folders');
const noteNamed = async (a: App, title: string) => (await notesIn(a)).find((n) => n.title === title);
const folderNamed = async (a: App, name: string) => (await foldersIn(a)).find((f) => f.name === name);

/** Presses on `from`, moves in steps to `to` (at `yFraction` of its height) and releases. */
async function dragTo(page: Page, from: Locator, to: Locator, yFraction = 0.5): Promise<void> {
  const a = (await from.boundingBox())!;
  const b = (await to.boundingBox())!;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 12, a.y + a.height / 2 + 12, { steps: 3 });
  await page.mouse.move(b.x + b.width / 2, b.y + b.height * yFraction, { steps: 10 });
  await page.mouse.up();
}

async function until(check: () => Promise<boolean>, what: string): Promise<void> {
  // Generous: a loaded machine can take seconds to search and lay out the list.
  const deadline = Date.now() + allow(30_000);
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}


/**
 * Runs in the page: records the length in milliseconds of every motion that starts from now on,
 * script-driven animations and CSS animations and transitions alike, in `window.__motion`.
 */
function recordMotion() {
  const seen: number[] = [];
  (window as unknown as { __motion: number[] }).__motion = seen;
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (this: Element, keyframes, options) {
    seen.push(typeof options === 'number' ? options : Number(options?.duration ?? 0));
    return animate.call(this, keyframes, options);
  };
  const longest = (list: string) => Math.max(...list.split(',').map((part) => parseFloat(part) * (part.trim().endsWith('ms') ? 1 : 1000)));
  document.addEventListener('animationstart', (event) => seen.push(longest(getComputedStyle(event.target as Element).animationDuration)), true);
  document.addEventListener('transitionrun', (event) => seen.push(longest(getComputedStyle(event.target as Element).transitionDuration)), true);
}

describe('notes navigation', () => {
  it('makes notes from the rail and from a template, renames, pins, archives, moves, finds and deletes them', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);

    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await card(page, 'Untitled Note').waitFor();
    expect((await notesIn(app)).map((n) => [n.title, n.folder_id])).toEqual([['Untitled Note', null]]);

    // Inline rename: double-click the title, type, Enter.
    await card(page, 'Untitled Note').locator('.title').dblclick();
    const box = page.getByRole('textbox', { name: 'Rename note' });
    await box.fill('  Shopping list  ');
    await box.press('Enter');
    await card(page, 'Shopping list').waitFor();
    await until(async () => (await noteNamed(app!, 'Shopping list')) !== undefined, 'the renamed note');

    // A note from a built-in template.
    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'New Note from Template' });
    await picker.getByRole('button', { name: /Meeting Notes/ }).click();
    await picker.waitFor({ state: 'detached' });
    await card(page, 'Meeting Notes').waitFor();
    const meeting = (await noteNamed(app, 'Meeting Notes'))!;
    const stored = await app.command<{ body: string }>('get_note', { id: meeting.id });
    expect(JSON.parse(stored.body).content.map((n: { type: string }) => n.type)).toEqual([
      'heading', 'paragraph', 'paragraph', 'heading', 'bulletList', 'heading', 'paragraph', 'heading', 'bulletList',
    ]);

    // Pin from the card's tray: it moves into "Pinned".
    await card(page, 'Shopping list').hover();
    await card(page, 'Shopping list').getByRole('button', { name: 'Pin note' }).click();
    await until(async () => (await noteNamed(app!, 'Shopping list'))!.pinned, 'the pin');
    // The vault holds the pin a moment before the page has the answer and moves the card.
    const firstSection = noteList(page).locator('.section-head').first();
    await until(async () => ((await firstSection.textContent()) ?? '').includes('Pinned'), 'the "Pinned" section');
    expect(await listTitles(page)).toEqual(['Shopping list', 'Meeting Notes']);

    // Archive from the context menu: the note leaves All Notes and shows in the Archive folder.
    const archive = (await folderNamed(app, 'Archive'))!;
    await card(page, 'Meeting Notes').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Archive' }).click();
    await card(page, 'Meeting Notes').waitFor({ state: 'detached' });
    expect((await noteNamed(app, 'Meeting Notes'))!.folder_id).toBe(archive.id);
    await folderRow(page, 'Archive').getByRole('button', { name: 'Archive', exact: true }).click();
    await card(page, 'Meeting Notes').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Unarchive' }).click();
    await card(page, 'Meeting Notes').waitFor({ state: 'detached' });
    expect((await noteNamed(app, 'Meeting Notes'))!.folder_id).toBeNull();

    // Move through the dialog.
    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    await card(page, 'Meeting Notes').hover();
    await card(page, 'Meeting Notes').getByRole('button', { name: 'Move note to folder' }).click();
    const move = page.getByRole('dialog', { name: 'Move to Folder' });
    await app.shot('nav-move-dialog');
    await move.getByRole('button', { name: 'Work' }).click();
    await move.waitFor({ state: 'detached' });
    const work = (await folderNamed(app, 'Work'))!;
    await until(async () => (await noteNamed(app!, 'Meeting Notes'))!.folder_id === work.id, 'the move');
    await expect(folderRow(page, 'Work').locator('.count').textContent()).resolves.toBe('1');

    // The search box finds a note by a word of its body.
    await page.getByLabel('Search notes and tags').fill('attendees');
    await until(async () => (await listTitles(page)).join() === 'Meeting Notes', 'the search result');
    await page.getByRole('button', { name: 'Clear search' }).click();

    // Delete after typing the title.
    await card(page, 'Shopping list').hover();
    await card(page, 'Shopping list').getByRole('button', { name: 'Delete note' }).click();
    const confirm = page.getByRole('dialog', { name: 'Confirm Deletion' });
    const deleteButton = confirm.getByRole('button', { name: 'Delete Permanently' });
    await confirm.getByPlaceholder('Type note title to confirm...').fill('shopping list');
    expect(await deleteButton.isDisabled()).toBe(true);
    await confirm.getByPlaceholder('Type note title to confirm...').fill('Shopping list');
    await app.shot('nav-delete-dialog');
    await deleteButton.click();
    await confirm.waitFor({ state: 'detached' });
    await card(page, 'Shopping list').waitFor({ state: 'detached' });
    expect((await notesIn(app)).map((n) => n.title)).toEqual(['Meeting Notes']);
  }, 150_000);

  it('builds folders and subfolders, drags notes and folders, filters by tag and keeps custom templates', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);

    // A top-level folder while All Notes is selected, then a subfolder of the selected folder.
    await page.getByRole('button', { name: 'New folder', exact: true }).click();
    let dialog = page.getByRole('dialog', { name: 'New Folder' });
    await dialog.getByPlaceholder('Enter folder name').fill('Projects');
    await dialog.getByPlaceholder('Enter folder name').press('Enter');
    await folderRow(page, 'Projects').waitFor();
    await folderRow(page, 'Projects').getByRole('button', { name: 'Projects', exact: true }).click();
    await page.getByRole('button', { name: 'New folder', exact: true }).click();
    dialog = page.getByRole('dialog', { name: 'New Folder' });
    await dialog.getByPlaceholder('Enter folder name').fill('Alpha');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await folderRow(page, 'Alpha').waitFor();
    const projects = (await folderNamed(app, 'Projects'))!;
    expect((await folderNamed(app, 'Alpha'))!.parent_id).toBe(projects.id);

    // Under reduced motion the dialog opens and closes without moving: the style sheet's rule stops
    // the CSS animations, and the frame's script-driven transitions ask the preference themselves.
    // The last dialog's closing fade, begun with motion allowed, must end before the count starts.
    await dialog.waitFor({ state: 'detached' });
    await settled(page);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.evaluate(recordMotion);
    await page.getByRole('button', { name: 'New folder', exact: true }).click();
    dialog = page.getByRole('dialog', { name: 'New Folder' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const motion = await page.evaluate(() => (window as unknown as { __motion: number[] }).__motion);
    expect(motion.length).toBeGreaterThan(0);
    expect(motion.filter((ms) => ms > 1)).toEqual([]);
    await page.emulateMedia({ reducedMotion: null });

    // A new note goes into the selected folder.
    await folderRow(page, 'Alpha').getByRole('button', { name: 'Alpha', exact: true }).click();
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await card(page, 'Untitled Note').waitFor();
    const alpha = (await folderNamed(app, 'Alpha'))!;
    expect((await notesIn(app))[0]!.folder_id).toBe(alpha.id);

    // Drag the note onto "Projects", then the "Alpha" folder into "Personal".
    await dragTo(page, card(page, 'Untitled Note'), folderRow(page, 'Projects'));
    await until(async () => (await notesIn(app!))[0]!.folder_id === projects.id, 'the note drop');
    await card(page, 'Untitled Note').waitFor({ state: 'detached' });
    await dragTo(page, folderRow(page, 'Alpha').getByRole('button', { name: 'Alpha', exact: true }), folderRow(page, 'Personal'));
    const personal = (await folderNamed(app, 'Personal'))!;
    await until(async () => (await folderNamed(app!, 'Alpha'))!.parent_id === personal.id, 'the folder drop');
    // A folder cannot go below itself: dropping "Projects" into nothing of its own is refused by the page,
    // and the root row takes a folder back to the top level.
    await folderRow(page, 'Personal').getByRole('button', { name: 'Expand' }).click().catch(() => {});
    await dragTo(page, folderRow(page, 'Alpha').getByRole('button', { name: 'Alpha', exact: true }), page.getByRole('button', { name: /^All Notes/ }));
    await until(async () => (await folderNamed(app!, 'Alpha'))!.parent_id === null, 'the drop on All Notes');

    // Tags set in the vault show in the tag list after the next unlock; a tag filters the list.
    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    const id = (await notesIn(app))[0]!.id;
    await app.command('update_note_title', { id, title: 'Roadmap' });
    await app.command('set_note_tags', { id, tags: ['planning', 'q3'] });
    const other = await app.command<string>('create_note', { title: 'Groceries', body: body('milk'), folderId: null, tags: ['home'] });
    expect(other).toBeTruthy();
    await lockFromPage(app);
    await unlockWith(app, PASSWORD);
    await card(page, 'Roadmap').waitFor();
    await card(page, 'Groceries').waitFor();
    await page.getByRole('button', { name: 'planning', exact: true }).click();
    await card(page, 'Groceries').waitFor({ state: 'detached' });
    expect(await listTitles(page)).toEqual(['Roadmap']);
    await app.shot('nav-tag-filter');
    await page.getByRole('button', { name: 'Clear', exact: true }).click();
    await card(page, 'Groceries').waitFor();

    // A custom template from a note, edited, used and deleted.
    await card(page, 'Groceries').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Save as template…' }).click();
    const save = page.getByRole('dialog', { name: 'Save as Template' });
    await until(async () => (await save.getByPlaceholder('Template name').inputValue()) === 'Groceries', 'the template name');
    await save.getByPlaceholder('Optional description').fill('Weekly shop');
    await save.getByRole('button', { name: 'Save Template' }).click();
    await save.waitFor({ state: 'detached' });

    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'New Note from Template' });
    const custom = picker.getByRole('group', { name: 'Groceries' });
    await custom.hover();
    await custom.getByRole('button', { name: 'Edit template' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit Template' });
    await until(async () => (await edit.getByPlaceholder('Template name').inputValue()) === 'Groceries', 'the loaded template');
    await edit.getByPlaceholder('Template name').fill('Shopping run');
    await edit.getByRole('button', { name: 'Save Changes' }).click();
    await edit.waitFor({ state: 'detached' });
    await picker.getByRole('group', { name: 'Shopping run' }).waitFor();
    await app.shot('nav-template-picker');
    await picker.getByRole('button', { name: /Shopping run/ }).first().click();
    await picker.waitFor({ state: 'detached' });
    await card(page, 'Shopping run').waitFor();
    const made = (await noteNamed(app, 'Shopping run'))!;
    expect(JSON.parse((await app.command<{ body: string }>('get_note', { id: made.id })).body)).toEqual(JSON.parse(body('milk')));

    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    await picker.getByRole('group', { name: 'Shopping run' }).hover();
    await picker.getByRole('button', { name: 'Delete template' }).click();
    await picker.getByText('Delete this template?').waitFor();
    await picker.getByRole('button', { name: 'Delete', exact: true }).click();
    await picker.getByText('My Templates').waitFor({ state: 'detached' });
    expect(await app.command('list_templates')).toEqual([]);
    await picker.getByRole('button', { name: 'Cancel' }).click();

    // Deleting the selected folder sends the list back to All Notes, and a new note lands unfiled.
    await folderRow(page, 'Projects').getByRole('button', { name: 'Projects', exact: true }).click();
    await folderRow(page, 'Projects').hover();
    await folderRow(page, 'Projects').getByRole('button', { name: 'Delete folder' }).click();
    await page.getByRole('dialog', { name: 'Delete Folder' }).getByRole('button', { name: 'Delete' }).click();
    await folderRow(page, 'Projects').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await card(page, 'Untitled Note').waitFor();
    expect((await noteNamed(app, 'Untitled Note'))!.folder_id).toBeNull();
  }, 180_000);

  it('shows a workspace of a few dozen notes', async () => {
    app = await openApp();
    const { page } = app;
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    await app.command('generate_recovery_key');
    const folderId = async (name: string, parentId: string | null = null) =>
      (await folderNamed(app!, name))?.id ?? (await app!.command<string>('create_folder', { name, parentId }));
    const work = await folderId('Work');
    const personal = await folderId('Personal');
    const travel = await folderId('Travel');
    const lisbon = await folderId('Lisbon 2025', travel);
    const recipes = await folderId('Recipes', personal);
    const notes: [string, string | null, string[], string][] = [
      ['Quarterly planning', work, ['planning', 'q3'], 'Goals for the quarter: ship the sync engine, cut cold start below one second, hire two engineers.'],
      ['1:1 with Maya', work, ['people'], 'Talked about the on-call rotation and her move to the platform team. Follow up on the training budget.'],
      ['Release checklist', work, ['release'], 'Freeze the branch, run the full test suite, update the changelog, tag the build, announce in #eng.'],
      ['Incident review — cache outage', work, ['incident', 'ops'], 'Timeline: 09:12 alerts fired, 09:20 rollback started, 09:41 recovered. Root cause: stale config.'],
      ['Architecture notes', work, ['design'], 'Event sourcing for the audit log; keep the read model in SQLite; snapshots every 1,000 events.'],
      ['Interview questions', work, ['hiring'], 'Ask about a system they designed end to end, how they debugged the hardest bug, what they would change.'],
      ['Team offsite ideas', work, ['team'], 'Hiking day, a cooking class, a half day of lightning talks. Budget per person around 150 euros.'],
      ['Vendor contracts', work, ['legal', 'finance', 'renewal', 'q4', 'ops'], 'Renew the monitoring contract before November; compare the three offers side by side.'],
      ['Sourdough starter', recipes, ['baking'], 'Feed daily at a 1:1:1 ratio. Keep it at 24 degrees. Ready when it doubles in four to six hours.'],
      ['Grandma\'s lentil soup', recipes, ['cooking', 'family'], 'Red lentils, carrots, cumin, a squeeze of lemon at the end. Simmer for 25 minutes.'],
      ['Weekly meal plan', recipes, ['cooking'], 'Monday pasta, Tuesday curry, Wednesday leftovers, Thursday tacos, Friday pizza night.'],
      ['Books to read', personal, ['reading'], 'The Dispossessed, Piranesi, The Overstory, A Psalm for the Wild-Built, Braiding Sweetgrass.'],
      ['Running log', personal, ['health'], '5 km in 27:40, easy pace. Knee felt fine. Next week: add one interval session.'],
      ['Gift ideas', personal, ['family'], 'Dad: a good bread knife. Lena: watercolour set. Sam: the new board game everyone talks about.'],
      ['Apartment search', personal, ['home'], 'Two bedrooms, close to the tram, balcony if possible. Viewing on Saturday at 11:00.'],
      ['Tax documents 2024', personal, ['finance'], 'Collect the annual statements, the donation receipts and the home office costs.'],
      ['Lisbon itinerary', lisbon, ['travel'], 'Day 1 Alfama and the castle, day 2 Belém, day 3 Sintra by train, day 4 LX Factory.'],
      ['Packing list', lisbon, ['travel'], 'Passport, adapter, light jacket, walking shoes, sunscreen, the good camera.'],
      ['Restaurants in Lisbon', lisbon, ['travel', 'food'], 'Taberna da Rua das Flores, Cervejaria Ramiro, Time Out Market for lunch.'],
      ['Flight details', travel, ['travel'], 'TP 533 departs 07:25, seat 14A. Return on Sunday evening.'],
      ['Japan next spring?', travel, ['ideas'], 'Cherry blossom season, Kyoto for a week, maybe the Kumano Kodo trail.'],
      ['Meeting Notes', null, ['meeting'], 'Agenda: roadmap review, budget. Attendees: Ana, Tom, Priya. Action items: send the draft by Friday.'],
      ['Ideas for the blog', null, ['writing'], 'Write about local-first software, encrypted notes, and why square corners are fine.'],
      ['Podcast recommendations', null, [], 'Two episodes on distributed systems and one long interview with a type designer.'],
      ['Garden plan', null, ['home', 'garden'], 'Tomatoes along the south wall, herbs in the window boxes, beans on the trellis.'],
      ['Car service', null, ['todo'], 'Book the annual service, check the tyre pressure, renew the parking permit.'],
      ['Learning Rust', null, ['learning', 'code'], 'Ownership finally clicked with the borrow checker examples. Next: lifetimes and traits.'],
      ['Quotes', null, [], '"The best way to get a good idea is to have a lot of ideas." — Linus Pauling'],
      ['Birthday party', null, ['family', 'todo'], 'Order the cake, invite the neighbours, borrow extra chairs from Jonas.'],
      ['Daily Journal', null, ['journal'], 'Morning run by the river, productive afternoon, called mum in the evening.'],
      ['Phone numbers', null, [], 'Plumber, the vet, the building manager, the school office.'],
      ['Untitled Note', null, [], ''],
    ];
    let first = '';
    for (const [title, folder, tags, text] of notes) {
      const id = await app.command<string>('create_note', { title, body: text === '' ? body() : body(text), folderId: folder, tags });
      first ||= id;
    }
    await app.command('set_note_pinned', { id: first, pinned: true });
    await app.command('lock_vault');
    await page.reload();
    await unlockWith(app, PASSWORD);
    await card(page, 'Quarterly planning').waitFor();
    await noteList(page).locator('.preview').first().waitFor();
    await app.shot('nav-workspace');
    expect(await noteList(page).getByLabel(/notes shown$/).textContent()).toBe(String(notes.length));

    await folderRow(page, 'Travel').getByRole('button', { name: 'Travel', exact: true }).click();
    await card(page, 'Flight details').waitFor();
    await app.shot('nav-folder-selected');

    await page.getByRole('button', { name: 'All notes', exact: true }).click();
    await page.getByLabel('Search notes and tags').fill('lisbon');
    // Both Lisbon notes, in whichever order their creation times put them.
    await until(async () => (await listTitles(page)).sort().join() === 'Lisbon itinerary,Restaurants in Lisbon', 'the search');
    await app.shot('nav-search');
    await page.getByRole('button', { name: 'Clear search' }).click();

    await page.getByRole('button', { name: 'Hide navigation panel' }).click();
    await page.getByRole('button', { name: 'Show navigation panel' }).waitFor();
    await page.mouse.move(600, 400);
    await settled(page);
    await app.shot('nav-collapsed');
    // Resting on the rail slides the panel out over the list.
    await page.getByRole('button', { name: 'Settings', exact: true }).hover();
    await page.getByRole('heading', { name: 'Notes' }).first().waitFor();
    await expect.poll(() => page.getByRole('tree', { name: 'Note folders' }).isVisible()).toBe(true);
    await settled(page);
    await app.shot('nav-revealed');
    await page.getByRole('button', { name: 'Show navigation panel' }).click();
  });
});
