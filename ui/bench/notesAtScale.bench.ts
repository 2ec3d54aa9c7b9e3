// The notes page at a person's scale in Chromium through the test host: 5,000 and 10,000 notes of
// about 2 KB with tags in a few folders (bench/notesProbe.js makes them and times the page).
//   - unlock to the first note card, the index built (no saved index) and the index saved, against
//     `unlock_vault` plus the 380 ms unlock animation; the longest stall before the first card and
//     while the index arrives after it;
//   - search keystrokes, clearing the field, a tag query with a chosen suggestion, the tag list and
//     folder switches: input to the frame that shows the list, p50 / p95 / max, longest stall;
//     beside them the page's size (elements, DOM nodes, cards drawn) and the floor: the same measure
//     on a bare page with one field in the same browser.
// GRIX_BENCH_PROFILE=1 records a DevTools trace and a script profile of the search scenario and
// prints, per action, where the page's thread spent its time (trace events: style, layout, paint,
// layerizing; scripts' own time by function; style and layout forced by a script, by its line).
// GRIX_BENCH_NOTE_COUNTS picks the sizes (default "5000,10000"); the seeded vaults are kept in
// GRIX_BENCH_CACHE (default a folder in the temporary directory) for the next run.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'vitest';
import { openApp, PASSWORD, startHost, type App } from '../e2e/fixture';
import { UNLOCK_ANIMATION_MS } from '../src/shell/unlockFlow';
import { profileTasks, recordTrace } from './taskProfile';

const PROBE = readFileSync(join(import.meta.dirname, 'notesProbe.js'), 'utf8');
const COUNTS = (process.env.GRIX_BENCH_NOTE_COUNTS ?? '5000,10000').split(',').map(Number);
const CACHE = process.env.GRIX_BENCH_CACHE ?? join(tmpdir(), 'grix-notes-bench');
// GRIX_BENCH_UNLOCK_ROUNDS lowers the unlocks timed per kind for a quick look; the figures to report use 3.
const ROUNDS = Number(process.env.GRIX_BENCH_UNLOCK_ROUNDS ?? 3);

interface UnlockFigures {
  firstCard: number;
  indexReady: number | null;
  unlockVault: number;
  commands: { name: string; start: number; end: number; ms: number }[];
  before: { longTask: number; gap: number; longTasks: number[][]; gaps: number[][] };
  after: { longTask: number; gap: number; longTasks: number[][]; gaps: number[][] };
}
interface StepRecord {
  group: string;
  label: string;
  latency: number;
  handled: number | null;
  longTask: number;
  gap: number;
  count: string | null;
  cards: string[];
}
interface Action {
  group: string;
  kind: 'key' | 'click';
  key?: string;
  selector?: string;
  text?: string;
}
type Probe = {
  seed(options: { count: number }): Promise<{ notes: number; indexBytes: number }>;
  armUnlock(): void;
  unlockResult(): Promise<UnlockFigures>;
  scenario(): Action[];
  mark(action: Action): boolean;
  arm(group: string, label: string, kind: string): void;
  settle(): Promise<StepRecord>;
  results(): { summary: Record<string, { n: number; p50: number; p95: number; max: number; handledP95: number; longTask: number; gap: number }>; steps: StepRecord[] };
};
declare global {
  interface Window {
    __notesProbe: Probe;
  }
}

/** A home folder holding a vault of `count` notes, seeded once and copied for every run. */
async function seededHome(count: number): Promise<string> {
  const cached = join(CACHE, `notes-${count}-v1`);
  if (!existsSync(join(cached, 'seeded'))) {
    rmSync(cached, { recursive: true, force: true });
    mkdirSync(cached, { recursive: true });
    const home = mkdtempSync(join(tmpdir(), 'grix-seed-'));
    const app = await openApp({ host: await startHost(home) });
    await app.command('create_vault', { password: PASSWORD });
    await app.command('unlock_vault', { password: PASSWORD });
    await app.command('generate_recovery_key');
    await app.page.evaluate(PROBE);
    const made = await app.page.evaluate((n) => window.__notesProbe.seed({ count: n }), count);
    await app.command('lock_vault');
    cpSync(home, cached, { recursive: true });
    writeFileSync(join(cached, 'seeded'), JSON.stringify(made));
    await app.close();
    await app.host.stop();
  }
  const home = mkdtempSync(join(tmpdir(), 'grix-notes-bench-'));
  cpSync(cached, home, { recursive: true });
  return home;
}

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
};

async function measureUnlock(app: App, profileLabel: string | null = null): Promise<UnlockFigures> {
  const { page } = app;
  await page.reload();
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.evaluate(() => window.__notesProbe.armUnlock());
  const stopProfile = profileLabel === null ? null : await profileTasks(app);
  await page.getByRole('button', { name: 'Unlock Vault' }).click();
  // The profile ends at the first card: what comes after it is not in the stretch before it.
  if (stopProfile) {
    await page.waitForFunction(() => document.querySelector('.note-list .card') !== null, null, { polling: 'raf', timeout: 120_000 });
    await stopProfile(profileLabel!);
  }
  return page.evaluate(() => window.__notesProbe.unlockResult());
}

async function lockFromPage(app: App): Promise<void> {
  await app.page.getByRole('button', { name: 'Lock vault', exact: true }).click();
  await app.page.getByRole('button', { name: 'Unlock Vault' }).waitFor({ timeout: 120_000 });
}

function indexReady(runs: UnlockFigures[]): string {
  const times = runs.map((r) => r.indexReady).filter((t): t is number => t !== null);
  return times.length === 0 ? '' : ` index searchable at ${median(times)} ms;`;
}

function describeUnlock(label: string, runs: UnlockFigures[]): string {
  const first = median(runs.map((r) => r.firstCard));
  const unlock = median(runs.map((r) => r.unlockVault));
  const goal = unlock + UNLOCK_ANIMATION_MS;
  const command = (name: string) => {
    const times = runs.map((r) => r.commands.find((c) => c.name === name)?.ms).filter((t): t is number => t !== undefined);
    return times.length === 0 ? '' : ` ${name} ${median(times)} ms;`;
  };
  return (
    `${label}: first card ${first} ms median (${runs.map((r) => r.firstCard).join(', ')}) = ${(first / goal).toFixed(2)}x ` +
    `(unlock_vault ${unlock} ms + ${UNLOCK_ANIMATION_MS} ms);${indexReady(runs)}${command('list_notes')}${command('load_search_index')}${command('build_search_index')}${command('save_search_index')} ` +
    `longest stall before the first card: longtask ${median(runs.map((r) => r.before.longTask)).toFixed(0)} ms, gap ${median(runs.map((r) => r.before.gap)).toFixed(0)} ms; ` +
    `after it (index arriving): longtask ${median(runs.map((r) => r.after.longTask)).toFixed(0)} ms, gap ${median(runs.map((r) => r.after.gap)).toFixed(0)} ms`
  );
}

/** Starts a DevTools trace of the page; the function it gives stops it and prints the totals. */
async function startTrace(app: App): Promise<(actions: number) => Promise<void>> {
  const stop = await recordTrace(app, 'devtools.timeline,disabled-by-default-devtools.timeline.stack,blink,v8.execute', 200);
  return async (actions: number) => {
    const { events, profile } = await stop();
    const selfMs = new Map<string, number>();
    const sampleMs = (profile.endTime - profile.startTime) / 1000 / Math.max(1, profile.samples?.length ?? 1);
    for (const node of profile.nodes) {
      const f = node.callFrame;
      const where = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      selfMs.set(where, (selfMs.get(where) ?? 0) + (node.hitCount ?? 0) * sampleMs);
    }
    console.log('script, own time by function, ms per action:');
    for (const [where, ms] of [...selfMs].sort((a, b) => b[1] - a[1]).slice(0, 25)) console.log(`  ${where} ${(ms / actions).toFixed(2)}`);
    const main = events.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain');
    const totals = new Map<string, number>();
    // Style and layout that a script forced, by the script line that asked for it.
    const forced = new Map<string, number>();
    for (const e of events) {
      if (!main || e.pid !== main.pid || e.tid !== main.tid) continue;
      const frame = e.args?.beginData?.stackTrace?.[0];
      if (frame && (e.name === 'Layout' || e.name === 'UpdateLayoutTree')) {
        const where = `${e.name} ${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
        forced.set(where, (forced.get(where) ?? 0) + (e.dur ?? 0) / 1000);
      }
      if (e.ph !== 'X' || e.dur === undefined) continue;
      totals.set(e.name, (totals.get(e.name) ?? 0) + e.dur / 1000);
    }
    const top = [...totals].sort((a, b) => b[1] - a[1]).slice(0, 45);
    console.log(`trace of ${actions} actions, page thread, ms per action (events nest, so totals overlap):`);
    for (const [name, ms] of top) console.log(`  ${name.padEnd(32)} ${(ms / actions).toFixed(2)}`);
    console.log('forced by a script, ms per action:');
    for (const [where, ms] of [...forced].sort((a, b) => b[1] - a[1]).slice(0, 8)) console.log(`  ${where} ${(ms / actions).toFixed(2)}`);
  };
}

/**
 * The floor under every figure of the scenario: the same measure (key press to the end of the frame
 * after the page changed) on a bare page whose only work is a field echoing its text, in the same
 * browser. What the notes page takes beyond it is its own work and the engine's.
 */
async function frameFloor(app: App): Promise<string> {
  const bare = await app.context.newPage();
  try {
    await bare.setContent('<input id="field"><p id="echo"></p>');
    await bare.evaluate(() => {
      const field = document.getElementById('field') as HTMLInputElement;
      const echo = document.getElementById('echo')!;
      const times: number[] = [];
      let pressed = 0;
      addEventListener('keydown', (event) => (pressed = event.timeStamp), true);
      field.addEventListener('input', () => (echo.textContent = field.value));
      new MutationObserver(() => requestAnimationFrame(() => setTimeout(() => times.push(performance.now() - pressed), 0))).observe(echo, {
        childList: true,
        characterData: true,
        subtree: true,
      });
      (window as unknown as { floorTimes: number[] }).floorTimes = times;
    });
    await bare.focus('#field');
    for (let i = 0; i < 40; i++) {
      await bare.keyboard.press('abcdefghij'[i % 10]!);
      await bare.waitForTimeout(80);
    }
    const times = (await bare.evaluate(() => (window as unknown as { floorTimes: number[] }).floorTimes)).sort((a, b) => a - b);
    return `p50 ${times[Math.floor(0.5 * (times.length - 1))]!.toFixed(1)} ms, p95 ${times[Math.ceil(0.95 * times.length) - 1]!.toFixed(1)} ms, max ${times[times.length - 1]!.toFixed(1)} ms`;
  } finally {
    await bare.close();
  }
}

/** How much the page holds while the scenario runs: elements and DOM nodes, the cards drawn. */
async function pageSize(app: App): Promise<string> {
  const session = await app.context.newCDPSession(app.page);
  try {
    await session.send('Performance.enable');
    const { metrics } = await session.send('Performance.getMetrics');
    const metric = (name: string) => metrics.find((m) => m.name === name)?.value ?? 0;
    const { elements, cards } = await app.page.evaluate(() => ({
      elements: document.getElementsByTagName('*').length,
      cards: document.querySelectorAll('.note-list .card').length,
    }));
    return `${elements} elements, ${metric('Nodes')} DOM nodes in the renderer (detached included), ${metric('LayoutObjects')} layout objects, ${cards} cards drawn`;
  } finally {
    await session.detach();
  }
}

async function runScenario(app: App): Promise<ReturnType<Probe['results']>> {
  const { page } = app;
  const stopTrace = process.env.GRIX_BENCH_PROFILE ? await startTrace(app) : null;
  const search = page.getByLabel('Search notes and tags');
  await search.click();
  const actions = await page.evaluate(() => window.__notesProbe.scenario());
  for (const action of actions) {
    const label = action.kind === 'key' ? action.key! : `${action.selector} ${action.text ?? ''}`;
    if (action.kind === 'click') {
      if (!(await page.evaluate((a) => window.__notesProbe.mark(a), action))) throw new Error(`nothing to click for ${label}`);
    }
    await page.evaluate(([group, text, kind]) => window.__notesProbe.arm(group!, text!, kind!), [action.group, label, action.kind]);
    if (action.kind === 'click') {
      // Plain pointer events at the element's middle: a locator's click would also run Playwright's
      // own checks of the target inside the page, in the middle of what is measured.
      const box = await page.locator('[data-probe-target="1"]').boundingBox();
      if (!box) throw new Error(`nothing to click for ${label}`);
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    else {
      if (action.group !== 'typing' || action.key !== 'Backspace') await search.focus();
      await page.keyboard.press(action.key === 'SelectAll' ? 'ControlOrMeta+a' : action.key!);
    }
    const record = await page.evaluate(() => window.__notesProbe.settle());
    if (process.env.GRIX_BENCH_TRACE) console.log(JSON.stringify(record));
    // A person's pace: a key about every tenth of a second after the list answered.
    await page.waitForTimeout(80);
  }
  if (stopTrace) await stopTrace(actions.length);
  return page.evaluate(() => window.__notesProbe.results());
}

for (const count of COUNTS) {
  it(`notes page with ${count} notes: unlock and search`, async () => {
    const home = await seededHome(count);
    const app = await openApp({ host: await startHost(home) });
    await app.page.addInitScript({ content: PROBE });
    const built: UnlockFigures[] = [];
    const saved: UnlockFigures[] = [];
    for (let round = 0; round < ROUNDS; round++) {
      // No saved index: the page builds it after the unlock (and saves it).
      await app.command('unlock_vault', { password: PASSWORD });
      await app.command('save_search_index', { data: '' });
      await app.command('lock_vault');
      built.push(await measureUnlock(app));
      await lockFromPage(app);
    }
    for (let round = 0; round < ROUNDS; round++) {
      // GRIX_BENCH_PROFILE_UNLOCK=1: a script profile of the last unlock, up to the first card.
      const profile = process.env.GRIX_BENCH_PROFILE_UNLOCK && round === ROUNDS - 1 ? `unlock, ${count} notes, index saved` : null;
      saved.push(await measureUnlock(app, profile));
      if (round < ROUNDS - 1) await lockFromPage(app);
    }
    console.log(describeUnlock(`unlock, ${count} notes, index built`, built));
    console.log(describeUnlock(`unlock, ${count} notes, index saved`, saved));
    if (process.env.GRIX_BENCH_TRACE) console.log(JSON.stringify({ built, saved }));

    // GRIX_BENCH_UNLOCK_ONLY=1: the unlock figures alone, for a quick look.
    if (process.env.GRIX_BENCH_UNLOCK_ONLY) {
      await app.close();
      await app.host.stop();
      return;
    }
    console.log(`${count} notes, the page: ${await pageSize(app)}`);
    console.log(`${count} notes, floor: a bare page with one field in the same browser, keystroke to frame ${await frameFloor(app)}`);
    const { summary, steps } = await runScenario(app);
    for (const [group, s] of Object.entries(summary)) {
      console.log(
        `${count} notes, ${group} (${s.n} actions): input to frame p50 ${s.p50.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms, ` +
          `max ${s.max.toFixed(1)} ms (handling alone p95 ${s.handledP95.toFixed(1)} ms); longest longtask ${s.longTask.toFixed(0)} ms, longest gap ${s.gap.toFixed(0)} ms`,
      );
    }
    const all = steps.map((s) => s.latency);
    const sorted = [...all].sort((a, b) => a - b);
    console.log(
      `${count} notes, every action (${all.length}): p50 ${sorted[Math.floor(0.5 * (sorted.length - 1))]!.toFixed(1)} ms, ` +
        `p95 ${sorted[Math.ceil(0.95 * sorted.length) - 1]!.toFixed(1)} ms; actions with a stall of 50 ms or more: ` +
        `${steps.filter((s) => s.longTask >= 50 || s.gap >= 50).length}`,
    );
    // What each action left on the list (count and first titles): the same in every version.
    if (process.env.GRIX_BENCH_RESULTS) {
      writeFileSync(`${process.env.GRIX_BENCH_RESULTS}-${count}.json`, JSON.stringify(steps.map((s) => [s.label, s.count, s.cards]), null, 1));
      writeFileSync(`${process.env.GRIX_BENCH_RESULTS}-${count}-times.json`, JSON.stringify(steps.map((s) => [s.group, s.label, Math.round(s.latency), Math.round(s.handled ?? -1), Math.round(Math.max(s.longTask, s.gap))])));
    }
    await app.close();
    await app.host.stop();
  });
}
