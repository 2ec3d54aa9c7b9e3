// Every screen and dialog a person reaches, looked at in three window sizes: the smallest window the
// application allows, a common laptop and a large monitor. Each screen is saved as a picture (when
// GRIX_E2E_SHOTS names a folder) and checked for what a person would notice: the page scrolling as a
// whole, text cut off inside its box, a control or dialog outside the window, panes that overlap.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { makeTestPdf } from '../scripts/make-test-pdf.mjs';
import { allow, openApp, PASSWORD, settled, SHOTS, unlockWith, type App } from './fixture';
import { makePng } from './pictures';

let app: App | null = null;
let scratch: string | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
  await current?.close();
});

const WAIT = { timeout: allow(30_000) };
const SLOW = allow(420_000);

/** The smallest window the application allows, a common laptop screen, a large monitor. */
const SIZES = [
  { name: 'min', width: 1200, height: 800 },
  { name: 'laptop', width: 1440, height: 900 },
  { name: 'large', width: 2560, height: 1440 },
] as const;

/**
 * What a person would see as broken on the current screen, as readable lines:
 * - the document itself scrolls (every pane should scroll inside itself);
 * - an element's own text is cut off by its box (scrollWidth beyond clientWidth while it clips and
 *   shows no ellipsis);
 * - a visible control, field or dialog lies (partly) outside the window although no scrolling pane
 *   holds it;
 * - a pane scrolls sideways (a scroll bar where none belongs);
 * - text is plainly hard to read against what lies behind it.
 */
async function layoutFaults(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const faults: string[] = [];
    const width = window.innerWidth;
    const height = window.innerHeight;
    const describe = (element: Element) => {
      const label = element.getAttribute('aria-label') ?? element.getAttribute('title') ?? (element.textContent ?? '').trim().slice(0, 40);
      return `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${label}"`;
    };
    // Contrast of an element's text against the first opaque background behind it (the page is
    // black): WCAG's relative luminance ratio, below which text is plainly hard to read (disabled
    // text and whatever a modal dialog's backdrop dims are not judged).
    const MIN_CONTRAST = 3;
    const rgba = (value: string) => (value.match(/[\d.]+/g) ?? []).map(Number);
    const luminance = ([r, g, b]: number[]) => {
      const channel = (c: number) => {
        const v = c / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      };
      return 0.2126 * channel(r!) + 0.7152 * channel(g!) + 0.0722 * channel(b!);
    };
    const contrast = (element: Element): number | null => {
      const style = getComputedStyle(element);
      if (parseFloat(style.opacity) < 1) return null;
      const [r, g, b, a = 1] = rgba(style.color);
      if (a < 0.99) return null;
      let background = [0, 0, 0];
      for (let up: Element | null = element; up; up = up.parentElement) {
        const bg = rgba(getComputedStyle(up).backgroundColor);
        if (getComputedStyle(up).backgroundImage !== 'none') return null;
        if ((bg[3] ?? 1) >= 0.99) {
          background = bg;
          break;
        }
        if ((bg[3] ?? 0) > 0.01) return null;
      }
      const [light, dark] = [luminance([r!, g!, b!]), luminance(background)].sort((x, y) => y - x);
      return (light! + 0.05) / (dark! + 0.05);
    };
    const modalOpen = [...document.querySelectorAll('[aria-modal="true"]')].some((dialog) => dialog.checkVisibility());
    const root = document.scrollingElement!;
    if (root.scrollWidth > width || root.scrollHeight > height) faults.push(`the page scrolls: ${root.scrollWidth} x ${root.scrollHeight}`);
    const scrollsInside = (element: Element) => {
      for (let up = element.parentElement; up; up = up.parentElement) {
        const style = getComputedStyle(up);
        const scrollable = (value: string) => value === 'auto' || value === 'scroll';
        if ((scrollable(style.overflowY) && up.scrollHeight > up.clientHeight) || (scrollable(style.overflowX) && up.scrollWidth > up.clientWidth)) return true;
      }
      return false;
    };
    for (const element of document.querySelectorAll<HTMLElement>('body *')) {
      if (!element.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
      if (element.closest('[aria-hidden="true"], .sr-only')) continue;
      const style = getComputedStyle(element);
      const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && (node.textContent ?? '').trim() !== '');
      if (
        ownText &&
        style.overflowX !== 'visible' &&
        style.textOverflow !== 'ellipsis' &&
        !['auto', 'scroll'].includes(style.overflowX) &&
        element.scrollWidth > element.clientWidth + 1
      ) {
        faults.push(`text cut off: ${describe(element)} (${element.scrollWidth} > ${element.clientWidth})`);
      }
      // A pane that scrolls sideways: only code blocks and the PDF pages are meant to.
      if (
        ['auto', 'scroll'].includes(style.overflowX) &&
        element.scrollWidth > element.clientWidth + 1 &&
        !element.matches('pre, pre *') &&
        !element.closest('[role="dialog"][aria-label$=".pdf"]')
      ) {
        faults.push(`scrolls sideways: ${describe(element)} (${element.scrollWidth} > ${element.clientWidth})`);
      }
      const behindModal = modalOpen && !element.closest('[aria-modal="true"]');
      if (ownText && !behindModal && !element.closest(':disabled, [aria-disabled="true"]')) {
        const ratio = contrast(element);
        if (ratio !== null && ratio < MIN_CONTRAST) faults.push(`text hard to read: ${describe(element)} (contrast ${ratio.toFixed(2)})`);
      }
      const control = element.matches('button, input:not([type="checkbox"]), textarea, select, [role="dialog"], [role="menu"]');
      if (!control) continue;
      const box = element.getBoundingClientRect();
      if (box.width <= 1 || box.height <= 1) continue;
      const outside = box.left < -0.5 || box.top < -0.5 || box.right > width + 0.5 || box.bottom > height + 0.5;
      if (outside && !scrollsInside(element)) {
        faults.push(`outside the window: ${describe(element)} at ${Math.round(box.left)},${Math.round(box.top)} ${Math.round(box.width)}x${Math.round(box.height)}`);
      }
    }
    return faults;
  });
}

/**
 * Moves the keyboard focus `steps` times with Tab and names each focused element that shows no
 * focus mark: neither the ember ring (a box shadow in the accent colour, on the element or, for a
 * check box drawn by a sibling, on that sibling) nor an outline.
 */
async function focusRingFaults(page: Page, steps: number): Promise<string[]> {
  const faults: string[] = [];
  for (let step = 0; step < steps; step += 1) {
    await page.keyboard.press('Tab');
    const fault = await page.evaluate(() => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return null;
      // The note's own writing surfaces show their caret instead of a ring; a slider rings its thumb,
      // which the page's style cannot be read from.
      if (element.matches('.grix-editor-content, input[aria-label="Note title"], input[type="range"]')) return null;
      // A ring that is still fading in counts as shown.
      for (const animation of [element, element.nextElementSibling].flatMap((e) => e?.getAnimations() ?? [])) animation.finish();
      const marked = (target: Element | null) => {
        if (!target) return false;
        const style = getComputedStyle(target);
        const ring = style.boxShadow !== 'none' && /rgba?\(255, 107, 53|rgba?\(255, 140, 97/.test(style.boxShadow);
        const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
        const border = /rgb\(255, 107, 53\)/.test(style.borderColor);
        return ring || outline || border;
      };
      if (marked(element) || (getComputedStyle(element).opacity === '0' && marked(element.nextElementSibling))) return null;
      const label = element.getAttribute('aria-label') ?? element.getAttribute('title') ?? (element.textContent ?? '').trim().slice(0, 30);
      return `${element.tagName.toLowerCase()}.${[...element.classList].join('.')} "${label}"`;
    });
    if (fault !== null && !faults.includes(fault)) faults.push(fault);
  }
  return faults;
}

/**
 * Shows the current screen in each window size, saves its picture and collects its faults; runs
 * `check` (extra assertions of that screen) in each size. Ends in the smallest size, where dialogs
 * are the tightest, and fails with every fault found.
 */
async function sweep(a: App, name: string, check?: (size: (typeof SIZES)[number]) => Promise<void>) {
  const faults: string[] = [];
  for (const size of [...SIZES.slice(1), SIZES[0]]) {
    await a.page.setViewportSize({ width: size.width, height: size.height });
    await settled(a.page);
    // Some parts follow a new size a moment later, on a timer of their own (the PDF pages fit the pane
    // 120 ms after it last changed): a fault counts once the screen keeps it for a few seconds.
    let found = await layoutFaults(a.page);
    const deadline = Date.now() + allow(5_000);
    while (found.length > 0 && Date.now() < deadline) {
      await settled(a.page);
      found = await layoutFaults(a.page);
    }
    await a.shot(`${name}-${size.name}`);
    faults.push(...found.map((fault) => `${name} @ ${size.name}: ${fault}`));
    await check?.(size);
  }
  expect(faults).toEqual([]);
}

type Box = { left: number; top: number; right: number; bottom: number; width: number; height: number };
const box = (locator: Locator): Promise<Box> =>
  locator.evaluate((element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
const overlaps = (a: Box, b: Box) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;

// ---- a vault with something to look at ------------------------------------------------------------

type Node = Record<string, unknown>;
const text = (t: string, marks?: string[]): Node => (marks ? { type: 'text', text: t, marks: marks.map((type) => ({ type })) } : { type: 'text', text: t });
const para = (...content: Node[]): Node => ({ type: 'paragraph', content });
const heading = (level: number, t: string): Node => ({ type: 'heading', attrs: { level }, content: [text(t)] });
const doc = (...content: Node[]) => JSON.stringify({ type: 'doc', content });

const LONG_TITLE = 'Field notes from the northern coastal survey, second season, with corrections';
const longBody = doc(
  heading(1, 'Northern coastal survey'),
  para(
    text('The survey ran for eleven days along the northern shore. Each morning the team walked a transect from the tide line to the dunes, counting birds, '),
    text('measuring the beach profile', ['bold']),
    text(' and photographing the same fixed points as last year, so that the changes can be compared picture for picture.'),
  ),
  heading(2, 'Observations'),
  {
    type: 'bulletList',
    content: [
      'Oystercatchers nesting above the spring tide line at three of the seven sites',
      'Erosion of the dune foot near the old slipway, roughly two metres since the last visit',
      'A new shingle bar at the river mouth, not shown on any chart we carry',
    ].map((item) => ({ type: 'listItem', content: [para(text(item))] })),
  },
  para(text('Raw data lives in '), text('survey-2026/northern-coast/transects/day-07-corrected-final.csv', ['code']), text(' and the pictures beside it.')),
  { type: 'blockquote', content: [para(text('Note for next season: bring a second tide table; the one we had was for the wrong port and cost us a morning.'))] },
  { type: 'codeBlock', content: [text('profile = fit(points, degree=3)\nreport(profile, site="N4", compare_with="2025-season")')] },
  ...Array.from({ length: 8 }, (_, i) => para(text(`Day ${i + 1}: wind from the west, light rain in the afternoon, the transects finished before the tide turned and the notes copied out in full the same evening.`))),
);

interface Vault {
  app: App;
  notes: Record<string, string>;
}

/** A vault holding a few notes (one long, with revisions), folders and a custom template; unlocked through the page. */
async function furnishedVault(): Promise<Vault> {
  const opened = await openApp();
  app = opened;
  await opened.command('create_vault', { password: PASSWORD });
  await opened.command('unlock_vault', { password: PASSWORD });
  await opened.command('generate_recovery_key');
  const projects = await opened.command<string>('create_folder', { name: 'Projects with a rather long folder name' });
  await opened.command<string>('create_folder', { name: 'Fieldwork', parentId: projects });
  const notes: Record<string, string> = {};
  notes.survey = await opened.command<string>('create_note', { title: LONG_TITLE, body: longBody, folderId: projects, tags: ['survey', 'coast', 'season-two'] });
  for (let i = 1; i <= 3; i += 1) {
    await opened.command('update_note', { id: notes.survey, title: LONG_TITLE, body: doc(para(text(`Draft ${i} of the survey notes: ${'the coastline changes every season and every survey shows it '.repeat(i)}`))), folderId: projects });
    await opened.command('capture_revision', { noteId: notes.survey });
  }
  await opened.command('update_note', { id: notes.survey, title: LONG_TITLE, body: longBody, folderId: projects });
  notes.groceries = await opened.command<string>('create_note', { title: 'Groceries', body: doc(para(text('Bread, eggs, coffee.'))), folderId: null, tags: ['home'] });
  notes.empty = await opened.command<string>('create_note', { title: '', body: doc(), folderId: null, tags: [] });
  await opened.command('create_template', { name: 'Weekly review', description: 'What went well, what did not, what comes next', body: doc(heading(2, 'This week'), para(text('…'))) });
  await opened.command('lock_vault');
  await opened.page.reload();
  await unlockWith(opened);
  return { app: opened, notes };
}

const noteList = (page: Page) => page.getByRole('region', { name: 'Notes' });
const card = (page: Page, title: string) => noteList(page).getByRole('button', { name: new RegExp(`^${title.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}, updated`) });
const editorBody = (page: Page) => page.getByRole('textbox', { name: 'Note body' });

async function closeDialog(page: Page, dialog: Locator) {
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', ...WAIT });
}

// ---- the sweep -------------------------------------------------------------------------------------

describe('every screen in three window sizes', () => {
  it('the locked screen: create, first recovery phrase, unlock, wrong password, recover', { timeout: SLOW }, async () => {
    app = await openApp();
    const { page } = app;
    await page.getByText('Create a vault password. You will receive a 24-word recovery key after first unlock.').waitFor(WAIT);
    await sweep(app, 'locked-create');
    expect(await focusRingFaults(page, 6)).toEqual([]);

    await page.getByLabel('New password').fill('short');
    await page.getByLabel('Confirm password').fill('different');
    await page.getByRole('button', { name: 'Create Vault' }).click();
    await page.getByRole('alert').waitFor(WAIT);
    await sweep(app, 'locked-create-error');

    await page.getByLabel('New password').fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create Vault' }).click();
    const words = page.getByRole('dialog', { name: 'Recovery Key' });
    await words.waitFor(WAIT);
    expect(await focusRingFaults(page, 6)).toEqual([]);
    await sweep(app, 'recovery-phrase', async () => {
      // Every word of a column starts at the same x, whether its number has one digit or two.
      const starts = await words.locator('.word').evaluateAll((spans) => spans.map((span) => Math.round(span.getBoundingClientRect().left)));
      expect(starts).toHaveLength(24);
      const columns = [0, 1, 2].map((column) => new Set(starts.filter((_, index) => index % 3 === column)));
      expect(columns.map((column) => column.size)).toEqual([1, 1, 1]);
      const dialogBox = await box(words);
      expect(dialogBox.top).toBeGreaterThanOrEqual(0);
      expect(dialogBox.bottom).toBeLessThanOrEqual(page.viewportSize()!.height);
    });
    await words.getByRole('checkbox').check();
    await words.getByRole('button', { name: 'Continue' }).click();
    await words.waitFor({ state: 'detached', ...WAIT });

    await page.getByRole('button', { name: 'Lock vault', exact: true }).click();
    await page.getByRole('button', { name: 'Unlock Vault' }).waitFor(WAIT);
    await sweep(app, 'locked-unlock');

    await page.getByLabel('Password', { exact: true }).fill('not the password');
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await page.getByRole('alert').waitFor(WAIT);
    await sweep(app, 'locked-unlock-error');

    await page.getByRole('button', { name: 'Recover vault with recovery key' }).click();
    await page.getByLabel('Recovery words').waitFor(WAIT);
    await page.getByLabel('Recovery words').fill('abandon '.repeat(23) + 'zoo');
    await sweep(app, 'locked-recover');
  });

  it('the notes workspace: a long note, history, templates, every notes dialog, menus, settings', { timeout: SLOW }, async () => {
    const { app: a } = await furnishedVault();
    const { page } = a;
    await card(page, LONG_TITLE).click();
    await expect.poll(() => editorBody(page).innerText(), WAIT).toContain('Northern coastal survey');
    await sweep(a, 'notes-long-note');
    expect(await focusRingFaults(page, 45)).toEqual([]);

    // The history panel beside the editor: the editor's text stays readable, nothing lies under the panel.
    await page.getByRole('button', { name: 'History', exact: true }).click();
    const history = page.getByRole('complementary', { name: 'Note revision history' });
    await history.waitFor(WAIT);
    const rows = history.getByRole('navigation', { name: 'Revisions' }).getByRole('button');
    await expect.poll(() => rows.count(), WAIT).toBe(3);
    await rows.nth(1).click();
    await expect.poll(() => history.locator('.preview-text').innerText(), WAIT).toContain('Draft 2');
    await history.getByRole('button', { name: 'Close history' }).focus();
    expect(await focusRingFaults(page, 7)).toEqual([]);
    await sweep(a, 'history-panel', async () => {
      const panel = await box(history);
      const paragraphs = editorBody(page).locator('p, h1, h2, li');
      const boxes = await paragraphs.evaluateAll((elements) => elements.map((element) => {
        const r = element.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
      }));
      expect(boxes.filter((b) => b.height > 0 && overlaps(b, panel))).toEqual([]);
      const title = await box(page.getByLabel('Note title'));
      expect(overlaps(title, panel)).toBe(false);
    });
    await history.getByRole('button', { name: 'Restore', exact: true }).click();
    await page.getByRole('dialog', { name: 'Restore revision?' }).waitFor(WAIT);
    await sweep(a, 'history-restore-confirm');
    await page.getByRole('dialog', { name: 'Restore revision?' }).getByRole('button', { name: 'Cancel' }).click();
    await history.getByRole('button', { name: 'Close history' }).click();
    await history.waitFor({ state: 'detached', ...WAIT });

    // Templates: the picker and the editing of a custom template.
    await page.getByRole('button', { name: 'Templates', exact: true }).click();
    const picker = page.getByRole('dialog', { name: 'New Note from Template' });
    await picker.waitFor(WAIT);
    await sweep(a, 'templates-picker');
    expect(await focusRingFaults(page, 12)).toEqual([]);
    const custom = picker.getByRole('group', { name: 'Weekly review' });
    await custom.hover();
    await sweep(a, 'templates-picker-hover');
    await custom.getByRole('button', { name: 'Edit template' }).click();
    const editTemplate = page.getByRole('dialog', { name: 'Edit Template' });
    await editTemplate.waitFor(WAIT);
    await sweep(a, 'templates-edit');
    await closeDialog(page, editTemplate);
    await custom.hover();
    await custom.getByRole('button', { name: 'Delete template' }).click();
    await picker.getByRole('alert').waitFor(WAIT);
    await sweep(a, 'templates-delete-confirm');
    await picker.getByRole('button', { name: 'Cancel' }).first().click();
    await closeDialog(page, picker);

    // The notes dialogs.
    await page.getByRole('button', { name: 'New folder', exact: true }).click();
    const newFolder = page.getByRole('dialog', { name: 'New Folder' });
    await newFolder.waitFor(WAIT);
    await sweep(a, 'dialog-new-folder');
    await closeDialog(page, newFolder);

    await card(page, LONG_TITLE).hover();
    await card(page, LONG_TITLE).getByRole('button', { name: 'Move note to folder' }).click();
    const move = page.getByRole('dialog', { name: 'Move to Folder' });
    await move.waitFor(WAIT);
    await sweep(a, 'dialog-move-note');
    await closeDialog(page, move);

    await card(page, 'Groceries').hover();
    await card(page, 'Groceries').getByRole('button', { name: 'Delete note' }).click();
    const deleteNote = page.getByRole('dialog', { name: 'Confirm Deletion' });
    await deleteNote.waitFor(WAIT);
    await sweep(a, 'dialog-delete-note');
    await closeDialog(page, deleteNote);

    await card(page, 'Groceries').click({ button: 'right' });
    await page.getByRole('menu').waitFor(WAIT);
    await sweep(a, 'menu-note-card');
    await page.getByRole('menuitem', { name: 'Save as template…' }).click();
    const saveTemplate = page.getByRole('dialog', { name: 'Save as Template' });
    await saveTemplate.waitFor(WAIT);
    await sweep(a, 'dialog-save-as-template');
    await closeDialog(page, saveTemplate);

    const folderRow = page.getByRole('treeitem').filter({ has: page.getByRole('button', { name: 'Projects with a rather long folder name', exact: true }) });
    await folderRow.getByRole('button', { name: 'Projects with a rather long folder name', exact: true }).click({ button: 'right' });
    await page.getByRole('menu').waitFor(WAIT);
    await sweep(a, 'menu-folder');
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached', ...WAIT });
    await folderRow.first().hover();
    await folderRow.getByRole('button', { name: 'Delete folder' }).first().click();
    const deleteFolder = page.getByRole('dialog', { name: 'Delete Folder' });
    await deleteFolder.waitFor(WAIT);
    await sweep(a, 'dialog-delete-folder');
    await closeDialog(page, deleteFolder);
    await page.getByRole('button', { name: 'All notes', exact: true }).click();

    // The editor's own menu and link dialog.
    await card(page, LONG_TITLE).click();
    await expect.poll(() => editorBody(page).innerText(), WAIT).toContain('Northern coastal survey');
    await editorBody(page).getByText('measuring the beach profile').dblclick();
    await page.getByRole('toolbar', { name: 'Text formatting' }).waitFor(WAIT);
    await sweep(a, 'editor-floating-toolbar');
    await editorBody(page).getByText('measuring the beach profile').click({ button: 'right' });
    await page.getByRole('menu').waitFor(WAIT);
    await sweep(a, 'menu-editor');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Toggle formatting toolbar mode' }).click();
    const toolbar = page.getByRole('toolbar', { name: 'Text formatting' });
    await toolbar.waitFor(WAIT);
    await editorBody(page).getByText('measuring the beach profile').dblclick();
    await toolbar.getByRole('button', { name: 'Insert link' }).click();
    const link = page.getByRole('dialog', { name: 'Insert Link' });
    await link.waitFor(WAIT);
    await sweep(a, 'dialog-insert-link');
    await closeDialog(page, link);
    await sweep(a, 'editor-pinned-toolbar');
    await page.getByRole('button', { name: 'Toggle formatting toolbar mode' }).click();

    // An empty note, and the workspace with the navigation hidden.
    await card(page, '').click();
    await sweep(a, 'notes-empty-note');
    await page.getByRole('button', { name: 'Hide navigation panel' }).click();
    await page.getByRole('button', { name: 'Show navigation panel' }).waitFor(WAIT);
    await sweep(a, 'notes-navigation-hidden');
    await page.getByRole('button', { name: 'Show navigation panel' }).click();

    // Settings and its own dialogs, with a refused password change.
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const settings = page.getByRole('dialog', { name: 'Settings' });
    await settings.waitFor(WAIT);
    await sweep(a, 'settings');
    expect(await focusRingFaults(page, 14)).toEqual([]);
    await settings.getByRole('button', { name: 'Change', exact: true }).click();
    const change = page.getByRole('dialog', { name: 'Change Password' });
    await change.getByLabel('Current password').fill('not the password');
    await change.getByLabel('New password', { exact: true }).fill('another long password');
    await change.getByLabel('Confirm new password').fill('another long password');
    await change.getByRole('button', { name: 'Change Password' }).click();
    await change.getByRole('alert').waitFor(WAIT);
    await sweep(a, 'settings-change-password-error');
    await change.getByRole('button', { name: 'Cancel' }).click();
    await change.waitFor({ state: 'detached', ...WAIT });
    await settings.getByRole('button', { name: 'Delete Vault' }).click();
    const deletion = page.getByRole('dialog', { name: 'Delete Vault' });
    await deletion.waitFor(WAIT);
    await sweep(a, 'settings-delete-vault');
  });

  it('the files page: grid, list, every file dialog and menu, the viewers, an error banner', { timeout: SLOW }, async () => {
    const { app: a } = await furnishedVault();
    const { page } = a;
    scratch = mkdtempSync(join(tmpdir(), 'grix-screens-'));
    const files = [
      { name: 'harbour at dawn from the breakwater.png', mime: 'image/png', bytes: makePng(1200, 800, [40, 110, 170]) },
      { name: 'tide-tables.pdf', mime: 'application/pdf', bytes: Buffer.from(makeTestPdf([{ lines: ['Tide tables', 'High water 06:12'] }, { lines: ['Page two'] }])) },
      { name: 'packing list.txt', mime: 'text/plain', bytes: 'boots\nwaterproofs\n' + 'a rather long line of the packing list that goes on and on without a break '.repeat(4) + '\ncamera' },
      { name: 'a-file-name-without-any-spaces-that-is-far-too-long-for-one-card.bin', mime: 'application/octet-stream', bytes: Buffer.alloc(2048, 7) },
    ];
    for (const [index, file] of files.entries()) {
      const path = join(scratch, `${index}-${file.name}`);
      writeFileSync(path, file.bytes);
      await a.command('attach_file', { filePath: path, name: file.name, mimeType: file.mime, folderId: null });
    }
    await a.command('create_file_folder', { name: 'Trips', parentId: null });
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    const imageCard = page.getByRole('button', { name: `Open ${files[0]!.name}`, exact: true });
    await imageCard.waitFor(WAIT);
    await expect.poll(() => imageCard.getByRole('img', { name: files[0]!.name, exact: true }).count(), WAIT).toBe(1);
    const meter = page.getByRole('region', { name: 'Storage' });
    await meter.waitFor(WAIT);
    await sweep(a, 'files-grid');
    expect(await focusRingFaults(page, 40)).toEqual([]);

    await page.getByRole('button', { name: 'List view' }).click();
    await sweep(a, 'files-list');
    await page.getByRole('button', { name: 'Grid view' }).click();

    // The storage meter follows the page's own changes at once, not at its next timed refresh.
    const summary = meter.getByText(/\d+ notes · \d+ files/);
    await expect.poll(() => summary.textContent(), WAIT).toMatch(/· 4 files$/);
    await page.getByRole('button', { name: `Open ${files[3]!.name}`, exact: true }).click({ button: 'right' });
    await page.getByRole('menu').waitFor(WAIT);
    await sweep(a, 'menu-file-card');
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const confirmDelete = page.getByRole('dialog', { name: /^Delete/ });
    await confirmDelete.waitFor(WAIT);
    await sweep(a, 'dialog-delete-file');
    await confirmDelete.getByRole('button', { name: /^Delete/ }).click();
    await confirmDelete.waitFor({ state: 'detached', ...WAIT });
    await expect.poll(() => summary.textContent()).toMatch(/· 3 files$/);

    await page.getByRole('button', { name: 'Upload file' }).click();
    const importDialog = page.getByRole('dialog', { name: 'Import Files' });
    await importDialog.waitFor(WAIT);
    await sweep(a, 'dialog-import-empty');
    const extra = join(scratch, 'extra.png');
    writeFileSync(extra, makePng(64, 64, [200, 80, 40]));
    await a.queueDialogs([[extra]]);
    await importDialog.getByRole('button', { name: 'Choose files...' }).click();
    await importDialog.getByText('1 file ready').waitFor(WAIT);
    await sweep(a, 'dialog-import-ready');
    await importDialog.getByRole('button', { name: 'Import (1)' }).click();
    await importDialog.getByText('1 imported').waitFor(WAIT);
    await expect.poll(() => summary.textContent()).toMatch(/· 4 files$/);
    await importDialog.getByRole('button', { name: 'Done' }).click();
    await importDialog.waitFor({ state: 'detached', ...WAIT });

    const textCard = page.getByRole('button', { name: `Open ${files[2]!.name}`, exact: true });
    await textCard.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const editInfo = page.getByRole('dialog', { name: 'Edit File Info' });
    await editInfo.waitFor(WAIT);
    await sweep(a, 'dialog-edit-file-info');
    await closeDialog(page, editInfo);
    await textCard.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Edit Tags' }).click();
    const tags = page.getByRole('dialog', { name: 'Edit Tags' });
    await tags.waitFor(WAIT);
    await sweep(a, 'dialog-edit-tags');
    await closeDialog(page, tags);
    await textCard.getByRole('button', { name: 'Move file' }).click();
    const moveFile = page.getByRole('dialog', { name: 'Move to Folder' });
    await moveFile.waitFor(WAIT);
    await sweep(a, 'dialog-move-file');
    await closeDialog(page, moveFile);
    await page.getByRole('button', { name: '+ New Folder' }).click();
    const newFolder = page.getByRole('dialog', { name: 'New Folder' });
    await newFolder.waitFor(WAIT);
    await sweep(a, 'dialog-new-file-folder');
    await closeDialog(page, newFolder);

    // An export that fails shows the page's banner.
    a.allowConsoleError(/Failed to export attachment/);
    await a.queueDialogs([join(scratch, 'no-such-folder', 'out.txt')]);
    await textCard.click({ button: 'right' });
    await page.getByRole('menuitem', { name: /^Export/ }).click();
    await page.getByRole('alert').filter({ hasText: 'Export failed' }).waitFor(WAIT);
    await sweep(a, 'files-error-banner');

    // The viewers.
    for (const [index, label] of [[0, 'image'], [2, 'text'], [1, 'pdf']] as const) {
      const name = files[index]!.name;
      await page.getByRole('button', { name: `Open ${name}`, exact: true }).click();
      const viewer = page.getByRole('dialog', { name });
      await viewer.waitFor(WAIT);
      if (label === 'image') await viewer.getByRole('img', { name }).waitFor(WAIT);
      if (label === 'text') await viewer.getByText('waterproofs').waitFor(WAIT);
      if (label === 'pdf') await viewer.getByText('High water 06:12').waitFor({ timeout: allow(150_000) });
      await sweep(a, `viewer-${label}`);
      await viewer.getByRole('button', { name: 'Close viewer' }).click();
      await viewer.waitFor({ state: 'detached', ...WAIT });
    }
    if (SHOTS) expect(a.problems).toEqual([]);
  });
});
