import { describe, expect, test } from 'vitest';
import type { NoteSummary } from '../../state/records';
import { folderRowCount, isProtectedFolder, libraryNoteCount, notesPerFolder } from './folderTree';

const note = (id: string, folder_id: string | null): NoteSummary => ({
  id, title: id, folder_id, created_at: 0, updated_at: 0, tags: [], pinned: false,
});

describe('counts', () => {
  const notes = [note('1', 'work'), note('2', 'work'), note('3', 'arch'), note('4', null), note('5', 'sub')];
  test.each([
    [null, 5],
    ['arch', 4],
  ])('the library with archive %s counts %i', (archive, count) => {
    expect(libraryNoteCount(notes, archive)).toBe(count);
  });
  test('a folder counts its own notes only, hides zero and never shows on "Archive"', () => {
    const counts = notesPerFolder(notes);
    expect(folderRowCount({ id: 'work', name: 'Work' }, counts)).toBe(2);
    expect(folderRowCount({ id: 'empty', name: 'Empty' }, counts)).toBeNull();
    expect(folderRowCount({ id: 'arch', name: 'Archive' }, counts)).toBeNull();
  });
  test('protection goes by exact name', () => {
    expect(['Personal', 'Work', 'Archive', 'work', 'Work ', 'Projects'].map(isProtectedFolder)).toEqual([true, true, true, false, false, false]);
  });
});
