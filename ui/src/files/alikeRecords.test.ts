// @vitest-environment happy-dom
// Files, file folders and file tags as the backend may keep them (equal names, repeated and empty
// tags) are each shown, in every list of the files page and its dialogs.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import { ALIKE_FILE_FOLDERS, ALIKE_FILE_TAGS, ALIKE_FILES } from '../state/testing/alikeRecords';

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake), openDialog: vi.fn(), saveDialog: vi.fn() }));

const { default: FilesPage } = await import('./FilesPage.svelte');
const { default: FileMoveDialog } = await import('./dialogs/FileMoveDialog.svelte');
const { default: FileTagsDialog } = await import('./dialogs/FileTagsDialog.svelte');
const { default: ImportFilesDialog } = await import('./dialogs/ImportFilesDialog.svelte');
const files = await import('../state/files');

const texts = (elements: Iterable<Element>) => [...elements].map((element) => (element.textContent ?? '').trim());

beforeEach(() => {
  fake.reset();
  fake.on('list_all_attachments', () => ALIKE_FILES);
  fake.on('list_file_folders', () => ALIKE_FILE_FOLDERS);
  fake.on('list_all_file_tags', () => ALIKE_FILE_TAGS);
});
afterEach(() => {
  cleanup();
  files.resetFileLibrary();
});

describe('records the backend keeps as given', { timeout: 30_000 }, () => {
  it('the files page shows every file of a name in the grid and the list, every folder and every tag', async () => {
    render(FilesPage);
    const grid = await screen.findByRole('list', { name: 'Files' });
    await waitFor(() => expect(within(grid).getAllByRole('button', { name: 'Open same.txt' })).toHaveLength(3));
    expect([...grid.querySelectorAll('.card')].map((card) => texts(card.querySelectorAll('.card-tag')))).toEqual([
      ['b', 'a', 'b'],
      ['', ''],
      ['dup', 'dup', 'dup', '+2'],
    ]);
    const tree = screen.getByRole('tree', { name: 'File folders' });
    expect(within(tree).getAllByRole('treeitem')).toHaveLength(3);
    expect(texts(tree.querySelectorAll('.folder-button .name'))).toEqual(['Same', 'Same', 'Same']);
    const cloud = screen.getByRole('region', { name: 'File tags' });
    expect(texts(cloud.querySelectorAll('.tag'))).toEqual(ALIKE_FILE_TAGS);

    await fireEvent.click(screen.getByRole('button', { name: 'List view' }));
    const list = await screen.findByRole('list', { name: 'Files' });
    expect(within(list).getAllByRole('button', { name: 'Open same.txt' })).toHaveLength(3);
  });

  it('the move, tags and import dialogs offer every folder of a name and keep every tag', async () => {
    const [file] = ALIKE_FILES;
    render(FileMoveDialog, { folders: ALIKE_FILE_FOLDERS, onMove: vi.fn(), onClose: vi.fn() });
    expect(texts(document.querySelectorAll('.row .name'))).toEqual(['Same', 'Same', 'Same']);
    cleanup();
    const onSave = vi.fn(async () => null);
    render(FileTagsDialog, { file: file!, onSave, onClose: vi.fn() });
    expect((screen.getByLabelText('Tags (comma separated)') as HTMLInputElement).value).toBe('b, a, b');
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledWith(['b', 'a', 'b']);
    cleanup();
    files.fileFolders.set(ALIKE_FILE_FOLDERS);
    render(ImportFilesDialog, { open: true, onClose: vi.fn(), onUploaded: vi.fn() });
    expect(texts(screen.getAllByRole('option'))).toEqual(['All Files', 'Same', 'Same', 'Same']);
  });
});
