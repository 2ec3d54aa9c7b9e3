import { describe, expect, test } from 'vitest';
import { CARD_PX, cardRowOf, DENSE_CARD_PX, listLayout, rowAt, rowsInView, SECTION_HEAD_PX, type ListRow } from './listRows';
import { noteGroups, type ListedNote, type NoteSection } from './noteSections';

const NOW = Date.UTC(2024, 4, 20, 12);
const note = (i: number, pinned = false): ListedNote => ({
  id: `n${i}`, title: `Note ${i}`, created_at: NOW / 1000 - i * 3600, updated_at: NOW / 1000 - i * 3600, pinned, tags: [],
});

/** Every row of the list, one after another: what the layout must give without making them all. */
function allRows(sections: NoteSection[], cardHeight: number): ListRow<ListedNote>[] {
  const rows: ListRow<ListedNote>[] = [];
  let top = 0;
  for (const section of sections) {
    rows.push({ kind: 'head', key: `head:${section.key}`, section, top, height: SECTION_HEAD_PX });
    top += SECTION_HEAD_PX;
    for (const n of section.notes) {
      rows.push({ kind: 'card', key: n.id, note: n, top, height: cardHeight });
      top += cardHeight;
    }
  }
  return rows;
}

describe('list rows', () => {
  const notes = [note(0, true), ...Array.from({ length: 5000 }, (_, i) => note(i + 1))];
  const sections = noteGroups(notes, 'updated', NOW);
  const layout = listLayout(sections, false);
  const rows = allRows(sections, CARD_PX);

  test('section heads and cards stacked without gaps', () => {
    expect([0, 1, 2].map((i) => [rowAt(layout, i).kind, rowAt(layout, i).top])).toEqual([
      ['head', 0],
      ['card', SECTION_HEAD_PX],
      ['head', SECTION_HEAD_PX + CARD_PX],
    ]);
    // Pinned, Today, This Week, Earlier.
    expect(layout.height).toBe(4 * SECTION_HEAD_PX + 5001 * CARD_PX);
    expect(listLayout(noteGroups(notes, 'title', NOW), true).height).toBe(2 * SECTION_HEAD_PX + 5001 * DENSE_CARD_PX);
    expect(layout.rowCount).toBe(rows.length);
    for (let i = 0; i < rows.length; i += 97) expect(rowAt(layout, i)).toEqual(rows[i]);
    expect(rowAt(layout, rows.length - 1)).toEqual(rows.at(-1));
  });

  test('only the rows near the window are drawn', () => {
    for (const scrollTop of [250_000, 0, 3 * CARD_PX + 17, layout.height - 500]) {
      const shown = rowsInView(layout, scrollTop, 800, 600, 150);
      const expected = rows.filter((r) => r.top + r.height > scrollTop - 600 && r.top < scrollTop + 800 + 600);
      expect(shown).toEqual(expected);
      expect(shown.length).toBeLessThan(25);
    }
  });

  test('a short list is drawn whole', () => {
    const fewSections = noteGroups(notes.slice(0, 40), 'updated', NOW);
    expect(rowsInView(listLayout(fewSections, false), 5000, 800, 600, 150)).toEqual(allRows(fewSections, CARD_PX));
  });

  test('the card of a note, found by its id', () => {
    expect(cardRowOf(layout, 'n4321')).toEqual(rows.find((r) => r.key === 'n4321'));
    expect(cardRowOf(layout, 'n0')).toEqual(rows[1]);
    expect(cardRowOf(layout, 'missing')).toBeNull();
    expect(cardRowOf(listLayout([], false), 'n1')).toBeNull();
  });
});
