// Keystroke to updated `visibleNotes` over 10,000 notes with 2 KB of body text each: the user types a
// word letter by letter, then deletes it again; each step sets `searchQuery` and reads the store.
import { it } from 'vitest';
import { get } from 'svelte/store';
import { visibleNotes } from '../src/state/searchIndex';
import { notes, searchIndex, searchQuery } from '../src/state/stores';
import type { NoteSummary, SearchEntry } from '../src/state/records';

const WORDS = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa'.split(' ');

it('search keystrokes over 10,000 index entries of 2 KB', () => {
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const list: NoteSummary[] = [];
  const index = new Map<string, SearchEntry>();
  for (let i = 0; i < 10_000; i++) {
    const id = `note-${i}`;
    let body = '';
    while (body.length < 2048) body += WORDS[Math.floor(random() * WORDS.length)] + ' ';
    list.push({ id, title: `Note ${i} ${WORDS[i % WORDS.length]}`, folder_id: null, created_at: i, updated_at: i, tags: [], pinned: false });
    index.set(id, { id, title: list[i]!.title, body_text: body.slice(0, 2048), tags: [] });
  }
  notes.set(list);
  searchIndex.set(index);
  const stop = visibleNotes.subscribe(() => {});
  const query = 'november oscar zulu';
  const steps: string[] = [];
  for (let n = 1; n <= query.length; n++) steps.push(query.slice(0, n));
  for (let n = query.length - 1; n >= 0; n--) steps.push(query.slice(0, n));
  const times: number[] = [];
  for (let round = 0; round < 5; round++) {
    for (const text of steps) {
      const start = performance.now();
      searchQuery.set(text);
      get(visibleNotes);
      times.push(performance.now() - start);
    }
  }
  stop();
  times.sort((a, b) => a - b);
  const at = (p: number) => times[Math.min(times.length - 1, Math.floor(p * times.length))]!.toFixed(2);
  console.log(`search keystroke -> visibleNotes (10,000 x 2 KB, ${times.length} keystrokes): p50 ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${at(1)} ms`);
});
