// A folder of 2,000 photos of 1-4 MB each on the files page, in Chromium through the test host: the
// page's memory after scrolling the whole grid, so that every thumbnail has been loaded once.
// GRIX_BENCH_PHOTOS changes the number (for a quick run). The large drop is bench/drop-bench.mjs.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { createVault, openApp, TESTHOST, type Host } from '../e2e/fixture';
import { makePng } from '../e2e/pictures';
import { chromiumProcesses, mb, memoryOf, resetPeaks } from './processMemory';

const PHOTOS = Number(process.env.GRIX_BENCH_PHOTOS ?? 2000);

/**
 * The test host as the fixture starts it, but without the sanitizer's quarantine of freed memory, so
 * that the backend's figures show what the code holds rather than what the sanitizer keeps back.
 */
async function startMeasuredHost(): Promise<Host> {
  const home = mkdtempSync(join(tmpdir(), 'grix-bench-home-'));
  const child = spawn(TESTHOST, [], {
    env: { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout! }).once('line', (line) => done(line.trim()));
    child.once('exit', (code) => fail(new Error(`grix-testhost exited with ${code}`)));
  });
  return {
    url,
    home,
    process: child,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

const sum = (pids: number[], pick: 'rss' | 'peak') => pids.reduce((total, pid) => total + memoryOf(pid)[pick], 0);

it(`a folder of ${PHOTOS} photos of 1-4 MB, grid scrolled through`, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'grix-bench-photos-'));
  const host = await startMeasuredHost();
  const app = await openApp({ host });
  try {
    const { page } = app;
    await createVault(app);
    // Noise pictures barely compress: side 580..1150 px gives 1..4 MB PNG files.
    mkdirSync(join(scratch, 'photos'));
    const paths: string[] = [];
    let bytes = 0;
    for (let i = 0; i < PHOTOS; i += 1) {
      const side = 580 + ((i * 7919) % 571);
      const png = makePng(side, Math.round(side * 0.75) + 150, [(i * 37) % 256, (i * 91) % 256, (i * 13) % 256], true);
      const path = join(scratch, 'photos', `photo-${String(i).padStart(4, '0')}.png`);
      writeFileSync(path, png);
      paths.push(path);
      bytes += png.length;
    }
    const folder = await app.command<string>('create_file_folder', { name: 'Photos', parentId: null });
    for (let i = 0; i < paths.length; i += 100) {
      await app.command('bulk_attach_files', { filePaths: paths.slice(i, i + 100), folderId: folder });
    }
    rmSync(join(scratch, 'photos'), { recursive: true, force: true });

    await page.getByRole('button', { name: 'Files', exact: true }).click();
    await page.getByRole('button', { name: 'Photos', exact: true }).click();
    await page.locator('.card').nth(PHOTOS - 1).waitFor({ state: 'attached', timeout: 120_000 });
    const { renderers } = chromiumProcesses();
    const start = sum(renderers, 'rss');
    resetPeaks(renderers);

    // Scroll one screen at a time, waiting until the thumbnails in view are drawn.
    const started = Date.now();
    const content = page.locator('[aria-label="Files page"] .content');
    let frames = 0;
    for (;;) {
      const done = await content.evaluate((el) => {
        el.scrollTop += el.clientHeight;
        return el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
      });
      frames += 1;
      const drawn = page.waitForFunction(
        () => {
          const el = document.querySelector('[aria-label="Files page"] .content')!;
          const box = el.getBoundingClientRect();
          const cards = [...el.querySelectorAll('.card')].filter((c) => {
            const r = c.getBoundingClientRect();
            return r.bottom > box.top && r.top < box.bottom;
          });
          return cards.every((c) => c.querySelector('img') !== null);
        },
        undefined,
        { timeout: 120_000, polling: 100 },
      );
      if (!(await drawn.then(() => true, () => false))) console.log(`screen ${frames}: thumbnails still loading after 120 s`);
      if (done) break;
    }
    const scrolled = Date.now() - started;
    await page.waitForTimeout(2000);
    const heap = await page.evaluate(() => (performance as unknown as { memory?: { usedJSHeapSize: number } }).memory?.usedJSHeapSize ?? 0);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(1000);
    const afterGc = sum(renderers, 'rss');
    console.log(`JS heap before collection ${mb(heap)}; page resident after a collection ${mb(afterGc)}`);
    const after = sum(renderers, 'rss');
    const peak = sum(renderers, 'peak');
    console.log(
      `${PHOTOS} photos (${mb(bytes)} in all): grid scrolled through in ${frames} screens, ${scrolled} ms ` +
        `(${(scrolled / PHOTOS).toFixed(1)} ms per photo, thumbnails drawn before each next screen); ` +
        `page resident ${mb(start)} before, ${mb(after)} after, peak ${mb(peak)}`,
    );
  } finally {
    await app.close();
    await host.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
