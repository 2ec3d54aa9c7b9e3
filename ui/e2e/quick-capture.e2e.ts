import { afterEach, describe, expect, it } from 'vitest';
import { body, createVault, lockFromPage, openApp, PASSWORD, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

const workspaceShown = (a: App) => a.page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor();
const lockedShown = (a: App) => a.page.getByRole('button', { name: 'Unlock Vault' }).waitFor();

describe('quick capture', () => {
  it('turns the clipboard text into a selected note, emptying the clipboard', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await page.evaluate(() => navigator.clipboard.writeText('first line\r\n\r\nthird line'));
    await app.trigger('global-shortcut');
    await page.getByRole('button', { name: 'Quick Capture' }).waitFor();
    const notes = await app.command<{ id: string; title: string }[]>('list_notes');
    expect(notes.map((n) => n.title)).toEqual(['Quick Capture']);
    const note = await app.command<{ body: string }>('get_note', { id: notes[0]!.id });
    expect(JSON.parse(note.body)).toEqual({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'first line' }] },
        { type: 'paragraph', content: [] },
        { type: 'paragraph', content: [{ type: 'text', text: 'third line' }] },
      ],
    });
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('');
    // The new note is selected and open in the editor.
    await expect.poll(() => page.getByLabel('Note title').inputValue()).toBe('Quick Capture');
  });
});
