import { afterEach, describe, expect, it } from 'vitest';
import { get } from 'svelte/store';
import type { NoteSummary } from './records';
import { sortNotes, sortBySettings } from './noteOrder';
import { addNoteSummary, archiveFolderId, findArchiveFolderId, folders, notes } from './notes';
import { appSettings } from './stores';
import { DEFAULT_SETTINGS } from './settings';

function note(id: string, fields: Partial<NoteSummary> = {}): NoteSummary {
  return { id, title: id, folder_id: null, created_at: 0, updated_at: 0, tags: [], pinned: false, ...fields };
}
const ids = (list: NoteSummary[]) => list.map((n) => n.id);

afterEach(() => {
  notes.set([]);
  folders.set([]);
  appSettings.set({ ...DEFAULT_SETTINGS });
});

describe('sortNotes', () => {
  const list = [
    note('a', { created_at: 3, updated_at: 10, title: 'banana' }),
    note('b', { created_at: 1, updated_at: 30, title: 'Äpfel', pinned: true }),
    note('c', { created_at: 2, updated_at: 20, title: 'cherry' }),
    note('d', { created_at: 4, updated_at: 5, title: 'apfel' }),
  ];

  it.each([
    ['updated', 'desc', ['b', 'c', 'a', 'd']],
    ['updated', 'asc', ['b', 'd', 'a', 'c']],
    ['created', 'desc', ['b', 'd', 'a', 'c']],
    ['created', 'asc', ['b', 'c', 'a', 'd']],
    ['title', 'asc', ['b', 'd', 'a', 'c']],
    ['anything else', 'sideways', ['b', 'c', 'a', 'd']],
  ])('by %s %s, pinned first', (key, dir, expected) => {
    expect(ids(sortNotes(list, key, dir))).toEqual(expected);
  });

  it('keeps titles equal up to case and accents in their previous order', () => {
    const same = [note('x', { title: 'Résumé' }), note('y', { title: 'resume' }), note('z', { title: 'RESUME' })];
    expect(ids(sortNotes(same, 'title', 'asc'))).toEqual(['x', 'y', 'z']);
    expect(ids(sortNotes(same, 'title', 'desc'))).toEqual(['x', 'y', 'z']);
  });

  it('follows the settings unless told otherwise', () => {
    appSettings.set({ ...DEFAULT_SETTINGS, note_sort_by: 'created', note_sort_dir: 'asc' });
    expect(ids(sortBySettings(list))).toEqual(['b', 'c', 'a', 'd']);
    expect(ids(sortBySettings(list, 'updated', 'desc'))).toEqual(['b', 'c', 'a', 'd']);
  });
});

describe('addNoteSummary', () => {
  it('places an older note last among the unpinned notes, not first', () => {
    notes.set([note('p', { pinned: true, updated_at: 1 }), note('n', { updated_at: 50 })]);
    addNoteSummary(note('old', { updated_at: 10 }));
    expect(ids(get(notes))).toEqual(['p', 'n', 'old']);
  });
});

describe('archiveFolderId', () => {
  it('is the first folder named exactly "Archive", at any depth', () => {
    const f = (id: string, name: string, parent_id: string | null = null) => ({ id, name, parent_id, sort_order: 0 });
    expect(findArchiveFolderId([f('1', 'archive'), f('2', 'Work')])).toBeNull();
    folders.set([f('1', 'Work'), f('2', 'Archive', '1'), f('3', 'Archive')]);
    expect(get(archiveFolderId)).toBe('2');
    folders.update((list) => list.filter((x) => x.id !== '2'));
    expect(get(archiveFolderId)).toBe('3');
  });
});
