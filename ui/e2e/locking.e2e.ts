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

describe('locking', () => {
  it('locks from the page, the tray, the session and the auto-lock, leaving no vault text on screen', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await app.command('create_note', { title: 'Zebra plans <b>&amp;', body: body('secret body'), tags: ['hidden-tag'] });
    await lockFromPage(app);
    await unlockWith(app);
    await page.getByRole('region', { name: 'Notes' }).getByText('Zebra plans <b>&amp;').waitFor(); // shown as text, never as markup

    const leftOnScreen = () => page.evaluate(() => document.body.innerText.includes('Zebra'));
    // Each lock below follows an unlock at once, so the workspace's loads can meet a locked vault;
    // the page only logs those and shows the locked screen.
    app.allowConsoleError(/Failed to load [a-z ]+: vault is locked/);
    for (const lock of [() => app!.trigger('tray-lock'), () => app!.trigger('session-lock')]) {
      await lock();
      await lockedShown(app);
      expect(await leftOnScreen()).toBe(false);
      expect(await app.command('is_unlocked')).toBe(false);
      await unlockWith(app);
    }

    // Auto-lock after the configured minutes without activity; the page's saves then fail on a
    // locked vault and are only logged.
    app.allowConsoleError(/Failed to flush search index: vault is locked/);
    const settings = await app.command<Record<string, unknown>>('load_settings');
    await app.command('save_settings', { settings: { ...settings, auto_lock_minutes: 1 } });
    await app.advanceClock(61);
    await lockedShown(app);
    expect(await leftOnScreen()).toBe(false);
  });
});
