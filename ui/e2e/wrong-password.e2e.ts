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

describe('wrong passwords', () => {
  it('shows the backend text, then counts the 5-second wait down and lets the user try again', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await lockFromPage(app);
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Enter your password');
    const field = page.getByLabel('Password', { exact: true });
    for (let i = 1; i <= 4; i++) {
      await field.fill(`wrong password ${i}`);
      await field.press('Enter');
      await expect(page.getByRole('alert').textContent()).resolves.toBe('Invalid password');
    }
    await field.fill('wrong password 5');
    await field.press('Enter');
    const status = page.getByRole('status');
    await status.getByText('Too many failed attempts. Wait 5s before trying again.').waitFor();
    await app.shot('wait');
    expect(await field.isDisabled()).toBe(true);
    await expect(page.getByRole('button', { name: 'Wait...' }).isDisabled()).resolves.toBe(true);
    await status.getByText('Wait 4s').waitFor();
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor({ timeout: 8000 });
    await unlockWith(app);
  });
});
