// A folder of 2,000 photos of 1-4 MB each on the files page, in Chromium through the test host: the
// page's memory while the whole grid is scrolled through, a screen at a time, each screen's pictures
// drawn before the next. GRIX_BENCH_PHOTOS changes the number (for a quick run). The large drop is
// bench/drop-bench.mjs.
//
// The page is driven over the DevTools socket without watching the network (cdpPage.ts): a driver
// that watches it makes the page keep every file read for it, about the size of each photo.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { it } from 'vitest';
import { PASSWORD, TESTHOST } from '../e2e/fixture';
import { makePng } from '../e2e/pictures';
import { openCdpPage } from './cdpPage';
import { chromiumProcesses, mb, memoryOf, resetPeaks } from './processMemory';

const PHOTOS = Number(process.env.GRIX_BENCH_PHOTOS ?? 2000);

/**
 * The test host without the sanitizer's quarantine of freed memory, so that the backend's figures
 * show what the code holds rather than what the sanitizer keeps back.
 */
async function startMeasuredHost() {
  const home = mkdtempSync(join(tmpdir(), 'grix-bench-home-'));
  const child = spawn(TESTHOST, [], {
    env: { ...process.env, HOME: home, ASAN_OPTIONS: 'detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise<string>((done, fail) => {
    createInterface({ input: child.stdout! }).once('line', (line) => done(line.trim()));
    child.once('exit', (code) => fail(new Error(`grix-testhost exited with ${code}`)));
  });
  const command = async <T>(name: string, args: Record<string, unknown> = {}): Promise<T> => {
    const response = await fetch(new URL(`/__ipc/cmd/${name}`, url), { method: 'POST', body: JSON.stringify(args) });
    const text = await response.text();
    if (!response.ok) throw new Error(`${name}: ${text}`);
    return (text === '' ? null : JSON.parse(text)) as T;
  };
  return {
    url,
    pid: child.pid!,
    command,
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

/** The cards of the grid that lie in the visible part of its scroll area, and how many show a picture. */
const VISIBLE_CARDS = `(() => {
  const area = document.querySelector('[aria-label="Files page"] .content');
  const box = area.getBoundingClientRect();
  const cards = [...area.querySelectorAll('.card')].filter((card) => {
    const r = card.getBoundingClientRect();
    return r.bottom > box.top && r.top < box.bottom;
  });
  const drawn = (card) => {
    const picture = card.querySelector('.thumb canvas, .thumb img');
    return picture instanceof HTMLCanvasElement ? picture.width > 0 : !!picture?.complete;
  };
  return { cards: cards.length, drawn: cards.filter(drawn).length };
})()`;

it(`a folder of ${PHOTOS} photos of 1-4 MB, grid scrolled through`, { timeout: 3_600_000 }, async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'grix-bench-photos-'));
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
  const host = await startMeasuredHost();
  let page: Awaited<ReturnType<typeof openCdpPage>> | null = null;
  try {
    await host.command('create_vault', { password: PASSWORD });
    await host.command('unlock_vault', { password: PASSWORD });
    await host.command('generate_recovery_key');
    const folder = await host.command<string>('create_file_folder', { name: 'Photos', parentId: null });
    for (let i = 0; i < paths.length; i += 100) {
      await host.command('bulk_attach_files', { filePaths: paths.slice(i, i + 100), folderId: folder });
    }
    rmSync(join(scratch, 'photos'), { recursive: true, force: true });
    await host.command('lock_vault');

    page = await openCdpPage(host.url);
    await page.waitFor('the unlock screen', `!!document.querySelector('input[type=password]')`, 60_000);
    // Every file read is counted from the page's own resource entries.
    await page.evaluate(`performance.setResourceTimingBufferSize(1000000)`);
    await page.evaluate(`(() => {
      const field = document.querySelector('input[type=password]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, ${JSON.stringify(PASSWORD)});
      field.dispatchEvent(new Event('input', { bubbles: true }));
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Unlock Vault').click();
    })()`);
    await page.waitFor('the workspace', `!!document.querySelector('button[aria-label="Files"]')`);
    await page.evaluate(`document.querySelector('button[aria-label="Files"]').click()`);
    await page.waitFor('the folder', `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Photos')`);
    await page.evaluate(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Photos').click()`);
    await page.waitFor('every card', `document.querySelectorAll('[aria-label="Files page"] .card').length === ${PHOTOS}`);
    await page.waitFor('the first screen of pictures', `(() => { const v = ${VISIBLE_CARDS}; return v.cards > 0 && v.drawn === v.cards; })()`);

    const { renderers } = chromiumProcesses();
    await page.send('HeapProfiler.collectGarbage');
    const start = sum(renderers, 'rss');
    const backendStart = memoryOf(host.pid).rss;
    resetPeaks([...renderers, host.pid]);

    // Scroll one screen at a time, waiting until the pictures in view are drawn; the page's resident
    // size is noted at each quarter of the way.
    const started = Date.now();
    let screens = 0;
    let slow = 0;
    const quarters: string[] = [];
    let nextQuarter = 1;
    for (;;) {
      const done = await page.evaluate<boolean>(`(() => {
        const area = document.querySelector('[aria-label="Files page"] .content');
        area.scrollTop += area.clientHeight;
        return area.scrollTop + area.clientHeight >= area.scrollHeight - 2;
      })()`);
      screens += 1;
      try {
        await page.waitFor('the pictures on screen', `(() => { const v = ${VISIBLE_CARDS}; return v.drawn === v.cards; })()`);
      } catch {
        slow += 1;
      }
      const passed = await page.evaluate<number>(`(() => {
        const area = document.querySelector('[aria-label="Files page"] .content');
        return (area.scrollTop + area.clientHeight) / area.scrollHeight;
      })()`);
      while (nextQuarter <= 4 && (passed >= nextQuarter / 4 || done)) {
        quarters.push(`${Math.round((PHOTOS * nextQuarter) / 4)}: ${mb(sum(renderers, 'rss'))}`);
        nextQuarter += 1;
      }
      if (done) break;
    }
    const scrolled = Date.now() - started;

    // A list refresh (a tag edit on a card on screen): how many files it reads again.
    const reads = () => page!.evaluate<number>(`performance.getEntriesByType('resource').filter((e) => e.name.endsWith('/__ipc/cmd/get_attachment')).length`);
    const readsBefore = await reads();
    await page.evaluate(`(async () => {
      const area = document.querySelector('[aria-label="Files page"] .content');
      const box = area.getBoundingClientRect();
      const card = [...area.querySelectorAll('.card')].find((c) => c.getBoundingClientRect().top >= box.top);
      const r = card.getBoundingClientRect();
      card.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.x + 20, clientY: r.y + 20 }));
      const until = async (find) => { for (;;) { const found = find(); if (found) return found; await new Promise((r) => setTimeout(r, 20)); } };
      (await until(() => [...document.querySelectorAll('[role=menuitem]')].find((b) => b.textContent.trim() === 'Edit Tags'))).click();
      const field = await until(() => document.getElementById('edit-tags-input'));
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, 'refreshed');
      field.dispatchEvent(new Event('input', { bubbles: true }));
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save').click();
      await until(() => card.textContent.includes('refreshed'));
    })()`);
    await page.waitFor('the pictures on screen after the refresh', `(() => { const v = ${VISIBLE_CARDS}; return v.drawn === v.cards; })()`);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    const refreshReads = (await reads()) - readsBefore;
    const peak = sum(renderers, 'peak');
    const backendPeak = memoryOf(host.pid).peak;
    const heap = await page.evaluate<number>(`performance.memory?.usedJSHeapSize ?? 0`);
    const pictures = await page.evaluate<number>(`document.querySelectorAll('[aria-label="Files page"] .card :is(.thumb canvas, .thumb img)').length`);
    await page.send('HeapProfiler.collectGarbage');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const after = sum(renderers, 'rss');
    console.log(
      `${PHOTOS} photos (${mb(bytes)} in all): grid scrolled through in ${screens} screens, ${scrolled} ms ` +
        `(${(scrolled / PHOTOS).toFixed(1)} ms per photo, each screen's pictures drawn before the next` +
        `${slow > 0 ? `; ${slow} screens still loading after 120 s` : ''}); ${pictures} pictures held at the end; ` +
        `a list refresh (tag edit) read ${refreshReads} files again`,
    );
    console.log(
      `  page resident ${mb(start)} before, after so many photos ${quarters.join(', ')}; ${mb(after)} after a collection, peak ${mb(peak)} ` +
        `(${((peak - start) / PHOTOS / 1024).toFixed(1)} KB per photo above the start); JS heap ${mb(heap)}; ` +
        `backend resident ${mb(backendStart)} before, peak ${mb(backendPeak)}`,
    );
  } finally {
    await page?.close();
    await host.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
});
