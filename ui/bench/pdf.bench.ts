// A 500-page PDF in the media viewer, in Chromium through the test host: the time from the click on
// its card to the first page drawn, and the page's memory after scrolling the whole document through
// (JavaScript heap, and the bitmaps the page canvases still hold).
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { makeTestPdf } from '../scripts/make-test-pdf.mjs';
import { openApp, PASSWORD } from '../e2e/fixture';

const PAGES = 500;

it('a 500-page PDF: first page, then memory after scrolling it through', async () => {
  const app = await openApp();
  const { page } = app;
  const scratch = mkdtempSync(join(tmpdir(), 'grix-pdf-bench-'));
  try {
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    await app.command('generate_recovery_key');
    const pdf = makeTestPdf(
      Array.from({ length: PAGES }, (_, i) => ({
        lines: [`Page ${i + 1}`, 'The quick brown fox jumps over the lazy dog.', `Line three of page ${i + 1}`],
      })),
    );
    const path = join(scratch, 'long.pdf');
    writeFileSync(path, pdf);
    await app.command('attach_file', { filePath: path, name: 'long.pdf', mimeType: 'application/pdf', folderId: null });
    await app.command('lock_vault');
    await page.reload();
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await page.getByRole('button', { name: 'Lock vault', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Files', exact: true }).click();
    const card = page.getByRole('button', { name: 'Open long.pdf', exact: true });
    await card.waitFor();

    // From the click on the card to page 1 drawn with its text layer. The first opening of a session
    // also loads the viewer's script and starts the pdf.js worker; the second shows the document alone.
    const openToFirstPage = async () => {
      const start = Date.now();
      await card.click();
      await page.waitForFunction(
        () => {
          const canvas = document.querySelector<HTMLCanvasElement>('canvas[aria-label="long.pdf page 1"]');
          return !!canvas && canvas.width > 0 && document.querySelectorAll('.textLayer span').length > 0;
        },
        undefined,
        { timeout: 240_000 },
      );
      return Date.now() - start;
    };
    const coldMs = await openToFirstPage();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'long.pdf' }).waitFor({ state: 'detached' });
    const warmMs = await openToFirstPage();

    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'JSHeapUsedSize')!.value;
    };
    const canvasBytes = () =>
      page.evaluate(() =>
        [...document.querySelectorAll<HTMLCanvasElement>('.page-sheet canvas')].reduce((sum, c) => sum + c.width * c.height * 4, 0),
      );
    const heapAtFirst = await heap();

    const scrollStart = Date.now();
    const steps = await page.evaluate(async () => {
      const scroller = document.querySelector<HTMLElement>('.pdf-viewer .scroll')!;
      scroller.style.scrollBehavior = 'auto';
      let count = 0;
      while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 2) {
        scroller.scrollTop += scroller.clientHeight;
        count += 1;
        await new Promise((resolve) => setTimeout(resolve, 60));
      }
      return count;
    });
    const scrollMs = Date.now() - scrollStart;
    await page.getByRole('img', { name: `long.pdf page ${PAGES}`, exact: true }).waitFor();
    await page.waitForTimeout(1500);
    const heapAfter = await heap();
    const bitmaps = await canvasBytes();
    const painted = await page.evaluate(
      () => [...document.querySelectorAll<HTMLCanvasElement>('.page-sheet canvas')].filter((c) => c.width > 0).length,
    );
    const mb = (bytes: number) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;
    console.log(
      `500-page PDF (${mb(pdf.length)}): first page drawn ${warmMs} ms after the click on its card ` +
        `(${coldMs} ms for the first PDF of the session, which also loads the viewer and starts the worker)`,
    );
    console.log(
      `  scrolled through in ${steps} screens (${scrollMs} ms): JS heap ${mb(heapAtFirst)} at the first page, ${mb(heapAfter)} after; ` +
        `${painted} canvases hold bitmaps (${mb(bitmaps)})`,
    );
    await page.keyboard.press('Escape');
  } finally {
    rmSync(scratch, { recursive: true, force: true });
    await app.close();
  }
});
