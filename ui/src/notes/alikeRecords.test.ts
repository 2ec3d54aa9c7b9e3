// @vitest-environment happy-dom
// Notes, folders, tags and templates as the backend may keep them (repeated and empty tags, equal
// titles and names) are each shown, in every list of the notes view.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import { ALIKE_FOLDERS, ALIKE_NOTE_TAGS, ALIKE_NOTES, ALIKE_TEMPLATES } from '../state/testing/alikeRecords';

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake), saveDialog: vi.fn(), openDialog: vi.fn() }));

const { default: NoteList } = await import('./list/NoteList.svelte');
const { default: Sidebar } = await import('./sidebar/Sidebar.svelte');
const { default: MoveToFolderDialog } = await import('./dialogs/MoveToFolderDialog.svelte');
const { default: TemplatePicker } = await import('./templates/TemplatePicker.svelte');
const notesState = await import('../state/notes');
const { clearVaultState } = await import('../state/session');

const texts = (elements: Iterable<Element>) => [...elements].map((element) => (element.textContent ?? '').trim());

beforeEach(() => {
  fake.reset();
  fake.on('list_folders', () => ALIKE_FOLDERS);
  notesState.notes.set(ALIKE_NOTES);
  notesState.folders.set(ALIKE_FOLDERS);
  notesState.allTags.set(ALIKE_NOTE_TAGS);
  notesState.customTemplates.set(ALIKE_TEMPLATES);
});

afterEach(() => {
  cleanup();
  clearVaultState();
  notesState.allTags.set([]);
  notesState.searchQuery.set('');
});

describe('records the backend keeps as given', () => {
  it('the note list shows every card with its first three tags in order, repeats and empty ones too', async () => {
    render(NoteList);
    await waitFor(() => expect(document.querySelectorAll('.note-list .card')).toHaveLength(3));
    expect(screen.getByLabelText('3 notes shown')).toBeTruthy();
    const cards = [...document.querySelectorAll('.note-list .card')];
    expect(cards.map((card) => card.querySelector('.title')?.textContent)).toEqual(['Same title', 'Same title', 'Five of one']);
    expect(cards.map((card) => texts(card.querySelectorAll('.meta .tag')))).toEqual([
      ['b', 'a', 'b'],
      ['', 'x', ''],
      ['dup', 'dup', 'dup'],
    ]);
    expect(cards.map((card) => card.querySelector('.meta .more')?.textContent ?? null)).toEqual([null, null, '+2']);
  });

  it('the sidebar shows every folder of a name and every tag, and the search suggests each tag', async () => {
    render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    const tree = await screen.findByRole('tree', { name: 'Note folders' });
    await waitFor(() => expect(within(tree).getAllByRole('treeitem')).toHaveLength(5));
    expect(texts(within(tree).getAllByRole('button', { name: /^(Same|Archive)$/ }))).toEqual(['Same', 'Same', 'Same', 'Archive', 'Archive']);
    expect(texts(document.querySelectorAll('.cloud .tag'))).toEqual(ALIKE_NOTE_TAGS);
    await fireEvent.input(screen.getByLabelText('Search notes and tags'), { target: { value: '#' } });
    const suggestions = screen.getByRole('list', { name: 'Tag suggestions' });
    expect(within(suggestions).getAllByRole('button').map((button) => button.textContent)).toEqual(ALIKE_NOTE_TAGS.map((tag) => `#${tag}`));
  });

  it('the move dialog lists every folder and the template picker every template of a name', async () => {
    render(MoveToFolderDialog, { open: true, onClose: vi.fn(), onConfirm: vi.fn() });
    const dialog = screen.getByRole('dialog', { name: 'Move to Folder' });
    expect(texts(within(dialog).getAllByRole('button').filter((b) => b.classList.contains('row')))).toEqual([
      'Root (no folder)',
      'Same',
      'Same',
      'Same',
      'Archive',
      'Archive',
    ]);
    cleanup();
    render(TemplatePicker, { open: true, onClose: vi.fn(), onSelect: vi.fn() });
    expect(screen.getAllByRole('group', { name: 'Same name' })).toHaveLength(2);
  });
});
