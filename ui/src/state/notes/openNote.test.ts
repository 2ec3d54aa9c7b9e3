import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import type { Folder, NoteSummary } from '../records';
import { createFakeBackend, fakeSendCommand } from '../testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge')>()),
  sendCommand: fakeSendCommand(fake),
}));

const { allTags, notes, OpenNoteFolder, RevisionKeeper, saveNoteTags, writeOpenNote } = await import('.');
const { clearVaultState } = await import('../session');

const summary = (id: string, folder_id: string | null): NoteSummary => ({
  id, title: id, folder_id, created_at: 1, updated_at: 1, tags: [], pinned: false,
});
const folder = (id: string): Folder => ({ id, name: id, parent_id: null, sort_order: 0 });
const text = (folderId: string | null) => ({
  id: 'n', title: 'Plan', body: '{"type":"doc"}', document: { type: 'doc' }, tags: ['work'], folderId,
});

afterEach(() => {
  fake.reset();
  clearVaultState();
  vi.restoreAllMocks();
});

describe('writing the open note', () => {
  it('a folder that vanished is read back from the vault and the write goes there', async () => {
    notes.set([summary('n', 'gone')]);
    fake.on('update_note', (args) => {
      if (args.folderId === 'gone') throw 'FOREIGN KEY constraint failed';
      return null;
    });
    fake.on('get_note', () => ({ ...summary('n', 'kept'), body: '' }));
    const found = vi.fn();

    await expect(writeOpenNote(text('gone'), found)).resolves.toBe(true);

    expect(fake.callsOf('update_note').map((args) => args.folderId)).toEqual(['gone', 'kept']);
    expect(found).toHaveBeenCalledWith('kept');
    expect(get(notes)[0]).toMatchObject({ title: 'Plan', folder_id: 'kept' });
  });

  it.each([
    ['another refusal', 'vault is locked', 'gone'],
    ['the same refusal without a folder', 'FOREIGN KEY constraint failed', null],
  ])('%s is not tried again and counts as a failed save', async (_case, refusal, folderId) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('update_note', () => {
      throw refusal;
    });
    const found = vi.fn();

    await expect(writeOpenNote(text(folderId), found)).resolves.toBe(false);

    expect(fake.callsOf('update_note')).toHaveLength(1);
    expect(fake.callsOf('get_note')).toEqual([]);
    expect(found).not.toHaveBeenCalled();
    expect(errors).toHaveBeenCalledWith('Failed to save note:', refusal);
  });
});

describe('revisions kept by the editor', () => {
  it('one at the first save, then none until five minutes have passed, unless the save is forced', async () => {
    let now = 1_000_000;
    const keeper = new RevisionKeeper(() => now);
    await keeper.afterSave('n', false);
    now += 60_000;
    await keeper.afterSave('n', false);
    await keeper.afterSave('m', true);
    now += 300_000;
    await keeper.afterSave('n', false);
    now += 300_001;
    await keeper.afterSave('m', false);
    expect(fake.callsOf('capture_revision')).toEqual([{ noteId: 'n' }, { noteId: 'm' }, { noteId: 'm' }]);
  });
});

describe('tags of the open note', () => {
  it('the list entry and the tag list follow a change the vault took', async () => {
    notes.set([summary('n', null)]);
    fake.on('list_all_tags', () => ['home', 'work']);
    await saveNoteTags('n', ['work', 'home']);
    expect(fake.callsOf('set_note_tags')).toEqual([{ id: 'n', tags: ['work', 'home'] }]);
    expect(get(notes)[0]?.tags).toEqual(['work', 'home']);
    expect(get(allTags)).toEqual(['home', 'work']);
  });

  it('a refused change leaves the list entry as it was and gives the tags the vault holds', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    notes.set([summary('n', null)]);
    fake.on('set_note_tags', () => {
      throw 'vault is locked';
    });
    fake.on('get_note_tags', () => ['home']);
    expect(await saveNoteTags('n', ['work'])).toEqual(['home']);
    expect(get(notes)[0]?.tags).toEqual([]);
    expect(errors).toHaveBeenCalledWith('Failed to save tags:', 'vault is locked');
    fake.on('get_note_tags', () => {
      throw 'vault is locked';
    });
    expect(await saveNoteTags('n', ['work'])).toBeNull();
  });
});

describe('the open note\'s folder', () => {
  it('follows a move made elsewhere, but not a list entry that is merely behind', () => {
    const tracked = new OpenNoteFolder();
    tracked.opened('n', [summary('n', 'a')]);
    // The editor moved the note to "b"; the list still says "a".
    expect(tracked.movedBy('n', [summary('n', 'a')])).toBeUndefined();
    expect(tracked.movedBy('n', [summary('n', 'c')])).toBe('c');
    expect(tracked.movedBy('n', [summary('n', 'c')])).toBeUndefined();
    expect(tracked.movedBy(null, [summary('n', 'd')])).toBeUndefined();
  });

  it('goes to no folder once a folder it knew is deleted, not for one it never saw', () => {
    const tracked = new OpenNoteFolder();
    expect(tracked.afterFolders('new', [folder('a')])).toBe('new');
    expect(tracked.afterFolders('a', [folder('a'), folder('b')])).toBe('a');
    expect(tracked.afterFolders('a', [folder('b')])).toBeNull();
  });
});
