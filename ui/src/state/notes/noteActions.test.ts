import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../bridge')>()),
  sendCommand: fakeSendCommand(fake),
}));

const { activeNoteId, deleteNote, registerEditorFlush, saveNoteAsTemplate } = await import('.');
const { clearVaultState } = await import('../session');

/** Commands and editor flushes in the order they happened. */
let log: string[] = [];

function recordFlushes() {
  registerEditorFlush(async () => {
    log.push('flush');
  });
}

afterEach(() => {
  fake.reset();
  log = [];
  registerEditorFlush(null);
  clearVaultState();
});

describe('deleting a note', () => {
  it('saves the editor first, then deletes and forgets the selection', async () => {
    recordFlushes();
    fake.on('delete_note', () => void log.push('delete_note'));
    activeNoteId.set('n');
    await expect(deleteNote('n')).resolves.toBeNull();
    expect(log).toEqual(['flush', 'delete_note']);
    expect(get(activeNoteId)).toBeNull();
  });

  it.each([
    ['vault is locked', 'vault is locked'],
    ['', 'Failed to delete note'],
  ])('a refusal %j shows as %j and keeps the selection', async (refusal, shown) => {
    fake.on('delete_note', () => {
      throw refusal;
    });
    activeNoteId.set('n');
    await expect(deleteNote('n')).resolves.toBe(shown);
    expect(get(activeNoteId)).toBe('n');
  });
});

describe('saving a note as a template', () => {
  it('takes the body the vault holds once the editor has saved', async () => {
    recordFlushes();
    fake.on('get_note', () => (log.push('get_note'), { id: 'n', title: 'Plan', body: '{"type":"doc"}', folder_id: null, tags: [] }));
    fake.on('create_template', () => 't1');
    fake.on('list_templates', () => []);
    await expect(saveNoteAsTemplate('n', 'Weekly', 'Each Monday')).resolves.toBeNull();
    expect(log).toEqual(['flush', 'get_note']);
    expect(fake.callsOf('create_template')).toEqual([{ name: 'Weekly', description: 'Each Monday', body: '{"type":"doc"}' }]);
  });

  it.each([
    ['the note cannot be read', 'get_note', 'Query returned no rows', 'Query returned no rows'],
    ['the note cannot be read, without a reason', 'get_note', '', 'Failed to save template'],
    ['the template is refused', 'create_template', 'disk full', 'Failed to save template'],
  ])('%s: the dialog shows the right text', async (_case, refusing, refusal, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('get_note', () => ({ id: 'n', title: 'Plan', body: '', folder_id: null, tags: [] }));
    fake.on(refusing, () => {
      throw refusal;
    });
    await expect(saveNoteAsTemplate('n', 'Weekly', '')).resolves.toBe(shown);
    vi.restoreAllMocks();
  });
});
