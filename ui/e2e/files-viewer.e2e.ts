// The media viewer as a person uses it: files imported into the vault, opened from their cards on
// the files page, and looked at: an image zoomed, turned and filtered, a text copied, a sound played
// and sought through the page's own controls, and a multi-page PDF paged, searched, turned and
// browsed by its thumbnails.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { makeTestPdf } from '../scripts/make-test-pdf.mjs';
import { allow, createVault, openApp, type App } from './fixture';
import { pngChunk } from './pictures';

let app: App | null = null;
let scratch: string | null = null;
afterEach(async () => {
  const current = app;
  app = null;
  if (scratch) rmSync(scratch, { recursive: true, force: true });
  scratch = null;
  await current?.close();
});

// ---- generated files ------------------------------------------------------------------------------

/** A landscape picture: an ember band across dark blue, so rotation and filters can be seen. */
function makePng(width: number, height: number): Buffer {
  const rows: Buffer[] = [];
  for (let y = 0; y < height; y += 1) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x += 1) {
      const band = y > height * 0.4 && y < height * 0.6;
      const left = x < width * 0.2;
      row.set(band ? [255, 107, 53] : left ? [250, 250, 250] : [20, 40, 90 + Math.round((x / width) * 120)], 1 + x * 3);
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(Buffer.concat(rows))),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}
/** `seconds` of a 440 Hz tone, 8 kHz mono 16-bit PCM. */
function makeWav(seconds: number): Buffer {
  const rate = 8000;
  const samples = rate * seconds;
  const out = Buffer.alloc(44 + samples * 2);
  out.write('RIFF', 0, 'latin1');
  out.writeUInt32LE(36 + samples * 2, 4);
  out.write('WAVEfmt ', 8, 'latin1');
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(1, 22);
  out.writeUInt32LE(rate, 24);
  out.writeUInt32LE(rate * 2, 28);
  out.writeUInt16LE(2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36, 'latin1');
  out.writeUInt32LE(samples * 2, 40);
  for (let i = 0; i < samples; i += 1) out.writeInt16LE(Math.round(Math.sin((2 * Math.PI * 440 * i) / rate) * 8000), 44 + i * 2);
  return out;
}
/** Twelve pages; "needle" stands on pages 3 and 7 only. */
function makePdf(): Buffer {
  const pages = Array.from({ length: 12 }, (_, i) => ({
    lines: [`Page ${i + 1} of the report`, i === 2 || i === 6 ? 'the needle is here' : 'nothing to find'],
  }));
  return Buffer.from(makeTestPdf(pages));
}

// ---- helpers ----------------------------------------------------------------------------------------

interface Imported {
  id: string;
  name: string;
}

async function importFiles(a: App, files: Array<{ name: string; mime: string; bytes: Buffer | string }>): Promise<Imported[]> {
  scratch = mkdtempSync(join(tmpdir(), 'grix-viewer-files-'));
  const records: Imported[] = [];
  for (const [index, file] of files.entries()) {
    const path = join(scratch, `${index}-${file.name}`);
    writeFileSync(path, file.bytes);
    records.push(await a.command<Imported>('attach_file', { filePath: path, name: file.name, mimeType: file.mime, folderId: null }));
  }
  return records;
}

async function openFilesPage(page: Page) {
  await page.getByRole('button', { name: 'Files', exact: true }).click();
}

async function openViewer(page: Page, name: string) {
  await page.getByRole('button', { name: `Open ${name}`, exact: true }).click();
  const viewer = page.getByRole('dialog', { name });
  await viewer.waitFor();
  return viewer;
}

async function closeViewer(page: Page, name: string) {
  const viewer = page.getByRole('dialog', { name });
  await viewer.getByRole('button', { name: 'Close viewer' }).click();
  await viewer.waitFor({ state: 'detached' });
}

// The test host serves the 1.4 MB PDF worker slowly under a sanitizer build (it compresses each
// answer again), so the first PDF of a session may take a while to open.
const PDF_ENGINE_WAIT = allow(150_000);
const SLOW_TEST = allow(240_000);

// ---- journeys -----------------------------------------------------------------------------------------

describe('media viewer', () => {
  it('shows an image, a text and a sound from their cards', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await importFiles(app, [
      { name: 'harbour.png', mime: 'image/png', bytes: makePng(480, 300) },
      { name: 'notes.txt', mime: 'text/plain', bytes: 'first line\n<b>not bold</b>\nthird line' },
      { name: 'tone.wav', mime: 'audio/wav', bytes: makeWav(3) },
    ]);
    await openFilesPage(page);

    // The image: zoom, turn, filter.
    let viewer = await openViewer(page, 'harbour.png');
    const image = viewer.getByRole('img', { name: 'harbour.png' });
    await image.waitFor();
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(480);
    const controls = viewer.getByRole('toolbar', { name: 'Image controls' });
    await controls.getByRole('button', { name: 'Zoom in' }).click();
    await controls.getByRole('button', { name: 'Zoom in' }).click();
    await controls.getByText('150%').waitFor();
    await page.keyboard.press('-');
    await controls.getByText('125%').waitFor();
    await controls.getByRole('button', { name: 'Rotate right' }).click();
    await expect.poll(() => image.evaluate((img) => img.style.transform)).toBe('translate(0px, 0px) rotate(90deg) scale(1.25)');
    const optics = viewer.getByRole('complementary', { name: 'Optics' });
    await optics.getByRole('slider', { name: /Sepia/ }).fill('80');
    await optics.getByText('80%').waitFor();
    await expect.poll(() => image.evaluate((img) => getComputedStyle(img).filter)).toContain('sepia(0.8)');
    await app.shot('viewer-image');
    await page.keyboard.press('f');
    await optics.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await optics.waitFor();
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });

    // The text: shown as text, copied.
    viewer = await openViewer(page, 'notes.txt');
    await viewer.getByText('3 lines · 37 B').waitFor();
    await expect(viewer.locator('pre').textContent()).resolves.toBe('first line\n<b>not bold</b>\nthird line');
    expect(await viewer.locator('pre b').count()).toBe(0);
    await viewer.getByRole('button', { name: 'Copy' }).click();
    await viewer.getByRole('button', { name: 'Copied' }).waitFor();
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe('first line\n<b>not bold</b>\nthird line');
    await app.shot('viewer-text');
    await closeViewer(page, 'notes.txt');

    // The sound: played, sought, paused through the page's own controls.
    viewer = await openViewer(page, 'tone.wav');
    await viewer.getByText('0:00 / 0:03').waitFor();
    await viewer.getByRole('button', { name: 'Play' }).click();
    await viewer.getByRole('button', { name: 'Pause' }).waitFor();
    const audio = viewer.locator('audio');
    await expect.poll(() => audio.evaluate((el: HTMLAudioElement) => el.currentTime)).toBeGreaterThan(0);
    await viewer.getByRole('button', { name: 'Pause' }).click();
    await viewer.getByRole('button', { name: 'Play' }).waitFor();
    await viewer.getByRole('slider', { name: 'Seek' }).fill('2');
    await viewer.getByText('0:02 / 0:03').waitFor();
    await page.keyboard.press('ArrowLeft');
    await viewer.getByText('0:00 / 0:03').waitFor();
    await viewer.getByRole('button', { name: '2x' }).click();
    expect(await audio.evaluate((el: HTMLAudioElement) => el.playbackRate)).toBe(2);
    await page.keyboard.press('m');
    await viewer.getByRole('button', { name: 'Unmute' }).waitFor();
    expect(await audio.evaluate((el: HTMLAudioElement) => el.muted)).toBe(true);
    await app.shot('viewer-audio');
    await closeViewer(page, 'tone.wav');
  }, SLOW_TEST);

  it('pages, searches, turns and browses a twelve-page PDF', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    await importFiles(app, [{ name: 'report.pdf', mime: 'application/pdf', bytes: makePdf() }]);
    await openFilesPage(page);
    const viewer = await openViewer(page, 'report.pdf');
    const toolbar = viewer.getByRole('toolbar', { name: 'PDF controls' });
    await toolbar.getByText('/ 12').waitFor({ timeout: PDF_ENGINE_WAIT });
    const field = toolbar.getByRole('textbox', { name: 'Current page' });
    await expect(field.inputValue()).resolves.toBe('1');
    await expect(toolbar.getByRole('button', { name: 'Previous page' }).isDisabled()).resolves.toBe(true);
    const firstPage = viewer.getByRole('img', { name: 'report.pdf page 1', exact: true });
    await expect.poll(() => firstPage.evaluate((c: HTMLCanvasElement) => c.width)).toBeGreaterThan(0);
    // Text drawn on the canvas: a row through the first line holds dark pixels.
    await expect
      .poll(() =>
        firstPage.evaluate((c: HTMLCanvasElement) => {
          const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
          let dark = 0;
          for (let i = 0; i < data.length; i += 16) if (data[i]! < 80) dark += 1;
          return dark;
        }),
      )
      .toBeGreaterThan(50);
    await app.shot('viewer-pdf');

    await page.keyboard.press('Control+f');
    const search = viewer.getByRole('complementary', { name: 'Search document' });
    await search.getByText('Ctrl+F to focus').waitFor();
    await search.getByRole('textbox', { name: 'Search query' }).fill('Needle');
    await search.getByText('No matches').waitFor();
    await page.keyboard.press('Enter');
    await search.getByText('1 of 2 matches').waitFor();
    await expect.poll(() => field.inputValue()).toBe('3');
    await expect.poll(() => viewer.locator('.pdf-hit').count()).toBeGreaterThan(0);
    await expect(viewer.locator('.pdf-hit').first().textContent()).resolves.toContain('needle');
    await search.getByRole('button', { name: 'Next match' }).click();
    await search.getByText('2 of 2 matches').waitFor();
    await expect.poll(() => field.inputValue()).toBe('7');
    await search.getByRole('button', { name: 'Next match' }).click();
    await search.getByText('1 of 2 matches').waitFor();
    await app.shot('viewer-pdf-search');

    const sheet = viewer.locator('.page-frame[data-page="1"] .page-sheet');
    const before = (await sheet.boundingBox())!;
    expect(before.height).toBeGreaterThan(before.width);
    await toolbar.getByRole('button', { name: 'Rotate right' }).click();
    await expect.poll(async () => {
      const box = (await sheet.boundingBox())!;
      return box.width > box.height;
    }).toBe(true);
    await toolbar.getByRole('button', { name: 'Rotate left' }).click();
    await expect.poll(async () => {
      const box = (await sheet.boundingBox())!;
      return box.height > box.width;
    }).toBe(true);

    await toolbar.getByRole('button', { name: 'Pages' }).click();
    const thumbs = viewer.getByRole('navigation', { name: 'Page thumbnails' });
    await expect.poll(() => thumbs.getByRole('button', { name: /^Page \d+$/ }).count()).toBe(12);
    await expect
      .poll(() => thumbs.locator('canvas').evaluateAll((cs) => cs.filter((c) => (c as HTMLCanvasElement).width > 0).length))
      .toBe(12);
    // Each thumbnail shows its page: the ember frame and the text leave non-white pixels.
    await expect
      .poll(() =>
        thumbs.locator('canvas').evaluateAll((canvases) =>
          canvases.filter((canvas) => {
            const c = canvas as HTMLCanvasElement;
            const data = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data;
            let marked = 0;
            for (let i = 0; i < data.length; i += 4) if (data[i + 2]! < 200) marked += 1;
            return marked > 20;
          }).length,
        ),
        { timeout: allow(60_000) }, // drawn one after another; slow under a loaded sanitizer build
      )
      .toBe(12);
    await thumbs.getByRole('button', { name: 'Page 10', exact: true }).click();
    await expect.poll(() => field.inputValue()).toBe('10');
    await app.shot('viewer-pdf-thumbnails');

    await field.fill('999');
    await field.press('Enter');
    await expect.poll(() => field.inputValue()).toBe('12');
    await expect(toolbar.getByRole('button', { name: 'Next page' }).isDisabled()).resolves.toBe(true);
    await toolbar.getByRole('button', { name: 'Zoom in' }).click();
    await expect.poll(() => toolbar.getByRole('button', { name: 'Fit width' }).getAttribute('aria-pressed')).toBe('false');
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
  }, SLOW_TEST);

  it('reads a damaged PDF as a failure and keeps the page working', async () => {
    app = await openApp();
    const { page } = app;
    await createVault(app);
    app.allowConsoleError(/PDF load failed/);
    await importFiles(app, [{ name: 'broken.pdf', mime: 'application/pdf', bytes: '%PDF-1.4\nthis is not a document' }]);
    await openFilesPage(page);
    const viewer = await openViewer(page, 'broken.pdf');
    await viewer.getByText('Failed to load PDF', { exact: true }).waitFor({ timeout: PDF_ENGINE_WAIT });
    await app.shot('viewer-pdf-failed');
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
  }, SLOW_TEST);
});
