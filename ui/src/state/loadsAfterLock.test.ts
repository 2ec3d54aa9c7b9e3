import { afterEach, describe, expect, it, vi } from 'vitest';
import { get, type Readable } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from './testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('./bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

const stores = await import('./stores');
const notes = await import('./notes');
const files = await import('./files');
const { clearVaultState } = await import('./session');
const { InThreadIndexHost } = await import('./notes/indexHost');

const SECRET = 'zq-secret';
const doc = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${SECRET} body` }] }] });
const note = { id: 'n', title: `${SECRET} title`, body: doc, folder_id: null, created_at: 1, updated_at: 1, tags: [SECRET], pinned: false };
const folder = { id: 'f', name: `${SECRET} folder`, parent_id: null, sort_order: 0 };
const template = { id: 't', name: `${SECRET} template`, description: SECRET, body: doc, sort_order: 0, created_at: 0, updated_at: 0 };
const file = { id: 'a', name: `${SECRET}.pdf`, mime_type: 'application/pdf', size_plaintext: 1, created_at: 0, folder_id: null, tags: [SECRET] };
const indexEntry = { id: 'n', title: SECRET, body_text: `${SECRET} body`, tags: [SECRET] };

// Each load of vault data: the command whose answer comes after the lock, that answer, and the load.
const loads: { what: string; command: string; answer: unknown; load: () => Promise<unknown> }[] = [
  { what: 'the notes', command: 'list_notes', answer: [note], load: notes.refreshNotes },
  { what: 'the tags', command: 'list_all_tags', answer: [SECRET], load: notes.loadAllTags },
  { what: 'the folders', command: 'list_folders', answer: [folder], load: notes.loadFolders },
  { what: 'the templates', command: 'list_templates', answer: [template], load: notes.loadCustomTemplates },
  { what: 'a template for a new note', command: 'get_template', answer: template, load: () => notes.fetchTemplateChoice('custom-t') },
  { what: 'a template to edit', command: 'get_template', answer: template, load: () => notes.readTemplate('t') },
  { what: 'a title to save as template', command: 'get_note', answer: note, load: () => notes.readNoteTitle('n') },
  { what: 'the open note', command: 'get_note', answer: note, load: () => notes.readOpenNote('n', () => true) },
  { what: 'the revisions', command: 'list_revisions', answer: [{ id: 1, note_id: 'n', created_at: 0, size: 3 }], load: () => notes.loadRevisions('n') },
  { what: 'a revision', command: 'get_revision', answer: doc, load: () => notes.readRevisionBody(1) },
  {
    what: 'the tags read back after a refused change',
    command: 'get_note_tags',
    answer: [SECRET],
    load: () => {
      vi.spyOn(console, 'error').mockImplementation(() => {});
      fake.on('set_note_tags', () => Promise.reject('refused'));
      return notes.saveNoteTags('n', ['other']);
    },
  },
  { what: 'a restored note', command: 'get_note', answer: note, load: () => notes.restoreRevisionOfNote(1, 'n', doc, () => {}) },
  { what: 'the search index', command: 'load_search_index', answer: JSON.stringify([indexEntry]), load: notes.loadSearchIndex },
  { what: 'a built search index', command: 'build_search_index', answer: [indexEntry], load: notes.buildSearchIndex },
  { what: 'the files', command: 'list_all_attachments', answer: [file], load: files.loadAttachments },
  { what: 'the file folders', command: 'list_file_folders', answer: [folder], load: files.loadFileFolders },
  { what: 'the file tags', command: 'list_all_file_tags', answer: [SECRET], load: files.loadFileTags },
];

/** Every store of the page's state, by name, with its value as text. */
function storeTexts(): Record<string, string> {
  const modules: Record<string, unknown> = { ...stores, ...notes, ...files };
  const texts: Record<string, string> = {};
  for (const [name, value] of Object.entries(modules)) {
    if (typeof value !== 'object' || value === null || !('subscribe' in value)) continue;
    texts[name] = JSON.stringify(get(value as Readable<unknown>), (_k, v: unknown) => (v instanceof Map ? [...v.entries()] : v));
  }
  return texts;
}

afterEach(() => {
  vi.restoreAllMocks();
  fake.reset();
  clearVaultState();
});

describe('a load that a lock overtook', () => {
  it.each(loads)('$what: the answer leaves every store as the lock left it, and hands no vault text on', async ({ command, answer, load }) => {
    notes.useIndexHost(new InThreadIndexHost());
    let respond!: (value: unknown) => void;
    fake.on(command, () => new Promise((resolve) => (respond = resolve)));
    const loading = load();
    await vi.waitFor(() => expect(fake.callsOf(command)).toHaveLength(1));

    clearVaultState();
    const afterLock = storeTexts();
    respond(answer);
    const result = await loading;

    expect(storeTexts()).toEqual(afterLock);
    expect(JSON.stringify(result) ?? '').not.toContain(SECRET);
  });
});
