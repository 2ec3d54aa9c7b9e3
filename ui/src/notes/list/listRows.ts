// The note list as rows of fixed height (section heads and cards), so that only the rows in view
// need to exist: a list of thousands of notes draws as fast as a list of twenty. The layout is worked
// out per section; a row is made only when it is drawn, so a change of the list (a keystroke in the
// search) costs as much for ten thousand notes as for ten.
import type { NoteSection, ListedNote } from './noteSections';

export const SECTION_HEAD_PX = 34;
export const CARD_PX = 110;
export const DENSE_CARD_PX = 64;

export type ListRow<T extends ListedNote> =
  | { kind: 'head'; key: string; section: NoteSection<T>; top: number; height: number }
  | { kind: 'card'; key: string; note: T; top: number; height: number };

interface PlacedSection<T extends ListedNote> {
  section: NoteSection<T>;
  /** The head's top; its cards follow it. */
  top: number;
  /** The index of the head among all rows. */
  first: number;
}

export interface ListLayout<T extends ListedNote> {
  sections: PlacedSection<T>[];
  cardHeight: number;
  rowCount: number;
  height: number;
}

export function listLayout<T extends ListedNote>(sections: readonly NoteSection<T>[], dense: boolean): ListLayout<T> {
  const cardHeight = dense ? DENSE_CARD_PX : CARD_PX;
  const placed: PlacedSection<T>[] = [];
  let top = 0;
  let first = 0;
  for (const section of sections) {
    placed.push({ section, top, first });
    top += SECTION_HEAD_PX + section.notes.length * cardHeight;
    first += 1 + section.notes.length;
  }
  return { sections: placed, cardHeight, rowCount: first, height: top };
}

/** Row `index` (0 .. rowCount - 1) of the list. */
export function rowAt<T extends ListedNote>(layout: ListLayout<T>, index: number): ListRow<T> {
  let low = 0;
  let high = layout.sections.length - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (layout.sections[middle]!.first <= index) low = middle;
    else high = middle - 1;
  }
  const placed = layout.sections[low]!;
  const within = index - placed.first;
  if (within === 0) return { kind: 'head', key: `head:${placed.section.key}`, section: placed.section, top: placed.top, height: SECTION_HEAD_PX };
  const note = placed.section.notes[within - 1]!;
  return { kind: 'card', key: note.id, note, top: placed.top + SECTION_HEAD_PX + (within - 1) * layout.cardHeight, height: layout.cardHeight };
}

/** The index of the first row whose bottom lies below `y`. */
function firstRowEndingAfter(layout: ListLayout<ListedNote>, y: number): number {
  for (const placed of layout.sections) {
    const end = placed.top + SECTION_HEAD_PX + placed.section.notes.length * layout.cardHeight;
    if (end <= y) continue;
    if (placed.top + SECTION_HEAD_PX > y) return placed.first;
    return placed.first + 1 + Math.floor((y - placed.top - SECTION_HEAD_PX) / layout.cardHeight);
  }
  return layout.rowCount;
}

/**
 * The rows that meet the window from `scrollTop` over `viewport` pixels, with `overscan` pixels more
 * on each side. A list of at most `alwaysAll` rows is drawn whole.
 */
export function rowsInView<T extends ListedNote>(
  layout: ListLayout<T>,
  scrollTop: number,
  viewport: number,
  overscan: number,
  alwaysAll: number,
): ListRow<T>[] {
  const rows: ListRow<T>[] = [];
  if (layout.rowCount <= alwaysAll) {
    for (let i = 0; i < layout.rowCount; i++) rows.push(rowAt(layout, i));
    return rows;
  }
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + viewport + overscan;
  for (let i = firstRowEndingAfter(layout as ListLayout<ListedNote>, from); i < layout.rowCount; i++) {
    const row = rowAt(layout, i);
    if (row.top >= to) break;
    rows.push(row);
  }
  return rows;
}

/** The card row of note `id`, or null when the list does not hold it. */
export function cardRowOf<T extends ListedNote>(layout: ListLayout<T>, id: string): ListRow<T> | null {
  for (const placed of layout.sections) {
    const at = placed.section.notes.findIndex((note) => note.id === id);
    if (at !== -1) return rowAt(layout, placed.first + 1 + at);
  }
  return null;
}
