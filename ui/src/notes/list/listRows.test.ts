import { describe, expect, test } from 'vitest';
import { CARD_PX, DENSE_CARD_PX, listRows, rowsInView, SECTION_HEAD_PX, totalHeight } from './listRows';
import { noteGroups, type ListedNote } from './noteSections';

const NOW = Date.UTC(2024, 4, 20, 12);
const note = (i: number, pinned = false): ListedNote => ({
  id: `n${i}`, title: `Note ${i}`, created_at: NOW / 1000 - i * 3600, updated_at: NOW / 1000 - i * 3600, pinned, tags: [],
});

describe('list rows', () => {
  const notes = [note(0, true), ...Array.from({ length: 5000 }, (_, i) => note(i + 1))];
  const rows = listRows(noteGroups(notes, 'updated', NOW), false);

  test('section heads and cards stacked without gaps', () => {
    expect(rows.slice(0, 3).map((r) => [r.kind, r.top])).toEqual([
      ['head', 0],
      ['card', SECTION_HEAD_PX],
      ['head', SECTION_HEAD_PX + CARD_PX],
    ]);
    // Pinned, Today, This Week, Earlier.
    expect(totalHeight(rows)).toBe(4 * SECTION_HEAD_PX + 5001 * CARD_PX);
    expect(totalHeight(listRows(noteGroups(notes, 'title', NOW), true))).toBe(2 * SECTION_HEAD_PX + 5001 * DENSE_CARD_PX);
  });

  test('only the rows near the window are drawn', () => {
    const scrollTop = 250_000;
    const { start, end } = rowsInView(rows, scrollTop, 800, 600, 150);
    const shown = rows.slice(start, end);
    expect(shown.length).toBeLessThan(25);
    expect(shown[0]!.top).toBeLessThanOrEqual(scrollTop - 600);
    expect(shown[0]!.top + shown[0]!.height).toBeGreaterThan(scrollTop - 600);
    expect(shown.at(-1)!.top).toBeLessThan(scrollTop + 800 + 600);
    expect(rows[end]!.top).toBeGreaterThanOrEqual(scrollTop + 800 + 600);
  });

  test('a short list is drawn whole, and the top of a long one from its first row', () => {
    const few = listRows(noteGroups(notes.slice(0, 40), 'updated', NOW), false);
    expect(rowsInView(few, 5000, 800, 600, 150)).toEqual({ start: 0, end: few.length });
    expect(rowsInView(rows, 0, 800, 600, 150).start).toBe(0);
  });
});
