// @vitest-environment happy-dom
// The notes navigation against a stand-in backend: what the user sees and what reaches the vault.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import type { AppSettings, Folder, NoteSummary } from '../state/records';
import { holdSettingsSaves } from '../state/testing/heldSettings';

const fake = createFakeBackend();
vi.mock('../state/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../state/bridge')>()),
  sendCommand: fakeSendCommand(fake), saveDialog: vi.fn(), openDialog: vi.fn(),
}));

const { default: NoteList } = await import('./list/NoteList.svelte');
const { default: EditorHeader } = await import('./editor/EditorHeader.svelte');
const { default: Sidebar } = await import('./sidebar/Sidebar.svelte');
const { default: DeleteNoteDialog } = await import('./dialogs/DeleteNoteDialog.svelte');
const { default: SaveAsTemplateDialog } = await import('./dialogs/SaveAsTemplateDialog.svelte');
const stores = await import('../state/stores');
const notesState = await import('../state/notes');
const { DEFAULT_SETTINGS } = await import('../state/settings');
const { clearVaultState } = await import('../state/session');
const { createBlankNote, deleteFolder, registerEditorFlush, renameNote } = notesState;

const NOW = Math.floor(Date.now() / 1000);
const summary = (id: string, over: Partial<NoteSummary> = {}): NoteSummary => ({
  id, title: id, folder_id: null, created_at: NOW, updated_at: NOW, tags: [], pinned: false, ...over,
});
const folder = (id: string, name: string, parent_id: string | null = null): Folder => ({ id, name, parent_id, sort_order: 0 });

/** Commands and editor flushes in the order they happened. */
let log: string[];

beforeEach(() => {
  fake.reset();
  log = [];
  const record = (name: string, answer: (args: Record<string, unknown>) => unknown = () => null) =>
    fake.on(name, (args) => {
      log.push(name);
      return answer(args);
    });
  for (const name of ['update_note_title', 'delete_note', 'set_note_pinned', 'move_note_to_folder', 'delete_folder', 'save_search_index']) record(name);
  record('get_note', (args) => ({ ...summary(String(args.id)), title: 'Stored title', body: '{"type":"doc","content":[]}' }));
  record('create_template', () => 'tpl-1');
  record('list_templates', () => []);
  record('create_note', () => 'new-note');
  registerEditorFlush(async () => {
    log.push('flush');
  });
});

afterEach(() => {
  cleanup();
  clearVaultState();
  notesState.activeFolderId.set(null);
  notesState.searchQuery.set('');
  stores.appSettings.set({ ...DEFAULT_SETTINGS });
  registerEditorFlush(null);
});

describe('a folder deleted while selected', () => {
  it('sends the list back to All Notes, and a new note goes unfiled instead of failing', async () => {
    notesState.folders.set([folder('proj', 'Projects'), folder('sub', 'Sub', 'proj')]);
    notesState.activeFolderId.set('sub');
    fake.on('list_folders', () => []);
    expect(await deleteFolder('proj', () => {})).toBe(true);
    expect(get(notesState.activeFolderId)).toBeNull();

    // The same when the folder list has not caught up yet: the note still lands somewhere that exists.
    notesState.folders.set([]);
    notesState.activeFolderId.set('sub');
    await createBlankNote();
    expect(fake.callsOf('create_note')[0]).toMatchObject({ title: 'Untitled Note', folderId: null });
    expect(get(notesState.activeFolderId)).toBeNull();
    expect(get(notesState.activeNoteId)).toBe('new-note');
  });
});

describe('the open editor saves first', () => {
  it('before a rename', async () => {
    notesState.notes.set([summary('n1')]);
    await renameNote('n1', 'New name');
    expect(log).toEqual(['flush', 'update_note_title']);
    expect(get(notesState.notes)[0]!.title).toBe('New name');
  });

  it('before a deletion, which needs the exact title typed', async () => {
    const onDeleted = vi.fn();
    const onClose = vi.fn();
    notesState.activeNoteId.set('n1');
    render(DeleteNoteDialog, { open: true, noteId: 'n1', noteTitle: 'Tax return', onClose, onDeleted });
    const input = await screen.findByPlaceholderText('Type note title to confirm...');
    const button = screen.getByRole('button', { name: 'Delete Permanently' }) as HTMLButtonElement;
    await fireEvent.input(input, { target: { value: 'tax return' } });
    expect(button.disabled).toBe(true);
    await fireEvent.input(input, { target: { value: '  Tax return ' } });
    expect(button.disabled).toBe(false);
    await fireEvent.click(button);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(log).toEqual(['flush', 'delete_note']);
    expect(get(notesState.activeNoteId)).toBeNull();
    expect(onDeleted).toHaveBeenCalledBefore(onClose);
  });

  it('shows the backend\'s refusal of a deletion and stays open', async () => {
    fake.on('delete_note', () => {
      throw 'vault is locked';
    });
    const onClose = vi.fn();
    render(DeleteNoteDialog, { open: true, noteId: 'n1', noteTitle: '', onClose, onDeleted: vi.fn() });
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete Permanently' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'vault is locked');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('before a template is made of the note', async () => {
    const onClose = vi.fn();
    render(SaveAsTemplateDialog, { open: true, noteId: 'n1', onClose });
    const name = (await screen.findByPlaceholderText('Template name')) as HTMLInputElement;
    await waitFor(() => expect(name.value).toBe('Stored title'));
    log.length = 0;
    await fireEvent.click(screen.getByRole('button', { name: 'Save Template' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(log).toEqual(['flush', 'get_note', 'create_template', 'list_templates']);
    expect(fake.callsOf('create_template')[0]).toEqual({ name: 'Stored title', description: '', body: '{"type":"doc","content":[]}' });
  });

  it('a blank template name is refused without a call', async () => {
    render(SaveAsTemplateDialog, { open: true, noteId: 'n1', onClose: vi.fn() });
    const name = (await screen.findByPlaceholderText('Template name')) as HTMLInputElement;
    await waitFor(() => expect(name.value).toBe('Stored title'));
    await fireEvent.input(name, { target: { value: '   ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save Template' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Name is required');
    expect(fake.callsOf('create_template')).toHaveLength(0);
  });
});

describe('names from the vault are text', () => {
  const hostile = '<img src=x onerror="window.__hacked=1">';
  it('in the note list and the sidebar', async () => {
    fake.on('list_folders', () => [folder('f1', '<i>folder</i>')]);
    notesState.notes.set([summary('n1', { title: hostile, tags: ['<b>tag</b>'], folder_id: 'f1' })]);
    notesState.allTags.set(['<b>tag</b>']);
    notesState.searchQuery.set('img');
    render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    render(NoteList);
    await screen.findByText('<i>folder</i>');
    expect(document.querySelector('.note-list .title')!.textContent).toBe(hostile);
    expect(document.querySelector('.note-list mark')!.textContent).toBe('img');
    expect(screen.getAllByText('<b>tag</b>').length).toBeGreaterThan(0);
    expect(document.querySelectorAll('img, b, i')).toHaveLength(0);
  });
});

describe('inline rename', () => {
  it('sends the trimmed title on Enter and keeps the old one for blanks', async () => {
    notesState.notes.set([summary('n1', { title: 'Old' })]);
    render(NoteList);
    const title = await screen.findByText('Old');
    await fireEvent.dblClick(title);
    const box = (await screen.findByRole('textbox', { name: 'Rename note' })) as HTMLInputElement;
    await fireEvent.input(box, { target: { value: '   ' } });
    await fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Rename note' })).toBeNull());
    expect(fake.callsOf('update_note_title')).toHaveLength(0);

    await fireEvent.dblClick(await screen.findByText('Old'));
    const again = (await screen.findByRole('textbox', { name: 'Rename note' })) as HTMLInputElement;
    await fireEvent.input(again, { target: { value: '  Fresh  ' } });
    await fireEvent.keyDown(again, { key: 'Enter' });
    await screen.findByText('Fresh');
    expect(fake.callsOf('update_note_title')).toEqual([{ id: 'n1', title: 'Fresh' }]);
  });

  it('opens again with the text when the backend refuses', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('update_note_title', () => {
      throw 'vault is locked';
    });
    notesState.notes.set([summary('n1', { title: 'Old' })]);
    render(NoteList);
    await fireEvent.dblClick(await screen.findByText('Old'));
    const box = (await screen.findByRole('textbox', { name: 'Rename note' })) as HTMLInputElement;
    await fireEvent.input(box, { target: { value: 'New' } });
    await fireEvent.keyDown(box, { key: 'Enter' });
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to rename note:', 'vault is locked'));
    expect(((await screen.findByRole('textbox', { name: 'Rename note' })) as HTMLInputElement).value).toBe('New');
    errors.mockRestore();
  });
});

describe('the list', () => {
  it('selects the first visible note when the selection leaves the list', async () => {
    notesState.notes.set([summary('a', { updated_at: NOW }), summary('b', { updated_at: NOW - 10, folder_id: 'f' })]);
    notesState.activeNoteId.set('b');
    render(NoteList);
    await waitFor(() => expect(get(notesState.activeNoteId)).toBe('b'));
    notesState.activeFolderId.set('elsewhere');
    await waitFor(() => expect(get(notesState.activeNoteId)).toBeNull());
    notesState.activeFolderId.set(null);
    await waitFor(() => expect(get(notesState.activeNoteId)).toBe('a'));
  });

  it('draws a few dozen cards of five thousand notes', async () => {
    notesState.notes.set(Array.from({ length: 5000 }, (_, i) => summary(`n${i}`, { updated_at: NOW - i })));
    render(NoteList);
    await screen.findByText('n0');
    expect(document.querySelectorAll('.note-list .card').length).toBeLessThan(40);
    expect(screen.getByLabelText('5000 notes shown')).toBeTruthy();
  });
});

describe('the sidebar', () => {
  it('empties the search field with "All notes" and shows a query still in effect when it comes back', async () => {
    fake.on('list_folders', () => []);
    const first = render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    const field = screen.getByLabelText('Search notes and tags') as HTMLInputElement;
    await fireEvent.input(field, { target: { value: 'kayak' } });
    expect(get(notesState.searchQuery)).toBe('kayak');
    await fireEvent.click(screen.getByRole('button', { name: 'All notes' }));
    expect(field.value).toBe('');
    await fireEvent.input(field, { target: { value: 'tent' } });
    first.unmount();
    render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    await waitFor(() => expect((screen.getByLabelText('Search notes and tags') as HTMLInputElement).value).toBe('tent'));
  });

  it('creates a folder inside the selected one, and at the top level from All Notes', async () => {
    const list = [folder('work', 'Work')];
    fake.on('list_folders', () => list);
    fake.on('create_folder', (args) => {
      list.push(folder(`f${list.length}`, String(args.name), (args.parentId as string | null) ?? null));
      return `f${list.length}`;
    });
    render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    await fireEvent.click(await screen.findByRole('button', { name: 'Work' }));
    for (const name of ['Inside', 'Top']) {
      await fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
      const input = await screen.findByPlaceholderText('Enter folder name');
      await fireEvent.input(input, { target: { value: `  ${name} ` } });
      await fireEvent.keyDown(input, { key: 'Enter' });
      await waitFor(() => expect(screen.queryByPlaceholderText('Enter folder name')).toBeNull());
      await fireEvent.click(screen.getByRole('button', { name: 'All notes' }));
    }
    expect(fake.callsOf('create_folder')).toEqual([
      { name: 'Inside', parentId: 'work' },
      { name: 'Top', parentId: null },
    ]);
  });
});

/** The sidebar and the note list on screen, every settings save held until the test answers it. */
function showListAndSidebarWithHeldSaves() {
  fake.on('list_folders', () => []);
  const backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
  stores.appSettings.set({ ...DEFAULT_SETTINGS });
  notesState.notes.set([summary('n1')]);
  render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
  render(NoteList);
  return backend;
}

describe('settings changed while an earlier change is still being saved', () => {
  it('keep every change, on disk and on screen, in the note list and the sidebar', async () => {
    const backend = showListAndSidebarWithHeldSaves();
    await fireEvent.click(await screen.findByRole('button', { name: 'A–Z' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Newest / Z–A first' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Hide navigation panel' }));
    await backend.answerAll();
    expect(backend.stored).toEqual({ ...DEFAULT_SETTINGS, note_sort_by: 'title', note_sort_dir: 'asc', sidebar_collapsed: true });
    expect(get(stores.appSettings)).toEqual(backend.stored);
    expect(screen.getByRole('button', { name: 'A–Z' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Oldest / A–Z first' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show navigation panel' })).toBeTruthy();
  });
});

describe('a switch clicked twice while its first click is still being saved', () => {
  // The button, the setting it flips, and the button's state on screen before (and again after) both clicks.
  it.each<[string, keyof AppSettings, [unknown, unknown], (button: HTMLElement) => string | null]>([
    ['Toggle outline', 'outline_visible', [false, true], (button) => button.getAttribute('aria-pressed')],
    ['Toggle formatting toolbar mode', 'editor_toolbar_mode', ['persistent', 'contextual'], (button) => button.getAttribute('aria-pressed')],
    ['Newest / Z–A first', 'note_sort_dir', ['asc', 'desc'], (button) => button.getAttribute('aria-label')],
  ])('%s flips twice, on disk and on screen', async (name, field, saved, shownState) => {
    const backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
    stores.appSettings.set({ ...DEFAULT_SETTINGS });
    render(NoteList);
    render(EditorHeader, { folderId: null, title: 'Note', archived: false, onHistory: vi.fn(), onArchive: vi.fn(), onMove: vi.fn(), onSave: vi.fn() });
    const button = await screen.findByRole('button', { name });
    const before = shownState(button);
    await fireEvent.click(button);
    await fireEvent.click(button);
    await backend.answerAll();
    expect(backend.held.map((save) => save.record[field])).toEqual(saved);
    expect(backend.stored).toEqual(DEFAULT_SETTINGS);
    expect(shownState(screen.getByRole('button', { name }))).toBe(before);
  });
});

describe('a choice still being saved', () => {
  it('stays on screen when an earlier change is stored meanwhile', async () => {
    const backend = showListAndSidebarWithHeldSaves();
    await fireEvent.click(await screen.findByRole('button', { name: 'A–Z' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Hide navigation panel' }));
    const handle = screen.getByRole('separator', { name: 'Resize notes panel' });
    await fireEvent.pointerDown(handle, { button: 0, clientX: 600 });
    await fireEvent.pointerMove(window, { clientX: 640 });
    await fireEvent.pointerUp(window, { clientX: 640 });
    const list = screen.getByRole('region', { name: 'Notes' });
    expect(list.style.width).toBe('380px');
    // The sort order is stored; the panel and the width wait for their own saves.
    await waitFor(() => expect(backend.held).toHaveLength(1));
    backend.held[0]!.answer();
    await waitFor(() => expect(screen.getByRole('button', { name: 'A–Z' }).getAttribute('aria-pressed')).toBe('true'));
    expect(screen.getByRole('button', { name: 'Show navigation panel' })).toBeTruthy();
    expect(list.style.width).toBe('380px');
    await backend.answerAll();
    expect(backend.stored).toEqual({ ...DEFAULT_SETTINGS, note_sort_by: 'title', sidebar_collapsed: true, notes_panel_width: 380 });
    expect(screen.getByRole('button', { name: 'Show navigation panel' })).toBeTruthy();
    expect(list.style.width).toBe('380px');
  });
});

describe('history from the note list', () => {
  it('shows no revisions of another note when the list of this one cannot be read', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('list_revisions', () => {
      throw 'database is locked';
    });
    notesState.notes.set([summary('n1', { title: 'Diary' })]);
    notesState.revisionList.set([{ id: 7, note_id: 'other', created_at: NOW, size: 10 }]);
    render(NoteList);
    await fireEvent.contextMenu(await screen.findByText('Diary'));
    await fireEvent.click(await screen.findByRole('menuitem', { name: 'History' }));
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to load revisions:', 'database is locked'));
    expect(get(notesState.revisionList)).toEqual([]);
    expect([get(notesState.activeHistoryNoteId), get(notesState.historyPanelOpen)]).toEqual(['n1', true]);
    errors.mockRestore();
  });
});
