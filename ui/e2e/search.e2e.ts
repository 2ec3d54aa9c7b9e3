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

describe('search', () => {
  it('finds a note by a word of its body, from a built and then from a saved index', async () => {
    app = await openApp();
    const { page } = app;
    // Notes made behind the page's back, before the page ever saved an index: the first unlock builds it.
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    await app.command('generate_recovery_key');
    await app.command('create_note', { title: 'Groceries', body: body('milk and eggs') });
    await app.command('create_note', { title: 'Trip', body: body('pack the kayak paddles') });
    await app.command('create_note', { title: 'Kayak shop', body: body('closed on Monday') });
    await app.command('lock_vault');
    await page.reload();
    for (const round of ['built', 'saved']) {
      await unlockWith(app);
      await page.getByRole('button', { name: 'Groceries' }).waitFor();
      await page.getByLabel('Search notes and tags').fill('PADDLES');
      await page.getByRole('button', { name: 'Groceries' }).waitFor({ state: 'detached' });
      await page.getByRole('button', { name: 'Trip' }).waitFor();
      const titles = await page.getByRole('region', { name: 'Notes' }).locator('.title').allTextContents();
      expect(titles, round).toEqual(['Trip']);
      await page.getByLabel('Search notes and tags').fill('kayak');
      await expect(page.getByRole('region', { name: 'Notes' }).locator('mark').allTextContents()).resolves.toEqual(['Kayak']);
      if (round === 'built') await app.shot('search');
      await page.getByRole('button', { name: 'Clear search' }).click();
      await lockFromPage(app);
    }
    expect(await app.command('load_search_index').catch((e: Error) => e.message)).toMatch(/vault is locked/);
  });
});
