// The note list with 5,000 notes in Chromium through the test host: showing the whole list, scrolling
// it, and search keystrokes: each from the event to the list's DOM updated and laid out (the work of
// the page, without the wait for the display's next frame).
import { it } from 'vitest';
import { body, openApp, PASSWORD } from '../e2e/fixture';

const WORDS = 'budget meeting travel recipe garden release design review sprint invoice family reading'.split(' ');

const percentile = (list: number[], p: number) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!.toFixed(1);
};

it('note list of 5,000 notes: render, scroll, search keystrokes', async () => {
  const app = await openApp();
  const { page } = app;
  await app.command('create_vault', { password: PASSWORD });
  await app.command('unlock_vault', { password: PASSWORD });
  await app.command('generate_recovery_key');
  const empty = await app.command<string>('create_folder', { name: 'Empty', parentId: null });
  for (let i = 0; i < 5000; i++) {
    const words = Array.from({ length: 300 }, (_, k) => WORDS[(i * 7 + k * 13 + ((i * k) % 11)) % WORDS.length]).join(' ');
    await app.command('create_note', { title: `${WORDS[i % WORDS.length]} note ${i}`, body: body(words), tags: [WORDS[(i * 5) % WORDS.length]!] });
  }
  const entries = await app.command<unknown[]>('build_search_index');
  await app.command('save_search_index', { data: JSON.stringify(entries) });
  await app.command('lock_vault');
  await page.reload();
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByRole('button', { name: 'Unlock Vault' }).click();
  await page.getByLabel('5000 notes shown').waitFor({ timeout: 180_000 });
  // The keystrokes below measure a loaded index, not its arrival: wait until a phrase that only
  // bodies hold is found (no measured query begins like it, so no result of it is reused), then
  // give the background warming of the index its time.
  const search = page.getByLabel('Search notes and tags');
  await search.fill('recipe design');
  await page.locator('.note-list .count').filter({ hasNotText: /^0$/ }).waitFor({ timeout: 180_000 });
  await search.fill('');
  await page.getByLabel('5000 notes shown').waitFor({ timeout: 60_000 });
  await page.waitForTimeout(1500);

  // Render: from the empty folder to All Notes (5,000 cards' worth of list), until the frame is painted.
  const renders: number[] = [];
  for (let round = 0; round < 7; round++) {
    await page.getByRole('button', { name: 'Empty', exact: true }).click();
    await page.getByText('No notes found').waitFor({ timeout: 60_000 });
    renders.push(
      await page.evaluate(async () => {
        const settle = () => new Promise<void>((done) => { const channel = new MessageChannel(); channel.port1.onmessage = () => { void document.querySelector('.note-list')?.getBoundingClientRect(); done(); }; channel.port2.postMessage(0); });
        const start = performance.now();
        (document.querySelector('button[aria-label="All notes"]') as HTMLButtonElement).click();
        await settle();
        return performance.now() - start;
      }),
    );
  }
  void empty;

  // Scroll: 150 steps of 240 px, each until the next frame.
  const frames = await page.evaluate(async () => {
    const settle = () => new Promise<void>((done) => { const channel = new MessageChannel(); channel.port1.onmessage = () => { void document.querySelector('.note-list')?.getBoundingClientRect(); done(); }; channel.port2.postMessage(0); });
    const scroller = document.querySelector('.note-list .scroller') as HTMLElement;
    const times: number[] = [];
    for (let i = 0; i < 150; i++) {
      const start = performance.now();
      scroller.scrollTop += 240;
      scroller.dispatchEvent(new Event('scroll'));
      await settle();
      times.push(performance.now() - start);
    }
    return { times, cards: document.querySelectorAll('.note-list .card').length };
  });

  // Search keystrokes: type two words letter by letter and delete them again.
  const keystrokes = await page.evaluate(async () => {
    const settle = () => new Promise<void>((done) => { const channel = new MessageChannel(); channel.port1.onmessage = () => { void document.querySelector('.note-list')?.getBoundingClientRect(); done(); }; channel.port2.postMessage(0); });
    const field = document.querySelector('input[aria-label="Search notes and tags"]') as HTMLInputElement;
    const times: number[] = [];
    for (const query of ['garden review', 'invoice sprint', 'family reading']) {
      const steps: string[] = [];
      for (let n = 1; n <= query.length; n++) steps.push(query.slice(0, n));
      for (let n = query.length - 1; n >= 0; n--) steps.push(query.slice(0, n));
      for (const text of steps) {
        const start = performance.now();
        field.value = text;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        await settle();
        times.push(performance.now() - start);
      }
    }
    return times;
  });

  console.log(
    `note list, 5,000 notes in Chromium: show all ${percentile(renders, 0.5)} ms median (${renders.map((t) => t.toFixed(0)).join(', ')}); ` +
      `scroll step to laid-out list p50 ${percentile(frames.times, 0.5)} ms, p95 ${percentile(frames.times, 0.95)} ms (${frames.cards} cards in the page); ` +
      `search keystroke to laid-out list p50 ${percentile(keystrokes, 0.5)} ms, p95 ${percentile(keystrokes, 0.95)} ms (${keystrokes.length} keystrokes)`,
  );
  await app.close();
});
