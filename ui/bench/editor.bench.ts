// The note editor in Chromium through the test host, with 5,000 notes in the list: keystroke to
// paint in a 20 KB note (steady typing, and typing through autosaves and index saves), switching
// notes, and the autosave of a 1 MB note (the page's share and the command's round trip).
import { it } from 'vitest';
import { openApp, PASSWORD, unlockWith } from '../e2e/fixture';
import { profileTasks } from './taskProfile';

const paragraph = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const docOf = (paragraphs: string[]) => JSON.stringify({ type: 'doc', content: paragraphs.map(paragraph) });
const filler = (bytes: number) => {
  const sentence = 'The quick brown fox jumps over the lazy dog while the kettle boils. ';
  const paragraphs: string[] = [];
  let size = 0;
  while (size < bytes) {
    const text = sentence.repeat(6).trim();
    paragraphs.push(text);
    size += text.length + 40;
  }
  return paragraphs;
};

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}
const figures = (values: number[]) =>
  values.length === 0
    ? 'no samples'
    : `p50 ${percentile(values, 50).toFixed(1)} ms, p95 ${percentile(values, 95).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms (n=${values.length})`;

it('editor: keystrokes, switching, autosave of a large note', async () => {
  const app = await openApp();
  const { page } = app;
  await app.command('create_vault', { password: PASSWORD });
  await app.command('unlock_vault', { password: PASSWORD });
  await app.command('generate_recovery_key');
  const small = docOf(['lorem ipsum dolor sit amet '.repeat(10)]);
  // GRIX_BENCH_NOTES lowers the count for a quick look; the figures to report use 5,000.
  const count = Number(process.env.GRIX_BENCH_NOTES ?? 5000);
  for (let i = 0; i < count; i++) await app.command('create_note', { title: `Note ${i}`, body: small });
  const body20k = docOf(filler(20 * 1024));
  const body1m = docOf(filler(1024 * 1024));
  const idOf = (made: unknown) => (typeof made === 'string' ? made : (made as { id: string }).id);
  const twenty = idOf(await app.command('create_note', { title: 'Twenty kilobytes', body: body20k }));
  await app.command('create_note', { title: 'One megabyte', body: body1m });
  const neighbour = idOf(await app.command('create_note', { title: 'Neighbour', body: small }));
  // The two notes switched between are pinned, as a person keeps the notes they go back and forth
  // between: at the top of the list, among its drawn cards, whatever was edited last.
  for (const id of [twenty, neighbour]) await app.command('set_note_pinned', { id, pinned: true });
  console.log(`${count} notes; bodies: ${body20k.length} B and ${body1m.length} B of JSON`);
  const entries = await app.command<unknown[]>('build_search_index');
  await app.command('save_search_index', { data: JSON.stringify(entries) });
  await app.command('lock_vault');
  await page.reload();
  await unlockWith(app);

  const notes = page.getByRole('region', { name: 'Notes' });
  const search = page.getByLabel('Search notes and tags');
  const shown = (title: string) =>
    page.waitForFunction((t) => (document.querySelector('input[aria-label="Note title"]') as HTMLInputElement | null)?.value.startsWith(t) === true, title);
  // A card the list has drawn, clicked. By text: a role query over thousands of cards costs seconds.
  const open = async (title: string) => {
    const card = notes.getByText(title).first();
    if ((await card.count()) === 0) {
      const drawn = await notes.locator('.card .title').allTextContents();
      throw new Error(`the card "${title}" is not drawn in the list: ${drawn.slice(0, 6).join(' | ')}`);
    }
    await card.click({ timeout: 120_000, force: true });
    await shown(title);
  };
  // The list draws only the cards in view, and many notes share the newest second, so a note is
  // found the way a person finds it: its title typed into the search, its card clicked, the search
  // cleared again (the list then keeps the chosen note in view).
  const openBySearch = async (title: string) => {
    await search.fill(title);
    await notes.getByText(title, { exact: true }).first().click({ timeout: 120_000, force: true });
    await shown(title);
    await search.fill('');
    await notes.getByLabel(`${count + 3} notes shown`).waitFor();
  };
  await openBySearch('Twenty kilobytes');

  // Keystroke to paint: from the key event's time stamp to the first task after the next frame.
  // Beside it, the key's handling alone: to the first task after the key (no frame wait). And the
  // page's work for the key: its handling plus the frame's rendering (from the frame's start to the
  // first task after it), without the idle wait for the display's next frame, which a page cannot
  // shorten and which the title-field baseline shows is most of the first figure on a slow host.
  await page.evaluate(() => {
    const samples: number[] = [];
    const handling: number[] = [];
    const work: number[] = [];
    (window as unknown as { __latency: number[] }).__latency = samples;
    (window as unknown as { __handling: number[] }).__handling = handling;
    (window as unknown as { __work: number[] }).__work = work;
    document.addEventListener(
      'keydown',
      (event) => {
        const start = event.timeStamp;
        let handledAt = -1;
        setTimeout(() => {
          handledAt = performance.now();
          handling.push(handledAt - start);
        }, 0);
        requestAnimationFrame(() => {
          const frame = performance.now();
          setTimeout(() => {
            const end = performance.now();
            samples.push(end - start);
            // A frame that began before the handling was over leaves no idle wait to take out.
            work.push(handledAt < 0 || frame <= handledAt ? end - start : handledAt - start + (end - frame));
          }, 0);
        });
      },
      true,
    );
  });
  const takeSamples = () =>
    page.evaluate(() => {
      const list = (window as unknown as { __latency: number[] }).__latency;
      return list.splice(0, list.length);
    });
  const takeHandling = () =>
    page.evaluate(() => {
      const list = (window as unknown as { __handling: number[] }).__handling;
      return list.splice(0, list.length);
    });
  const takeWork = () =>
    page.evaluate(() => {
      const list = (window as unknown as { __work: number[] }).__work;
      return list.splice(0, list.length);
    });
  // The same measure in the title field: the machine's and the browser's share without the editor.
  await page.getByLabel('Note title').click();
  await page.keyboard.press('End');
  await page.keyboard.type(' calibration'.repeat(6), { delay: 35 });
  await page.waitForTimeout(900);
  console.log(`baseline, keystroke to paint in the title field: ${figures(await takeSamples())}`);
  console.log(`  page's work per key (handling + the frame's rendering): ${figures(await takeWork())}`);
  await takeHandling();
  const body = page.getByRole('textbox', { name: 'Note body' });
  await body.click();
  await page.keyboard.press('Control+End');

  await page.keyboard.type('steady typing without pauses '.repeat(8), { delay: 35 });
  await page.waitForTimeout(300);
  const steady = await takeSamples();
  console.log(`keystroke to paint, 20 KB note, ${count} notes listed, steady typing (interval saves): ${figures(steady)}`);
  console.log(`  key handling alone: ${figures(await takeHandling())}`);
  console.log(`  page's work per key (handling + the frame's rendering): ${figures(await takeWork())}`);

  for (let burst = 0; burst < 12; burst++) {
    await page.keyboard.type('burst of words ', { delay: 35 });
    // Long enough for the autosave (700 ms); the index save (800 ms) then runs under the next burst.
    await page.waitForTimeout(720);
  }
  await page.waitForTimeout(300);
  const bursts = await takeSamples();
  console.log(`keystroke to paint, typing through autosaves and index saves: ${figures(bursts)}`);
  console.log(`  key handling alone: ${figures(await takeHandling())}`);
  console.log(`  page's work per key (handling + the frame's rendering): ${figures(await takeWork())}`);
  await page.getByRole('region', { name: 'Editor' }).locator('.save-state', { hasText: /^Saved$/ }).waitFor();

  // Switching notes: from the click to the other note's text in the editor. Beside it the page's own
  // share: from the click event's time stamp to the end of the frame that first shows the note's title
  // (without Playwright's finding of the card, its checks before the click and its polling).
  const armSwitch = (title: string) =>
    page.evaluate((t) => {
      const w = window as unknown as { __switchShown?: Promise<number> };
      w.__switchShown = new Promise((done) => {
        const onClick = (event: Event) => {
          const from = event.timeStamp;
          const poll = () =>
            requestAnimationFrame(() => {
              const input = document.querySelector('input[aria-label="Note title"]') as HTMLInputElement | null;
              if (input?.value.startsWith(t)) setTimeout(() => done(performance.now() - from), 0);
              else poll();
            });
          poll();
        };
        document.addEventListener('click', onClick, { capture: true, once: true });
      });
    }, title);
  const switches: number[] = [];
  const switchesInPage: number[] = [];
  for (let round = 0; round < 10; round++) {
    for (const title of ['Neighbour', 'Twenty kilobytes']) {
      await armSwitch(title);
      const started = Date.now();
      await open(title);
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
      switches.push(Date.now() - started);
      switchesInPage.push(Math.round(await page.evaluate(() => (window as unknown as { __switchShown: Promise<number> }).__switchShown)));
    }
  }
  console.log(`switching notes (20 KB and a small one), click to shown: ${figures(switches)}`);
  console.log(`  in the page, click event to the frame showing the note: ${figures(switchesInPage)}`);
  // GRIX_BENCH_PROFILE_SWITCH=1: the longest tasks of one more switch, to the 20 KB note.
  if (process.env.GRIX_BENCH_PROFILE_SWITCH) {
    await open('Neighbour');
    const stopProfile = await profileTasks(app);
    await open('Twenty kilobytes');
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0))));
    await stopProfile('switch to the 20 KB note');
  }

  // Autosave of a 1 MB note.
  await openBySearch('One megabyte');
  // The page drops its timings from the timeline as it makes them; an observer still hears each one.
  await page.evaluate(() => {
    const heard: { name: string; duration: number }[] = [];
    (window as unknown as { __grixMeasures: typeof heard }).__grixMeasures = heard;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) heard.push({ name: entry.name, duration: entry.duration });
    }).observe({ type: 'measure' });
  });
  const roundTrips: number[] = [];
  page.on('requestfinished', (request) => {
    if (!request.url().endsWith('/__ipc/cmd/update_note')) return;
    const timing = request.timing();
    roundTrips.push(timing.responseEnd - timing.requestStart);
  });
  const oneMbKeys: number[] = [];
  await takeSamples();
  await takeHandling();
  await takeWork();
  for (let round = 0; round < 5; round++) {
    await body.click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    await page.getByRole('region', { name: 'Editor' }).locator('.save-state', { hasText: /^Saved$/ }).waitFor();
    await page.waitForTimeout(200);
  }
  oneMbKeys.push(...(await takeSamples()));
  const measures = await page.evaluate(() => (window as unknown as { __grixMeasures: { name: string; duration: number }[] }).__grixMeasures);
  const copy = measures.filter((m) => m.name === 'grix-note-save-copy').map((m) => m.duration);
  const index = measures.filter((m) => m.name === 'grix-note-save-index').map((m) => m.duration);
  console.log(`1 MB note: keystroke to paint ${figures(oneMbKeys)}; page's work per key ${figures(await takeWork())}`);
  console.log(`1 MB note autosave in the page: copy and JSON ${figures(copy)}; index entry ${figures(index)}`);
  console.log(`1 MB note autosave, update_note request to response (command thread + loopback): ${figures(roundTrips)}`);
  await app.close();
});
