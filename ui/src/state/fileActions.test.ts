import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBackend, fakeSendCommand } from './testing/fakeBackend';

const fake = createFakeBackend();
const saveDialog = vi.fn();
vi.mock('./bridge', () => ({ sendCommand: fakeSendCommand(fake), saveDialog: (o: unknown) => saveDialog(o) }));

const actions = await import('./fileActions');
const files = await import('./files');

const record = (id: string) => ({ id, name: `${id}.txt`, mime_type: 'text/plain', size_plaintext: 1, created_at: 0, folder_id: null, tags: [] });

let stored: string[];
let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  fake.reset();
  saveDialog.mockReset();
  stored = ['a', 'b', 'c'];
  fake.on('list_all_attachments', () => stored.map(record));
  fake.on('list_all_file_tags', () => []);
  fake.on('list_file_folders', () => []);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  errors.mockRestore();
  files.resetFileLibrary();
});

describe('deleteFiles', () => {
  it.each<[string, string[], string[], string | null, string[]]>([
    ['one file', ['a'], [], null, ['b', 'c']],
    ['one file refused', ['a'], ['a'], 'vault is locked', ['a', 'b', 'c']],
    ['two files, one refused', ['a', 'b'], ['b'], '1 of 2 not deleted: vault is locked', ['b', 'c']],
    ['two files, both refused', ['a', 'b'], ['a', 'b'], '2 of 2 not deleted: vault is locked', ['a', 'b', 'c']],
  ])('%s: the text shown and the files left', async (_case, ids, refused, failure, left) => {
    fake.on('delete_attachment', ({ fileId }) => {
      if (refused.includes(fileId as string)) throw 'vault is locked';
      stored = stored.filter((id) => id !== fileId);
    });
    const whenAllDeleted = vi.fn();
    const outcome = await actions.deleteFiles(ids, whenAllDeleted);
    expect(outcome.failure).toBe(failure);
    expect([...outcome.present]).toEqual(left);
    expect(get(files.allAttachments).map((file) => file.id)).toEqual(left);
    expect(whenAllDeleted).toHaveBeenCalledTimes(refused.length === 0 ? 1 : 0);
  });

  it('tries every file, and tells the page all went before the lists reload', async () => {
    const order: string[] = [];
    fake.on('delete_attachment', ({ fileId }) => {
      order.push(`delete ${fileId}`);
      if (fileId === 'a') throw 'gone';
    });
    fake.on('list_all_attachments', () => (order.push('reload'), []));
    await actions.deleteFiles(['a', 'b'], () => order.push('all deleted'));
    expect(order).toEqual(['delete a', 'delete b', 'reload']);
    order.length = 0;
    await actions.deleteFiles(['b'], () => order.push('all deleted'));
    expect(order).toEqual(['delete b', 'all deleted', 'reload']);
  });
});

describe('exportFile', () => {
  const file = record('a');

  it.each<[string, () => void, string | null, number]>([
    ['written', () => saveDialog.mockResolvedValue('/out/a.txt'), null, 1],
    ['cancelled', () => saveDialog.mockResolvedValue(null), null, 0],
    ['the dialog failing', () => saveDialog.mockRejectedValue('no portal'), null, 0],
    [
      'refused',
      () => {
        saveDialog.mockResolvedValue('/out/a.txt');
        fake.on('export_attachment', () => {
          throw 'Permission denied';
        });
      },
      'Export failed: Permission denied',
      1,
    ],
  ])('%s', async (_case, arrange, shown, exports) => {
    arrange();
    expect(await actions.exportFile(file)).toBe(shown);
    expect(fake.callsOf('export_attachment')).toHaveLength(exports);
    if (exports > 0) expect(fake.callsOf('export_attachment')[0]).toEqual({ fileId: 'a', destPath: '/out/a.txt' });
  });
});

describe('the other actions reload what they changed', () => {
  it('a refused folder move is reported once, and the folders reload either way', async () => {
    fake.on('move_file_folder_to', () => {
      throw 'Cannot move a folder into itself';
    });
    const report = vi.fn();
    await actions.moveFolder('f', 'f', 0, report);
    expect(report.mock.calls).toEqual([['Failed to move folder']]);
    expect(fake.calls.map((call) => call.name)).toEqual(['move_file_folder_to', 'list_file_folders']);
  });

  it('file info with no MIME type keeps the stored one', async () => {
    expect(await actions.saveFileInfo('a', 'renamed.txt', '')).toBeNull();
    expect(fake.callsOf('update_attachment')).toEqual([{ fileId: 'a', name: 'renamed.txt', mimeType: null }]);
    expect(fake.calls.map((call) => call.name)).toEqual(['update_attachment', 'list_all_attachments']);
  });

  it('a drop of nothing sends nothing', async () => {
    await actions.dropFiles([], null);
    expect(fake.calls).toEqual([]);
  });
});
