// The note list as rows of fixed height (section heads and cards), so that only the rows in view
// need to exist: a list of thousands of notes draws as fast as a list of twenty.
import type { NoteSection, ListedNote } from './noteSections';

export const SECTION_HEAD_PX = 34;
export const CARD_PX = 110;
export const DENSE_CARD_PX = 64;

export type ListRow<T extends ListedNote> =
  | { kind: 'head'; key: string; section: NoteSection<T>; top: number; height: number }
  | { kind: 'card'; key: string; note: T; top: number; height: number };

export function listRows<T extends ListedNote>(sections: readonly NoteSection<T>[], dense: boolean): ListRow<T>[] {
  const cardHeight = dense ? DENSE_CARD_PX : CARD_PX;
  const rows: ListRow<T>[] = [];
  let top = 0;
  for (const section of sections) {
    rows.push({ kind: 'head', key: `head:${section.key}`, section, top, height: SECTION_HEAD_PX });
    top += SECTION_HEAD_PX;
    for (const note of section.notes) {
      rows.push({ kind: 'card', key: note.id, note, top, height: cardHeight });
      top += cardHeight;
    }
  }
  return rows;
}

export function totalHeight(rows: readonly ListRow<ListedNote>[]): number {
  const last = rows[rows.length - 1];
  return last ? last.top + last.height : 0;
}

/** The first row whose bottom lies below `y` (binary search over the ordered tops). */
function firstRowEndingAfter(rows: readonly ListRow<ListedNote>[], y: number): number {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const row = rows[middle]!;
    if (row.top + row.height <= y) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * The rows that meet the window from `scrollTop` over `viewport` pixels, with `overscan` pixels more
 * on each side. A list of at most `alwaysAll` rows is drawn whole.
 */
export function rowsInView<T extends ListedNote>(
  rows: readonly ListRow<T>[],
  scrollTop: number,
  viewport: number,
  overscan: number,
  alwaysAll: number,
): { start: number; end: number } {
  if (rows.length <= alwaysAll) return { start: 0, end: rows.length };
  const from = Math.max(0, scrollTop - overscan);
  const to = scrollTop + viewport + overscan;
  const start = firstRowEndingAfter(rows, from);
  let end = start;
  while (end < rows.length && rows[end]!.top < to) end += 1;
  return { start, end };
}
