import { describe, expect, test } from 'vitest';
import {
  NOTE_SORT_OPTIONS,
  nextSortDirection,
  noteGroups,
  sortDirectionLabel,
  sortOptionText,
  type ListedNote,
} from './noteSections';

const NOW_MS = Date.UTC(2024, 4, 20, 12, 0, 0);
const HOUR = 3600;
const ago = (seconds: number) => NOW_MS / 1000 - seconds;

function note(id: string, updatedAgo: number, options: Partial<ListedNote> & { createdAgo?: number } = {}): ListedNote {
  const { createdAgo = updatedAgo, ...rest } = options;
  return { id, title: id, created_at: ago(createdAgo), updated_at: ago(updatedAgo), pinned: false, tags: [], ...rest };
}

const sections = (list: ListedNote[], sortBy: string) =>
  noteGroups(list, sortBy, NOW_MS).map((s) => `${s.label}: ${s.notes.map((n) => n.id).join(',')}`);

describe('noteGroups', () => {
  test('pinned first, then by age of the last update, keeping the list order', () => {
    const list = [
      note('fresh', 60),
      note('pin', 30 * 24 * HOUR, { pinned: true }),
      note('old', 8 * 24 * HOUR),
      note('almost-a-day', 24 * HOUR - 1),
      note('a-day', 24 * HOUR),
      note('almost-a-week', 7 * 24 * HOUR - 1),
      note('a-week', 7 * 24 * HOUR),
      note('future', -HOUR),
    ];
    expect(sections(list, 'updated')).toEqual([
      'Pinned: pin',
      'Today: fresh,almost-a-day,future',
      'This Week: a-day,almost-a-week',
      'Earlier: old,a-week',
    ]);
  });

  test('sorting by creation places notes by their creation time', () => {
    const list = [note('made-yesterday', 60, { createdAgo: 30 * HOUR })];
    expect(sections(list, 'created')).toEqual(['This Week: made-yesterday']);
    expect(sections(list, 'updated')).toEqual(['Today: made-yesterday']);
    expect(sections(list, 'something else')).toEqual(['Today: made-yesterday']);
  });

  test('sorting by title gives at most "Pinned" and "All Notes"', () => {
    const list = [note('b', 60), note('a', 30 * 24 * HOUR, { pinned: true }), note('c', 9 * 24 * HOUR)];
    expect(sections(list, 'title')).toEqual(['Pinned: a', 'All Notes: b,c']);
    expect(sections([note('p', 1, { pinned: true })], 'title')).toEqual(['Pinned: p']);
  });

  test('no notes, no sections', () => {
    expect(noteGroups([], 'updated', NOW_MS)).toEqual([]);
  });
});

describe('sort controls', () => {
  test('full labels from 300 px, short ones below', () => {
    expect(NOTE_SORT_OPTIONS.map((o) => sortOptionText(o, 250))).toEqual(['Upd', 'New', 'A–Z']);
    expect(NOTE_SORT_OPTIONS.map((o) => sortOptionText(o, 300))).toEqual(['Updated', 'Created', 'A–Z']);
    expect(NOTE_SORT_OPTIONS.map((o) => o.key)).toEqual(['updated', 'created', 'title']);
  });

  test('the direction toggles, and anything unknown becomes descending', () => {
    expect(nextSortDirection('desc')).toBe('asc');
    expect(nextSortDirection('asc')).toBe('desc');
    expect(nextSortDirection('sideways')).toBe('desc');
    expect(sortDirectionLabel('desc')).toBe('Newest / Z–A first');
    expect(sortDirectionLabel('asc')).toBe('Oldest / A–Z first');
  });
});
