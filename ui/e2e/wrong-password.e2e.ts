import { afterEach, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { allow, createVault, lockFromPage, openApp, unlockWith, type App } from './fixture';

let app: App | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  await current?.close();
});

/** The unlock form as one snapshot: the wait text (or null), the field and the main button. */
function unlockScreen(page: Page) {
  return page.evaluate(() => {
    const status = document.querySelector('.form [role=status]');
    const field = document.getElementById('vault-password') as HTMLInputElement | null;
    const button = document.querySelector<HTMLButtonElement>('.form .main-button');
    return {
      status: status ? (status.textContent ?? '').trim() : null,
      fieldDisabled: field?.disabled ?? null,
      button: button ? (button.textContent ?? '').trim() : null,
      buttonDisabled: button?.disabled ?? null,
    };
  });
}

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
    // The fifth failure starts a 5-second wait that the page counts down by the second. A slow
    // machine may first draw it at any second of the count, so each step accepts every value a
    // correct page can show then, and the screen is read in one look so that the count cannot move
    // between two of its parts.
    const waitText = /^Too many failed attempts\. Wait ([1-5])s before trying again\.$/;
    await page.getByRole('status').getByText(waitText).waitFor();
    await app.shot('wait');
    const first = await unlockScreen(page);
    if (first.status !== null) {
      expect(first.status).toMatch(waitText);
      expect(first).toMatchObject({ fieldDisabled: true, button: 'Wait...', buttonDisabled: true });
      // The count goes down, never up, and ends by offering the unlock again.
      const shown = Number(waitText.exec(first.status)![1]);
      await expect
        .poll(async () => {
          const now = await unlockScreen(page);
          if (now.status === null) return now.button === 'Unlock Vault' && !now.buttonDisabled && !now.fieldDisabled;
          const left = Number(waitText.exec(now.status)?.[1]);
          return left >= 1 && left <= shown && now.fieldDisabled && now.buttonDisabled ? 'counting' : now;
        }, { timeout: allow(10_000) })
        .toBe(true);
    }
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor();
    await unlockWith(app);
  });
});
