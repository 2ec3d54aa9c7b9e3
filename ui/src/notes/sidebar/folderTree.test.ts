import { describe, expect, test } from 'vitest';
import type { Folder, NoteSummary } from '../../state/records';
import { buildFolderTree, folderRowCount, isProtectedFolder, libraryNoteCount, notesPerFolder, type FolderNode } from './folderTree';

const f = (id: string, parent_id: string | null, sort_order: number, name = id): Folder => ({ id, parent_id, name, sort_order });
const shape = (nodes: FolderNode[]): string => nodes.map((n) => (n.children.length ? `${n.id}(${shape(n.children)})` : n.id)).join(' ');
const note = (id: string, folder_id: string | null): NoteSummary => ({
  id, title: id, folder_id, created_at: 0, updated_at: 0, tags: [], pinned: false,
});

describe('buildFolderTree', () => {
  test('children by sort order, equal orders in list order', () => {
    const list = [f('b', null, 2), f('a', null, 1), f('b2', 'b', 5), f('b1', 'b', 5), f('b0', 'b', 0), f('deep', 'b1', 0)];
    expect(shape(buildFolderTree(list))).toBe('a b(b0 b2 b1(deep))');
  });
  test('a folder whose parent is missing is left out with everything below it', () => {
    expect(shape(buildFolderTree([f('a', null, 0), f('lost', 'gone', 0), f('under', 'lost', 0)]))).toBe('a');
  });
  test('folders that name each other as parents do not hang the page', () => {
    expect(shape(buildFolderTree([f('x', 'y', 0), f('y', 'x', 0), f('top', null, 0)]))).toBe('top');
  });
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
