import { describe, expect, it } from 'vitest';
import type { Attachment } from '../state/records';
import {
  allShownSelected,
  deleteDialogTexts,
  fileBadge,
  importButtonText,
  importStatusLine,
  kindTabCounts,
  nameFromPath,
  parseTagText,
  settleImport,
  toggleSelected,
  visibleTags,
  type ImportEntry,
} from './filesPageLogic';

const file = (id: string, mime_type: string): Attachment => ({
  id,
  name: id,
  mime_type,
  size_plaintext: 1,
  created_at: 1,
  folder_id: null,
  tags: [],
});

describe('fileBadge', () => {
  it.each([
    ['.env', 'application/octet-stream', 'FILE'],
    ['archive.tar.gz', 'application/gzip', 'GZ'],
    ['photo.jpeg', 'image/jpeg', 'JPEG'],
    ['clip.webm2', 'video/webm', 'WEBM'],
    ['ends.', 'image/png', 'IMG'],
    ['noext', 'video/mp4', 'VID'],
    ['noext', 'audio/ogg', 'AUD'],
    ['noext', 'application/pdf', 'DOC'],
    ['.hidden', 'IMAGE/PNG', 'IMG'],
  ])('%s (%s) reads %s', (name, mime, badge) => {
    expect(fileBadge(name, mime)).toBe(badge);
  });
});

describe('kindTabCounts', () => {
  it('counts every file by kind, upper-case types included', () => {
    const list = [file('a', 'IMAGE/PNG'), file('b', 'image/jpeg'), file('c', 'video/mp4'), file('d', 'application/pdf'), file('e', ''), file('f', 'text/csv')];
    expect(kindTabCounts(list)).toEqual({ all: 6, image: 2, video: 1, audio: 0, document: 1, other: 2 });
  });
});

describe('parseTagText', () => {
  it.each([
    [' a, , b ,a', ['a', 'b', 'a']],
    ['', []],
    [' , ,', []],
    ['Work,work', ['Work', 'work']],
    ['<b>x</b>', ['<b>x</b>']],
  ])('%j gives %j', (text, tags) => {
    expect(parseTagText(text)).toEqual(tags);
  });
});

describe('visibleTags', () => {
  it.each([
    [[], [], 0],
    [['a', 'b', 'c'], ['a', 'b', 'c'], 0],
    [['a', 'b', 'c', 'd', 'e'], ['a', 'b', 'c'], 2],
  ])('%j shows %j and %i more', (tags, shown, more) => {
    expect(visibleTags(tags)).toEqual({ shown, more });
  });
});

describe('selection', () => {
  it('toggles one id and tells when every shown file is selected', () => {
    const shown = [file('a', ''), file('b', '')];
    let selection = toggleSelected(new Set(), 'a');
    expect(allShownSelected(selection, shown)).toBe(false);
    selection = toggleSelected(selection, 'b');
    expect(allShownSelected(selection, shown)).toBe(true);
    expect(allShownSelected(toggleSelected(selection, 'a'), shown)).toBe(false);
    expect(allShownSelected(selection, [])).toBe(false);
  });
});

describe('import dialog', () => {
  it.each([
    ['/home/me/a.txt', 'a.txt'],
    ['C:\\Users\\me\\b.png', 'b.png'],
    ['/home/me/dir/', 'unnamed'],
    ['plain', 'plain'],
  ])('the name of %s is %s', (path, name) => {
    expect(nameFromPath(path)).toBe(name);
  });

  const uploading = (...paths: string[]): ImportEntry[] => paths.map((path) => ({ path, name: nameFromPath(path), status: 'uploading' }));

  it('matches two files of the same name to two records, in order', () => {
    const settled = settleImport(uploading('/a/x.txt', '/b/x.txt'), [{ name: 'x.txt' }, { name: 'x.txt' }]);
    expect(settled.entries.map((e) => e.status)).toEqual(['done', 'done']);
    expect([settled.imported, settled.failed]).toEqual([2, 0]);
  });

  it('does not count one record twice when one of two same-named files failed', () => {
    const settled = settleImport(uploading('/a/x.txt', '/b/x.txt', '/c/y.txt'), [{ name: 'x.txt' }, { name: 'y.txt' }]);
    expect([settled.imported, settled.failed]).toEqual([2, 1]);
    expect(settled.entries.map((e) => e.status)).toEqual(['done', 'error', 'done']);
  });

  it('marks a skipped file in the middle as failed and the rest as done', () => {
    const settled = settleImport(uploading('/a', '/b', '/c'), [{ name: 'a' }, { name: 'c' }]);
    expect(settled.entries.map((e) => e.status)).toEqual(['done', 'error', 'done']);
  });

  it('marks every entry of a failed call as failed and leaves earlier runs alone', () => {
    const earlier: ImportEntry = { path: '/old', name: 'old', status: 'done' };
    const settled = settleImport([earlier, ...uploading('/a', '/b')], []);
    expect(settled.entries.map((e) => e.status)).toEqual(['done', 'error', 'error']);
    expect([settled.imported, settled.failed]).toEqual([0, 2]);
  });

  const entry = (status: ImportEntry['status']): ImportEntry => ({ path: '/p', name: 'p', status });
  it.each([
    [[entry('pending'), entry('pending'), entry('pending')], false, { imported: 0, failed: 0 }, ['3 files ready'], 'Import (3)'],
    [[entry('pending')], false, { imported: 0, failed: 0 }, ['1 file ready'], 'Import (1)'],
    [[entry('uploading')], true, { imported: 0, failed: 0 }, ['Importing 1 file...'], 'Importing...'],
    [[entry('uploading'), entry('uploading')], true, { imported: 0, failed: 0 }, ['Importing 2 files...'], 'Importing...'],
    [[entry('done'), entry('error'), entry('error')], false, { imported: 1, failed: 2 }, ['1 imported', '2 failed'], 'Import'],
    [[entry('done')], false, { imported: 1, failed: 0 }, ['1 imported'], 'Import'],
  ] as const)('status line and button for %j', (entries, busy, counts, line, button) => {
    expect(importStatusLine(entries, counts).map((part) => part.text)).toEqual(line);
    expect(importButtonText(entries, busy)).toBe(button);
  });
});

describe('deleteDialogTexts', () => {
  it.each([
    ['a.txt', 1, 'file', 'Delete file', 'This will permanently delete "a.txt". This action cannot be undone.', 'Delete'],
    ['', 3, 'file', 'Delete 3 files', 'This will permanently delete 3 files. This action cannot be undone.', 'Delete 3 files'],
    ['Scans', 1, 'folder', 'Delete folder', 'This will permanently delete "Scans". This action cannot be undone.', 'Delete'],
  ])('%s x%i %s', (name, count, type, title, message, button) => {
    expect(deleteDialogTexts(name, count, type)).toEqual({ title, message, button });
  });
});
