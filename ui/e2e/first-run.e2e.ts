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

describe('first run', () => {
  it('creates a vault, shows the recovery phrase once, and opens the workspace', async () => {
    app = await openApp();
    const { page } = app;
    await page.getByText('Create a vault password. You will receive a 24-word recovery key after first unlock.').waitFor();
    await app.shot('create');
    // Enter in a field never submits the page's form or reloads the page.
    await page.evaluate(() => ((window as unknown as { __marker: number }).__marker = 1));
    await page.getByLabel('New password').fill('short12');
    await page.getByLabel('Confirm password').fill('different');
    await page.getByLabel('Confirm password').press('Enter');
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Password must be at least 8 characters');
    expect(await page.evaluate(() => (window as unknown as { __marker?: number }).__marker)).toBe(1);
    await page.getByLabel('New password').fill('        ');
    await page.getByRole('button', { name: 'Create Vault' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Passwords do not match');

    await page.getByLabel('New password').fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create Vault' }).click();
    const dialog = page.getByRole('dialog', { name: 'Recovery Key' });
    await dialog.waitFor();
    const words = await dialog.locator('.word').allTextContents();
    expect(words).toHaveLength(24);
    await app.shot('recovery-key');
    await expect(dialog.getByRole('button', { name: 'Continue' }).isDisabled()).resolves.toBe(true);
    await dialog.getByRole('checkbox').check();
    await dialog.getByRole('button', { name: 'Continue' }).click();
    await dialog.waitFor({ state: 'detached' });
    await workspaceShown(app);
    await app.shot('workspace');

    // A second unlock of this vault shows no phrase. The page asks about the phrase before it loads
    // the note list, so once a note's card is shown the phrase would have been too.
    await app.command('create_note', { title: 'Written before the lock', body: body('a note') });
    await lockFromPage(app);
    await app.shot('unlock');
    await unlockWith(app);
    await page.getByRole('region', { name: 'Notes' }).getByRole('button', { name: /^Written before the lock, updated/ }).waitFor();
    expect(await page.getByRole('dialog', { name: 'Recovery Key' }).count()).toBe(0);
  });
});
