// Keystroke to updated `visibleNotes` over 5,000 and 10,000 notes with 2 KB of body text each: the user types a
// word letter by letter, then deletes it again; each step sets `searchQuery` and reads the store.
import { it } from 'vitest';
import { get } from 'svelte/store';
import { notes, searchIndex, searchQuery, visibleNotes, warmSearchEntries } from '../src/state/notes';
import type { NoteSummary, SearchEntry } from '../src/state/records';

const WORDS = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa'.split(' ');

for (const count of [5_000, 10_000]) it(`search keystrokes over ${count} index entries of 2 KB`, () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const list: NoteSummary[] = [];
  const index = new Map<string, SearchEntry>();
  for (let i = 0; i < count; i++) {
    const id = `note-${i}`;
    let body = '';
    while (body.length < 2048) body += WORDS[Math.floor(random() * WORDS.length)] + ' ';
    list.push({ id, title: `Note ${i} ${WORDS[i % WORDS.length]}`, folder_id: null, created_at: i, updated_at: i, tags: [], pinned: false });
    index.set(id, { id, title: list[i]!.title, body_text: body.slice(0, 2048), tags: [] });
  }
  notes.set(list);
  searchIndex.set(index);
  const stop = visibleNotes.subscribe(() => {});
  // Every round types another query, so no round finds the answers of the one before.
  warmSearchEntries(index.values());
  const queries = ['november oscar zulu', 'hotel india kilo', 'papa mike', 'delta echo golf', 'charlie bravo x'];
  const times: number[] = [];
  // CPU time beside wall time: on a busy machine the wall clock also counts time spent waiting.
  const cpuTimes: number[] = [];
  for (const query of queries) {
    const steps: string[] = [];
    for (let n = 1; n <= query.length; n++) steps.push(query.slice(0, n));
    for (let n = query.length - 1; n >= 0; n--) steps.push(query.slice(0, n));
    for (const text of steps) {
      const start = performance.now();
      const cpuStart = process.cpuUsage();
      searchQuery.set(text);
      get(visibleNotes);
      const cpu = process.cpuUsage(cpuStart);
      times.push(performance.now() - start);
      cpuTimes.push((cpu.user + cpu.system) / 1000);
      if (process.env.GRIX_BENCH_TRACE) console.log(JSON.stringify(text), ((cpu.user + cpu.system) / 1000).toFixed(2));

    }
  }
  stop();
  const percentile = (list: number[], p: number) => {
    const sorted = [...list].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))]!.toFixed(2);
  };
  console.log(
    `search keystroke -> visibleNotes (${count} x 2 KB, ${times.length} keystrokes): ` +
      `wall p50 ${percentile(times, 0.5)} ms, p95 ${percentile(times, 0.95)} ms, max ${percentile(times, 1)} ms; ` +
      `cpu p50 ${percentile(cpuTimes, 0.5)} ms, p95 ${percentile(cpuTimes, 0.95)} ms, max ${percentile(cpuTimes, 1)} ms`,
  );
});
