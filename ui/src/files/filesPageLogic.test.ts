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
  type ImportStatus,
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
  // The names the backend gives the stored files (its own table of paths holds the same cases).
  it.each([
    ['/home/me/a.txt', 'a.txt'],
    ['/home/me/docs\\report.txt', 'docs\\report.txt'],
    ['C:\\Users\\me\\b.png', 'C:\\Users\\me\\b.png'],
    ['/home/me/scan.pdf/', 'scan.pdf'],
    ['/home/me/notes.txt/.', 'notes.txt'],
    ['/home/me/..', 'unnamed'],
    ['/', 'unnamed'],
    ['.', 'unnamed'],
    ['', 'unnamed'],
    ['/home/me/\uD800.png', 'unnamed'],
    ['/home/me/\uD83D\uDE00.png', '\uD83D\uDE00.png'],
    ['plain', 'plain'],
  ])('the name of %j is %j', (path, name) => {
    expect(nameFromPath(path)).toBe(name);
  });

  const uploading = (...paths: string[]): ImportEntry[] => paths.map((path) => ({ path, name: nameFromPath(path), status: 'uploading' }));

  // Each run: the paths sent, the names of the records the backend answered with (it skips what it
  // cannot read and keeps the order), and what each entry shows then.
  it.each<[string, string[], string[], ImportStatus[]]>([
    ['a backslash in a name', ['/in/docs\\report.txt', '/in/notes.txt'], ['docs\\report.txt', 'notes.txt'], ['done', 'done']],
    ['a skipped file in the middle', ['/a', '/b', '/c'], ['a', 'c'], ['done', 'error', 'done']],
    ['two files of the same name', ['/a/x.txt', '/b/x.txt'], ['x.txt', 'x.txt'], ['done', 'done']],
    ['one of two same-named files skipped', ['/a/x.txt', '/b/x.txt', '/c/y.txt'], ['x.txt', 'y.txt'], ['done', 'error', 'done']],
    ['a skipped file named as a later one', ['/a/x', '/b/y', '/c/x'], ['y', 'x'], ['error', 'done', 'done']],
    ['a folder with a trailing slash', ['/in/scan.pdf/', '/in/notes.txt'], ['notes.txt'], ['error', 'done']],
    ['a path ending in "."', ['/in/notes.txt/.', '/in/b'], ['b'], ['error', 'done']],
    ['a path ending in ".."', ['/in/..', '/in/b'], ['b'], ['error', 'done']],
    ['a name that is not valid text', ['/in/\uD800.png', '/in/b.png'], ['unnamed', 'b.png'], ['done', 'done']],
    ['a record no entry names', ['/in/a', '/in/b', '/in/c'], ['elsewhere', 'b', 'c'], ['error', 'done', 'done']],
  ])('%s', (_case, paths, stored, statuses) => {
    const settled = settleImport(uploading(...paths), stored.map((name) => ({ name })));
    expect(settled.entries.map((e) => e.status)).toEqual(statuses);
    const done = statuses.filter((status) => status === 'done').length;
    expect([settled.imported, settled.failed]).toEqual([done, statuses.length - done]);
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
