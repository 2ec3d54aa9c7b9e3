import { get, type Readable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Attachment, Folder } from './records';

const invokeCommand = vi.fn();
// The typed wrapper passes its options even when a caller gives none; the mock sees only what was given.
vi.mock('./bridge', () => ({
  sendCommand: (name: string, args: unknown, options?: unknown) =>
    options === undefined ? invokeCommand(name, args) : invokeCommand(name, args, options),
}));

const files = await import('./files');
const { clearVaultState } = await import('./session');
const { createObjectUrl, liveObjectUrlCount } = await import('./objectUrls');
const {
  activeFileFilter,
  activeFileFolderId,
  activeFileTagFilter,
  allAttachments,
  allFileTags,
  fileFolderTree,
  fileFolders,
  fileSearchQuery,
  fileSortBy,
  filterFiles,
  filteredFiles,
} = files;

let seq = 0;
function file(name: string, fields: Partial<Attachment> = {}): Attachment {
  seq += 1;
  return {
    id: `id-${name}-${seq}`,
    name,
    mime_type: 'application/octet-stream',
    size_plaintext: 100,
    created_at: 1000,
    folder_id: null,
    tags: [],
    ...fields,
  };
}

function folder(id: string, parent_id: string | null, sort_order: number, name = id): Folder {
  return { id, parent_id, name, sort_order };
}

const names = (list: Attachment[]) => list.map((f) => f.name);
const none = { query: '', kind: 'all', sortBy: 'date', folderId: null, tag: null };

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  invokeCommand.mockReset();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  errors.mockRestore();
  files.resetFileLibrary();
  activeFileFilter.set('all');
  fileSortBy.set('date');
  activeFileFolderId.set(null);
});

describe('filterFiles', () => {
  const library = [
    file('my archive.zip', { mime_type: 'application/zip', created_at: 50, size_plaintext: 10, tags: ['Work'] }),
    file('archive.tar', { created_at: 40, size_plaintext: 300, folder_id: 'f1' }),
    file('Photo.PNG', { mime_type: 'IMAGE/PNG', created_at: 30, size_plaintext: 5000, folder_id: 'f1', tags: ['work'] }),
    file('clip.mp4', { mime_type: 'video/mp4', created_at: 50, size_plaintext: 300, folder_id: 'f2' }),
    file('notes.md', { mime_type: 'text/markdown', created_at: 10, size_plaintext: 1, tags: ['Work', 'x'] }),
    file('éclair.txt', { mime_type: 'text/plain', created_at: 20, size_plaintext: 2 }),
  ];

  it.each([
    ['no filter keeps the backend order under "date" ties', none, ['my archive.zip', 'clip.mp4', 'archive.tar', 'Photo.PNG', 'éclair.txt', 'notes.md']],
    ['search is case-insensitive', { ...none, query: 'PHOTO' }, ['Photo.PNG']],
    ['a leading space takes part in the search', { ...none, query: ' a' }, ['my archive.zip']],
    ['a blank search matches everything', { ...none, query: '   ' }, ['my archive.zip', 'clip.mp4', 'archive.tar', 'Photo.PNG', 'éclair.txt', 'notes.md']],
    ['kind image counts upper-case MIME types', { ...none, kind: 'image' }, ['Photo.PNG']],
    ['kind document', { ...none, kind: 'document' }, ['éclair.txt', 'notes.md']],
    ['kind other keeps what no named kind takes', { ...none, kind: 'other' }, ['my archive.zip', 'archive.tar']],
    ['an unknown kind keeps everything', { ...none, kind: 'spreadsheets' }, ['my archive.zip', 'clip.mp4', 'archive.tar', 'Photo.PNG', 'éclair.txt', 'notes.md']],
    ['a folder keeps only the files directly in it', { ...none, folderId: 'f1' }, ['archive.tar', 'Photo.PNG']],
    ['a tag matches exactly, case-sensitive', { ...none, tag: 'Work' }, ['my archive.zip', 'notes.md']],
    ['sort by size, largest first, ties in backend order', { ...none, sortBy: 'size' }, ['Photo.PNG', 'archive.tar', 'clip.mp4', 'my archive.zip', 'éclair.txt', 'notes.md']],
    ['sort by name, locale-aware', { ...none, sortBy: 'name' }, ['archive.tar', 'clip.mp4', 'éclair.txt', 'my archive.zip', 'notes.md', 'Photo.PNG']],
    ['all filters together', { query: 'ARCHIVE', kind: 'other', sortBy: 'name', folderId: 'f1', tag: null }, ['archive.tar']],
  ])('%s', (_label, filters, expected) => {
    expect(names(filterFiles(library, filters))).toEqual(expected);
  });

  it('never reorders the list it is given', () => {
    const before = names(library);
    filterFiles(library, { ...none, sortBy: 'name' });
    expect(names(library)).toEqual(before);
  });

  it('treats a record without a tag list as not carrying the tag', () => {
    const untagged = { ...file('x'), tags: undefined } as unknown as Attachment;
    expect(filterFiles([untagged], { ...none, tag: 'a' })).toEqual([]);
  });
});

describe('stores', () => {
  it('derive the shown list and the tree from the stores', () => {
    allAttachments.set([file('b.png', { mime_type: 'image/png' }), file('a.txt', { mime_type: 'text/plain' })]);
    fileSortBy.set('name');
    expect(names(get(filteredFiles))).toEqual(['a.txt', 'b.png']);
    activeFileFilter.set('image');
    expect(names(get(filteredFiles))).toEqual(['b.png']);
    fileFolders.set([folder('child', 'top', 0), folder('top', null, 0)]);
    expect(get(fileFolderTree).map((n) => [n.id, n.children.map((c) => c.id)])).toEqual([['top', ['child']]]);
  });

  it('reset drops every decrypted value and every blob URL, and keeps the view settings', async () => {
    allAttachments.set([file('diary.pdf', { tags: ['private'] })]);
    fileFolders.set([folder('f', null, 0, 'Taxes 2024')]);
    allFileTags.set(['private']);
    activeFileTagFilter.set('private');
    fileSearchQuery.set('diary');
    activeFileFilter.set('document');
    fileSortBy.set('size');
    activeFileFolderId.set('f');
    const url = createObjectUrl(new Uint8Array([1]), 'image/png');
    const revoke = vi.spyOn(URL, 'revokeObjectURL');
    let pendingSignal: AbortSignal | undefined;
    const read = files.readQueue((signal) => {
      pendingSignal = signal;
      return new Promise((_resolve, reject) => signal.addEventListener('abort', () => reject('aborted')));
    });

    files.resetFileLibrary();

    const held = JSON.stringify([
      get(allAttachments), get(fileFolders), get(allFileTags), get(activeFileTagFilter),
      get(fileSearchQuery), get(filteredFiles), get(fileFolderTree),
    ]);
    for (const secret of ['diary', 'private', 'Taxes']) expect(held).not.toContain(secret);
    expect(revoke).toHaveBeenCalledWith(url);
    expect(liveObjectUrlCount()).toBe(0);
    await expect(read).rejects.toBeInstanceOf(files.ReadCancelled);
    expect(pendingSignal?.aborted).toBe(true);
    expect([get(activeFileFilter), get(fileSortBy), get(activeFileFolderId)]).toEqual(['document', 'size', 'f']);
    revoke.mockRestore();
  });
});

describe('command wrappers', () => {
  it('load the lists, and empty them with a console line when the call fails', async () => {
    invokeCommand.mockResolvedValueOnce([file('a')]).mockResolvedValueOnce([folder('f', null, 0)]).mockResolvedValueOnce(['t']);
    await files.loadAttachments();
    await files.loadFileFolders();
    await files.loadFileTags();
    expect(invokeCommand.mock.calls.map((c) => [c[0], c[1]])).toEqual([
      ['list_all_attachments', {}],
      ['list_file_folders', {}],
      ['list_all_file_tags', {}],
    ]);
    expect([get(allAttachments).length, get(fileFolders).length, get(allFileTags)]).toEqual([1, 1, ['t']]);

    invokeCommand.mockRejectedValue('vault is locked');
    await files.loadAttachments();
    await files.loadFileFolders();
    await files.loadFileTags();
    expect([get(allAttachments), get(fileFolders), get(allFileTags)]).toEqual([[], [], []]);
    expect(errors.mock.calls).toEqual([
      ['Failed to load all attachments:', 'vault is locked'],
      ['Failed to load file folders:', 'vault is locked'],
      ['Failed to load file tags:', 'vault is locked'],
    ]);
  });

  it.each([
    ['setFileTags', () => files.setFileTags('f1', ['a', 'b']), 'set_attachment_tags', { fileId: 'f1', tags: ['a', 'b'] }, 'Failed to set attachment tags:'],
    ['deleteAttachment', () => files.deleteAttachment('f1'), 'delete_attachment', { fileId: 'f1' }, 'Failed to delete attachment:'],
    ['exportAttachment', () => files.exportAttachment('f1', '/tmp/a.pdf'), 'export_attachment', { fileId: 'f1', destPath: '/tmp/a.pdf' }, 'Failed to export attachment:'],
    ['updateAttachment without a MIME type', () => files.updateAttachment('f1', 'new.txt'), 'update_attachment', { fileId: 'f1', name: 'new.txt', mimeType: null }, 'Failed to update attachment:'],
    ['moveAttachmentToFolder', () => files.moveAttachmentToFolder('f1', null), 'move_attachment_to_folder', { fileId: 'f1', folderId: null }, 'Failed to move attachment to folder:'],
    ['deleteFileFolder', () => files.deleteFileFolder('d1'), 'delete_file_folder', { id: 'd1' }, 'Failed to delete file folder:'],
  ] as const)('%s sends its arguments, logs a failure and hands its text back', async (_label, call, command, args, message) => {
    invokeCommand.mockResolvedValue(null);
    await expect(call()).resolves.toBeNull();
    expect(invokeCommand.mock.calls[0]?.slice(0, 2)).toEqual([command, args]);
    invokeCommand.mockRejectedValue('database is locked');
    await expect(call()).resolves.toBe('database is locked');
    expect(errors).toHaveBeenLastCalledWith(message, 'database is locked');
  });

  it.each([
    ['the files', () => files.loadAttachments(), allAttachments, file('diary.pdf')],
    ['the folders', () => files.loadFileFolders(), fileFolders, folder('f', null, 0, 'Taxes')],
    ['the tags', () => files.loadFileTags(), allFileTags, 'private'],
  ] as const)('%s answered after a lock stay out of the page', async (_what, load, store, item) => {
    let answer!: (list: unknown[]) => void;
    invokeCommand.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    const loading = load();
    clearVaultState();
    answer([item]);
    await loading;
    expect(get(store as Readable<unknown[]>)).toEqual([]);
  });

  it('create and delete of a folder reload the folders; create resolves with the id or null', async () => {
    invokeCommand.mockImplementation(async (name: string) => (name === 'create_file_folder' ? 'new-id' : [folder('new-id', null, 0)]));
    await expect(files.createFileFolder('Scans', null)).resolves.toEqual({ id: 'new-id', error: null });
    expect(invokeCommand.mock.calls.map((c) => c[0])).toEqual(['create_file_folder', 'list_file_folders']);
    expect(invokeCommand.mock.calls[0]?.[1]).toEqual({ name: 'Scans', parentId: null });
    expect(get(fileFolders).map((f) => f.id)).toEqual(['new-id']);

    invokeCommand.mockRejectedValue('FOREIGN KEY constraint failed');
    await expect(files.createFileFolder('x', 'gone')).resolves.toEqual({ id: null, error: 'FOREIGN KEY constraint failed' });
    expect(errors).toHaveBeenLastCalledWith('Failed to create file folder:', 'FOREIGN KEY constraint failed');
  });

  it('deleting the folder the page is filtered to (or its parent) puts the filter back to All Files', async () => {
    const tree = [folder('top', null, 0), folder('mid', 'top', 0), folder('other', null, 1)];
    for (const [deleted, active, after] of [
      ['mid', 'mid', null],
      ['top', 'mid', null],
      ['other', 'mid', 'mid'],
    ] as const) {
      fileFolders.set(tree);
      activeFileFolderId.set(active);
      invokeCommand.mockImplementation(async (name: string) => (name === 'list_file_folders' ? tree.filter((f) => f.id !== deleted) : null));
      await expect(files.deleteFileFolder(deleted)).resolves.toBeNull();
      expect(get(activeFileFolderId)).toBe(after);
    }
    // A failed deletion changes nothing.
    activeFileFolderId.set('mid');
    invokeCommand.mockRejectedValue('database is locked');
    await expect(files.deleteFileFolder('mid')).resolves.toBe('database is locked');
    expect(get(activeFileFolderId)).toBe('mid');
  });

  it('moveFileFolderTo is the one wrapper that lets its failure reach the caller', async () => {
    invokeCommand.mockRejectedValue('Cannot move a folder into itself');
    await expect(files.moveFileFolderTo('a', 'a', 2)).rejects.toBe('Cannot move a folder into itself');
    expect(invokeCommand).toHaveBeenCalledWith('move_file_folder_to', { id: 'a', parentId: 'a', index: 2 });
    expect(errors).not.toHaveBeenCalled();
  });

  it('bulkAttachFiles resolves with the records, or none and the text after a failed call', async () => {
    invokeCommand.mockResolvedValueOnce([file('a.txt')]);
    const done = await files.bulkAttachFiles(['/x/a.txt'], 'f1');
    expect([done.records.length, done.error]).toEqual([1, null]);
    expect(invokeCommand).toHaveBeenCalledWith('bulk_attach_files', { filePaths: ['/x/a.txt'], folderId: 'f1' });
    invokeCommand.mockRejectedValueOnce('No such file or directory (os error 2)');
    await expect(files.bulkAttachFiles(['/x/gone'], null)).resolves.toEqual({ records: [], error: 'No such file or directory (os error 2)' });
    expect(errors).toHaveBeenLastCalledWith('Failed to bulk attach files:', 'No such file or directory (os error 2)');
  });

  it('uploadDroppedFiles sends each File itself, one at a time, and matches results by position', async () => {
    const dropped = [
      new File(['one'], 'same.txt', { type: 'text/plain' }),
      new File(['two'], 'same.txt', { type: '' }),
      new File(['three'], 'x.bin'),
    ];
    let running = 0;
    invokeCommand.mockImplementation(async (_name: string, args: { name: string; data: File }) => {
      running += 1;
      expect(running).toBe(1);
      await new Promise((r) => setTimeout(r, 1));
      running -= 1;
      if (args.data === dropped[2]) throw 'disk full';
      return file(args.name, { id: `stored-${await args.data.text()}` });
    });
    const results = await files.uploadDroppedFiles(dropped, 'f9');
    expect(results.map((r) => r?.id ?? null)).toEqual(['stored-one', 'stored-two', null]);
    expect(invokeCommand.mock.calls.map((c) => c[1])).toEqual([
      { name: 'same.txt', mimeType: 'text/plain', data: dropped[0], folderId: 'f9' },
      { name: 'same.txt', mimeType: 'application/octet-stream', data: dropped[1], folderId: 'f9' },
      { name: 'x.bin', mimeType: 'application/octet-stream', data: dropped[2], folderId: 'f9' },
    ]);
    expect(errors).toHaveBeenCalledWith('Failed to drop file:', 'disk full');
  });

  it('readAttachment goes through the read queue with its priority and passes the abort signal on', async () => {
    const seen: Array<[string, boolean]> = [];
    const pending: Array<(v: Uint8Array) => void> = [];
    invokeCommand.mockImplementation((_name: string, args: { fileId: string }, options: { signal: AbortSignal }) => {
      seen.push([args.fileId, options.signal instanceof AbortSignal]);
      return new Promise<Uint8Array>((resolve, reject) => {
        pending.push(resolve);
        options.signal.addEventListener('abort', () => reject('The operation was aborted.'));
      });
    });
    const reads = ['t1', 't2', 't3', 't4', 't5'].map((id) => files.readAttachment(id));
    reads.forEach((read) => read.catch(() => {}));
    const viewer = files.readAttachment('viewer', { priority: 'urgent' });
    expect(seen.map((s) => s[0])).toEqual(['t1', 't2', 't3', 't4']);
    expect(invokeCommand.mock.calls[0]?.[0]).toBe('get_attachment');
    pending[0]!(new Uint8Array([7]));
    await expect(reads[0]).resolves.toEqual(new Uint8Array([7]));
    await new Promise((r) => setTimeout(r, 0));
    expect(seen.map((s) => s[0])).toEqual(['t1', 't2', 't3', 't4', 'viewer']);
    expect(seen.every((s) => s[1])).toBe(true);
    files.resetFileLibrary();
    await expect(viewer).rejects.toBeInstanceOf(files.ReadCancelled);
    await expect(reads[4]).rejects.toBeInstanceOf(files.ReadCancelled);
  });

  it.each([
    ['a file deleted', () => files.deleteAttachment('f1'), null, true],
    ['a folder deleted', () => files.deleteFileFolder('d1'), null, true],
    ['files imported', () => files.bulkAttachFiles(['/x/a.txt']), [file('a.txt')], true],
    ['an import that stored nothing', () => files.bulkAttachFiles(['/x/gone']), [], false],
    ['files dropped', () => files.uploadDroppedFiles([new File(['1'], 'a.txt')], null), file('a.txt'), true],
    ['tags set', () => files.setFileTags('f1', ['a']), null, false],
  ] as const)('raises storageChanges after %s only when storage changed', async (_label, call, answer, raises) => {
    invokeCommand.mockResolvedValue(answer);
    const before = get(files.storageChanges);
    await call();
    expect(get(files.storageChanges) - before).toBe(raises ? 1 : 0);
    invokeCommand.mockRejectedValue('disk full');
    await call();
    expect(get(files.storageChanges) - before).toBe(raises ? 1 : 0);
  });

  it('loadStorageStats resolves with the record, or null with a console line', async () => {
    invokeCommand.mockResolvedValueOnce({ total_bytes: 5 });
    await expect(files.loadStorageStats()).resolves.toEqual({ total_bytes: 5 });
    expect(invokeCommand).toHaveBeenCalledWith('get_storage_stats', {});
    invokeCommand.mockRejectedValueOnce('vault is locked');
    await expect(files.loadStorageStats()).resolves.toBeNull();
    expect(errors).toHaveBeenLastCalledWith('Failed to load storage stats:', 'vault is locked');
  });
});
