// The note editor in Chromium against the real backend: writing, formatting, links, history,
// export, outline and counts. Notes are made through the backend before the unlock, so that the
// list shows them; the journeys then work only through the page.
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { lockFromPage, openApp, PASSWORD, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

type Doc = { type: string; content?: Doc[]; text?: string; marks?: { type: string; attrs?: Record<string, unknown> }[]; attrs?: Record<string, unknown> };
const paragraph = (text: string): Doc => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const doc = (...content: Doc[]) => JSON.stringify({ type: 'doc', content });

/** A vault holding `notes` (title and body), unlocked through the page; returns the notes' ids by title. */
async function vaultWith(notes: { title: string; body?: string; folder?: string }[], folderNames: string[] = []): Promise<{ app: App; ids: Record<string, string>; folders: Record<string, string> }> {
  const opened = await openApp();
  app = opened;
  await opened.command('create_vault', { password: PASSWORD });
  await opened.command('unlock_vault', { password: PASSWORD });
  await opened.command('generate_recovery_key');
  const folders: Record<string, string> = {};
  for (const name of folderNames) folders[name] = await opened.command<string>('create_folder', { name });
  const ids: Record<string, string> = {};
  for (const note of notes) {
    ids[note.title] = await opened.command<string>('create_note', {
      title: note.title,
      body: note.body ?? doc(),
      folderId: note.folder ? folders[note.folder] : null,
    });
  }
  await opened.command('lock_vault');
  await opened.page.reload();
  await unlockWith(opened);
  return { app: opened, ids, folders };
}

const noteList = (a: App) => a.page.getByRole('region', { name: 'Notes' });
const editorBody = (a: App) => a.page.getByRole('textbox', { name: 'Note body' });
const statusSaved = (a: App) => a.page.getByRole('region', { name: 'Editor' }).locator('.save-state', { hasText: /^Saved$/ });

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
// The card's own label starts with its title: a bare title would also match other buttons of the list
// ("First" is in the sort direction's "Newest / Z–A first").
const card = (a: App, title: string) => noteList(a).getByRole('button', { name: new RegExp(`^${escape(title)}, updated`) });

async function openNote(a: App, title: string) {
  await card(a, title).click();
  await expect.poll(() => a.page.getByLabel('Note title').inputValue()).toBe(title);
}

async function storedDoc(a: App, id: string): Promise<Doc> {
  const note = await a.command<{ body: string }>('get_note', { id });
  return JSON.parse(note.body) as Doc;
}

/** Waits until the editor shows "Saved" with nothing pending. */
async function settled(a: App) {
  await statusSaved(a).waitFor();
}

describe('writing a note', () => {
  it('title, formatted body and tags are stored as the editor document and found again after lock and unlock', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'Draft' }]);
    const { page } = a;
    await openNote(a, 'Draft');
    await page.getByLabel('Note title').fill('Shopping <b>list</b>');
    await editorBody(a).click();
    await page.keyboard.type('Buy ');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('milk');
    await page.keyboard.press('Control+b');
    await page.keyboard.type(' today');
    await page.getByLabel('Add tag').fill('food, <i>weekly</i>');
    await page.getByLabel('Add tag').press('Enter');
    await settled(a);
    await a.shot('editor-written');

    expect(await storedDoc(a, ids.Draft!)).toEqual({
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'Buy ' },
            { type: 'text', text: 'milk', marks: [{ type: 'bold' }] },
            { type: 'text', text: ' today' },
          ],
        },
      ],
    });
    const stored = await a.command<{ title: string; tags: string[] }>('get_note', { id: ids.Draft });
    expect(stored.title).toBe('Shopping <b>list</b>');
    expect(stored.tags).toEqual(['food', '<i>weekly</i>']);

    await lockFromPage(a);
    await unlockWith(a);
    await openNote(a, 'Shopping <b>list</b>');
    await expect.poll(() => editorBody(a).innerText()).toBe('Buy milk today');
    await expect(editorBody(a).locator('strong').allTextContents()).resolves.toEqual(['milk']);
    // Titles and tags are text: the markup shows as typed and makes no element.
    await expect(page.locator('.chip-text').allTextContents()).resolves.toEqual(['food', '<i>weekly</i>']);
    await expect(page.getByRole('navigation', { name: 'Location' }).innerText()).resolves.toContain('Shopping <b>list</b>');
    expect(await page.getByRole('region', { name: 'Editor' }).locator('b, i').count()).toBe(0);
  });

  it('switching notes stores what was just typed in the note being left', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'First' }, { title: 'Second' }]);
    await openNote(a, 'First');
    await editorBody(a).click();
    await a.page.keyboard.type('typed just before the switch');
    await openNote(a, 'Second');
    expect(await storedDoc(a, ids.First!)).toEqual({ type: 'doc', content: [paragraph('typed just before the switch')] });
    // The note switched to starts clean: nothing is saved for it.
    await settled(a);
    expect(await storedDoc(a, ids.Second!)).toEqual({ type: 'doc', content: [] });
  });
});

describe('bodies the page never writes', () => {
  it('each opens with its words, is edited and saved with them, and the next note opens after it', async () => {
    const words = (n: number) => `only copy of loose words ${n}`;
    const loose = (n: number): Doc => paragraph(words(n));
    const linked = (n: number, href: unknown): string => doc({ type: 'paragraph', content: [{ type: 'text', text: words(n), marks: [{ type: 'link', attrs: { href } }] }] });
    const cases = [
      JSON.stringify({ type: 'doc', content: loose(1) }),
      JSON.stringify({ type: 'doc', content: words(2) }),
      JSON.stringify({ type: 'doc', content: [[loose(3)]] }),
      JSON.stringify({ type: 'doc', text: words(4) }),
      linked(5, 123),
      linked(6, {}),
      linked(7, []),
      linked(8, true),
    ];
    const { app: a, ids } = await vaultWith([{ title: 'Plain', body: doc(paragraph('plain words')) }, ...cases.map((body, i) => ({ title: `Case ${i + 1}`, body }))]);
    const { page } = a;
    for (const [i] of cases.entries()) {
      const title = `Case ${i + 1}`;
      await openNote(a, title);
      await expect.poll(() => editorBody(a).innerText()).toContain(words(i + 1));
      await editorBody(a).click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' edited');
      await settled(a);
      if (i === 4) await a.shot('editor-stored-body-as-text');
      const stored = await a.command<{ body: string }>('get_note', { id: ids[title] });
      expect(stored.body).toContain(' edited');
      // The words as the backend's search finds them in the stored body.
      const index = await a.command<{ id: string; body_text: string }[]>('build_search_index');
      expect(index.find((entry) => entry.id === ids[title])?.body_text).toContain(words(i + 1));
      // The note before it and the next one open whole, title and body together.
      await openNote(a, 'Plain');
      await expect.poll(() => editorBody(a).innerText()).toBe('plain words');
    }
  });
});

describe('formatting', () => {
  it('the pinned toolbar formats, the link dialog links, no click opens a link, Paste is plain text', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'Formats' }]);
    const { page } = a;
    // A link would leave through a new-window request made during the click: none may come.
    await page.evaluate(() => {
      const opened: string[] = [];
      (window as unknown as { __opened: string[] }).__opened = opened;
      window.open = ((url?: string | URL) => {
        opened.push(String(url));
        return null;
      }) as typeof window.open;
    });
    await openNote(a, 'Formats');
    await page.getByRole('button', { name: 'Toggle formatting toolbar mode' }).click();
    const toolbar = page.getByRole('toolbar', { name: 'Text formatting' });
    await toolbar.waitFor();
    await expect(toolbar.getByRole('button', { name: 'Undo' }).isDisabled()).resolves.toBe(true);
    await editorBody(a).click();
    await toolbar.getByRole('button', { name: 'Heading 1' }).click();
    await page.keyboard.type('Plan');
    await page.keyboard.press('Enter');
    await toolbar.getByRole('button', { name: 'Bullet list' }).click();
    await page.keyboard.type('Read the docs');
    await expect(toolbar.getByRole('button', { name: 'Bullet list' }).getAttribute('aria-pressed')).resolves.toBe('true');
    await page.keyboard.press('Shift+Home');
    await toolbar.getByRole('button', { name: 'Insert link' }).click();
    const dialog = page.getByRole('dialog', { name: 'Insert Link' });
    await dialog.getByPlaceholder('https://...').fill('https://example.org/docs');
    await a.shot('editor-link-dialog');
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
    await a.shot('editor-toolbar-pinned');
    await settled(a);
    const stored = await storedDoc(a, ids.Formats!);
    expect(stored.content?.[0]).toEqual({ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Plan' }] });
    const item = stored.content?.[1]?.content?.[0]?.content?.[0]?.content?.[0];
    expect(item).toEqual({
      type: 'text',
      text: 'Read the docs',
      marks: [{ type: 'link', attrs: { href: 'https://example.org/docs', target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null } }],
    });

    // A click places the cursor and nothing else: with Ctrl or the middle button the link stays shut too.
    // (A tab the browser would open by itself for Ctrl or the middle button is looked for at the end.)
    const tabs: string[] = [];
    a.context.on('page', (opened) => tabs.push(opened.url()));
    const link = editorBody(a).getByRole('link', { name: 'Read the docs' });
    await link.click();
    await link.click({ modifiers: ['Control'] });
    await link.click({ button: 'middle' });
    expect(await page.evaluate(() => (window as unknown as { __opened: string[] }).__opened)).toEqual([]);
    expect(page.url()).toBe(a.host.url);

    // The menu's Paste inserts the clipboard's text as text, markup and all.
    await page.evaluate(() => navigator.clipboard.writeText('<b>not bold</b>'));
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await editorBody(a).click({ button: 'right', position: { x: 40, y: 10 } });
    await page.getByRole('menuitem', { name: /^Paste/ }).click();
    await expect.poll(() => editorBody(a).innerText()).toContain('<b>not bold</b>');
    expect(await editorBody(a).locator('strong, b').count()).toBe(0);
    expect(tabs).toEqual([]);
  });

  it('the floating toolbar shows over a selection and formats it', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'Floating', body: doc(paragraph('one two three')) }]);
    const { page } = a;
    await openNote(a, 'Floating');
    await expect(page.getByRole('toolbar', { name: 'Text formatting' }).count()).resolves.toBe(0);
    await editorBody(a).click();
    await page.keyboard.press('End');
    await page.keyboard.press('Control+Shift+ArrowLeft');
    const bubble = page.getByRole('toolbar', { name: 'Text formatting' });
    await bubble.waitFor();
    await a.shot('editor-toolbar-floating');
    await bubble.getByRole('button', { name: 'Italic' }).click();
    await expect(bubble.getByRole('button', { name: 'Italic' }).getAttribute('aria-pressed')).resolves.toBe('true');
    await settled(a);
    expect(await storedDoc(a, ids.Floating!)).toEqual({
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: 'one two ' }, { type: 'text', text: 'three', marks: [{ type: 'italic' }] }] }],
    });
  });
});

describe('outline and counts', () => {
  it('lists the headings in a wide editor and counts words, characters and reading time', async () => {
    const heading = (level: number, text: string): Doc => ({ type: 'heading', attrs: { level }, content: [{ type: 'text', text }] });
    const words = Array.from({ length: 300 }, (_, i) => `w${i}`).join(' ');
    const { app: a } = await vaultWith([{ title: 'Long', body: doc(heading(1, 'Intro'), paragraph(words), heading(2, 'Details'), paragraph('end')) }]);
    const { page } = a;
    await page.setViewportSize({ width: 1700, height: 900 });
    await openNote(a, 'Long');
    const outline = page.getByRole('complementary', { name: 'Outline' });
    await outline.waitFor();
    await expect(outline.getByRole('button').allTextContents()).resolves.toEqual(['Intro', 'Details']);
    const status = page.getByRole('region', { name: 'Editor' }).locator('.status');
    const text = await editorBody(a).evaluate((element) => (element as HTMLElement).innerText);
    expect(text.split(/\s+/).filter(Boolean)).toHaveLength(303);
    await expect(status.locator('.counts').innerText()).resolves.toMatch(/^303 words · \d+ chars$/);
    await expect(status.locator('.reading').innerText()).resolves.toBe('~2 min read');
    await outline.getByRole('button', { name: 'Details' }).click();
    await a.shot('editor-outline');
    await page.getByRole('button', { name: 'Toggle outline' }).click();
    await outline.waitFor({ state: 'detached' });
    // Narrow again: the outline stays hidden below 760 px of editor width even when switched on.
    await page.getByRole('button', { name: 'Toggle outline' }).click();
    await outline.waitFor();
    await page.setViewportSize({ width: 1200, height: 800 });
    await outline.waitFor({ state: 'detached' });
    // Narrowest, with the history panel beside it: the reading time still shows, whole.
    await page.getByRole('button', { name: 'History', exact: true }).click();
    await page.getByRole('complementary', { name: 'Note revision history' }).waitFor();
    await expect.poll(() => page.getByRole('region', { name: 'Editor' }).evaluate((e) => e.getBoundingClientRect().width)).toBeLessThanOrEqual(460);
    await expect.poll(() => status.locator('.reading').isVisible()).toBe(true);
    await expect(status.locator('.reading').innerText()).resolves.toBe('~2 min read');
    await expect(status.locator('.reading').evaluate((e) => e.scrollWidth <= e.clientWidth && e.getBoundingClientRect().right <= e.parentElement!.getBoundingClientRect().right)).resolves.toBe(true);
    await a.shot('editor-narrow-status');
  });
});

describe('history', () => {
  it('edits become revisions; a preview shows one; restore puts it back; the oldest of 30 restores too', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'Diary', body: doc(paragraph('version 0')) }, { title: 'Probe' }]);
    const { page } = a;

    // What the backend does with a full history (30 revisions), seen through the test host: a
    // capture prunes the oldest, so a restore of that one after a capture finds nothing; a restore
    // alone keeps the current body as a revision before writing and prunes only afterwards.
    const probe = ids.Probe!;
    for (let i = 1; i <= 30; i++) {
      await a.command('update_note', { id: probe, title: 'Probe', body: doc(paragraph(`probe ${i}`)), folderId: null });
      await a.command('capture_revision', { noteId: probe });
    }
    type Rev = { id: number };
    const full = await a.command<Rev[]>('list_revisions', { noteId: probe });
    expect(full).toHaveLength(30);
    const oldest = full[29]!.id;
    await a.command('capture_revision', { noteId: probe });
    await expect(a.command('restore_revision', { revisionId: oldest })).rejects.toThrow(/Query returned no rows/);
    const oldestNow = (await a.command<Rev[]>('list_revisions', { noteId: probe }))[29]!.id;
    await a.command('restore_revision', { revisionId: oldestNow });
    expect(await storedDoc(a, probe)).toEqual({ type: 'doc', content: [paragraph('probe 2')] });

    // Through the page: 30 revisions of the diary, then restore the oldest.
    const diary = ids.Diary!;
    for (let i = 1; i <= 30; i++) {
      await a.command('update_note', { id: diary, title: 'Diary', body: doc(paragraph(`version ${i}`)), folderId: null });
      await a.command('capture_revision', { noteId: diary });
    }
    // The list keeps a note selected, so the editor opened one at the unlock, before these changes
    // were made behind its back: a lock and unlock makes the page read the vault again.
    await lockFromPage(a);
    await unlockWith(a);
    await openNote(a, 'Diary');
    await page.getByRole('button', { name: 'History', exact: true }).click();
    const panel = page.getByRole('complementary', { name: 'Note revision history' });
    await panel.waitFor();
    await panel.getByText('30 revisions').waitFor();
    const rows = panel.getByRole('navigation', { name: 'Revisions' }).getByRole('button');
    await expect.poll(() => rows.count()).toBe(30);
    await expect(rows.first().innerText()).resolves.toMatch(/^Current/);
    await expect(rows.last().innerText()).resolves.toMatch(/^Rev 1/);
    await rows.last().click();
    await expect.poll(() => panel.locator('.preview-text').innerText()).toBe('version 1');
    // An edit before the restore: its save is the editor's first, which captures a revision and so
    // prunes the oldest, the very one about to be restored.
    await editorBody(a).click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' and an edit');
    await a.shot('history-preview');
    await panel.getByRole('button', { name: 'Restore', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Restore revision?' });
    await a.shot('history-confirm');
    await confirm.getByRole('button', { name: 'Restore' }).click();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(() => editorBody(a).innerText()).toBe('version 1');
    expect(await storedDoc(a, diary)).toEqual({ type: 'doc', content: [paragraph('version 1')] });
    // The edit typed before the restore was saved first and kept as the newest revision.
    const revisions = await a.command<Rev[]>('list_revisions', { noteId: diary });
    expect(revisions).toHaveLength(30);
    expect(JSON.parse(await a.command<string>('get_revision', { revisionId: revisions[0]!.id }))).toEqual({
      type: 'doc',
      content: [paragraph('version 30 and an edit')],
    });
    await expect.poll(() => rows.count()).toBe(30);

    // Deleting the previewed revision empties the preview.
    await rows.nth(1).click();
    await panel.locator('.preview-text').waitFor();
    await panel.getByRole('button', { name: 'Delete revision' }).click();
    await panel.getByText('Select a revision to preview').waitFor();
    await expect.poll(() => rows.count()).toBe(29);
    await panel.getByRole('button', { name: 'Close history' }).click();
    await panel.waitFor({ state: 'detached' });
  });
});

describe('a restore that fails', () => {
  it('closes the question, clears the choice, keeps the note and says why', async () => {
    const { app: a, ids } = await vaultWith([{ title: 'Diary', body: doc(paragraph('kept')) }]);
    const { page } = a;
    const diary = ids.Diary!;
    await a.command('capture_revision', { noteId: diary });
    // The revision's file is gone from the disk: neither the preview nor the restore can read it.
    rmSync(join(a.host.home, 'Documents', 'Grix', 'blobs', 'revisions', diary), { recursive: true });
    a.allowConsoleError(/^Failed to (get|restore) revision:/);
    await openNote(a, 'Diary');
    await page.getByRole('button', { name: 'History', exact: true }).click();
    const panel = page.getByRole('complementary', { name: 'Note revision history' });
    const rows = panel.getByRole('navigation', { name: 'Revisions' }).getByRole('button');
    await expect.poll(() => rows.count()).toBe(1);
    await rows.first().click();
    await expect.poll(() => panel.locator('.preview-text').innerText()).toBe('(empty)');
    await panel.getByRole('button', { name: 'Restore', exact: true }).click();
    const confirm = page.getByRole('dialog', { name: 'Restore revision?' });
    await confirm.getByRole('button', { name: 'Restore' }).click();
    await confirm.waitFor({ state: 'detached' });
    await expect.poll(() => panel.getByRole('alert').innerText()).toMatch(/No such file or directory/);
    await panel.getByText('Select a revision to preview').waitFor();
    await a.shot('history-restore-failed');
    expect(await storedDoc(a, diary)).toEqual({ type: 'doc', content: [paragraph('kept')] });
    await expect.poll(() => editorBody(a).innerText()).toBe('kept');
  });
});

describe('export', () => {
  it('writes the note as Markdown and as plain text where the save dialog points, with what was just typed', async () => {
    const { app: a } = await vaultWith([
      { title: 'Plan: Q3?', body: doc({ type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Plan' }] }) },
    ]);
    const { page } = a;
    await openNote(a, 'Plan: Q3?');
    await editorBody(a).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Enter');
    await page.keyboard.type('Buy milk ');
    await page.keyboard.press('Control+b');
    await page.keyboard.type('now');
    await page.keyboard.press('Control+b');
    await page.keyboard.press('Enter');
    await page.keyboard.type('- a');
    await page.keyboard.press('Enter');
    await page.keyboard.type('b');
    const markdownPath = join(a.host.home, 'out', 'plan.md');
    const textPath = join(a.host.home, 'out', 'plan.TXT');
    await a.queueDialogs([markdownPath, textPath]);
    // No pause: the export, from the note's menu in the list, saves the open note first.
    const exportFromList = async () => {
      await card(a, 'Plan: Q3?').click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Export note…' }).click();
    };
    await exportFromList();
    await expect.poll(() => existsSync(markdownPath)).toBe(true);
    expect(readFileSync(markdownPath)).toEqual(Buffer.from('## Plan\n\nBuy milk **now**\n\n- a\n- b\n', 'utf8'));
    await exportFromList();
    await expect.poll(() => existsSync(textPath)).toBe(true);
    expect(readFileSync(textPath, 'utf8')).toBe('Plan: Q3?\n\nPlan Buy milk  now a b');
    const saves = (await a.hostLog()).filter((entry) => entry.op === 'save_dialog');
    expect(saves[0]!.body).toEqual({
      defaultPath: 'Plan Q3.md',
      filters: [
        { name: 'Markdown', extensions: ['md'] },
        { name: 'Plain Text', extensions: ['txt'] },
      ],
    });
  });
});
