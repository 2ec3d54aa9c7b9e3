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

describe('recovery', () => {
  it('opens the vault with the 24 words after the password is forgotten', async () => {
    app = await openApp();
    const { page } = app;
    const words = await createVault(app);
    await lockFromPage(app);
    await page.getByRole('button', { name: 'Recover vault with recovery key' }).click();
    await page.getByLabel('Recovery words').fill('not a phrase');
    await page.getByRole('button', { name: 'Recover Vault' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Invalid recovery words');
    await page.getByLabel('Recovery words').fill(`  ${words.join(' ')}  `);
    await app.shot('recover');
    await page.getByRole('button', { name: 'Recover Vault' }).click();
    await workspaceShown(app);
    expect(await app.command('is_unlocked')).toBe(true);
  });
});
