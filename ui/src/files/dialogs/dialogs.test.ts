// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../../state/testing/fakeBackend';

const fake = createFakeBackend();
const openDialog = vi.fn();
vi.mock('../../state/bridge', () => ({
  sendCommand: fakeSendCommand(fake),
  openDialog: (...args: unknown[]) => openDialog(...args),
}));

const { default: ConfirmDeleteDialog } = await import('./ConfirmDeleteDialog.svelte');
const { default: EditFileInfoDialog } = await import('./EditFileInfoDialog.svelte');
const { default: ImportFilesDialog } = await import('./ImportFilesDialog.svelte');
const { default: FileTagsDialog } = await import('./FileTagsDialog.svelte');
const { activeFileFolderId, fileFolders } = await import('../../state/files');

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  fake.reset();
  openDialog.mockReset();
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  errors.mockRestore();
  fileFolders.set([]);
  activeFileFolderId.set(null);
});

const record = (name: string) => ({ id: name, name, mime_type: 'text/plain', size_plaintext: 1, created_at: 1, folder_id: null, tags: [] });

describe('ConfirmDeleteDialog', { timeout: 20_000 }, () => {
  it('keeps the dialog open with the backend text when the deletion fails, and closes on success', async () => {
    const onClose = vi.fn();
    const onConfirm = vi.fn().mockResolvedValueOnce('database is locked').mockResolvedValueOnce(null);
    render(ConfirmDeleteDialog, { open: true, fileName: 'a.txt', count: 1, onConfirm, onClose });
    expect(screen.getByRole('dialog', { name: 'Delete file' })).toBeTruthy();
    expect(screen.getByText('This will permanently delete "a.txt". This action cannot be undone.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect((await screen.findByRole('alert')).textContent).toBe('database is locked');
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });

  it('shows "Deleting..." while the deletion runs and refuses a second one', async () => {
    let finish!: (v: string | null) => void;
    const onConfirm = vi.fn(() => new Promise<string | null>((r) => (finish = r)));
    render(ConfirmDeleteDialog, { open: true, fileName: '', count: 3, onConfirm, onClose: vi.fn() });
    expect(screen.getByRole('dialog', { name: 'Delete 3 files' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete 3 files' }));
    const busy = screen.getByRole('button', { name: 'Deleting...' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    await fireEvent.click(busy);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    finish(null);
  });
});

describe('EditFileInfoDialog', () => {
  it('ignores a name of only spaces, sends trimmed values, and shows a failure instead of closing', async () => {
    const onClose = vi.fn();
    const onConfirm = vi.fn().mockResolvedValueOnce('Query returned no rows');
    render(EditFileInfoDialog, { open: true, currentName: 'a.txt', currentMimeType: 'text/plain', onConfirm, onClose });
    const name = screen.getByLabelText('Name') as HTMLInputElement;
    expect(name.value).toBe('a.txt');
    await fireEvent.input(name, { target: { value: '   ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onConfirm).not.toHaveBeenCalled();
    await fireEvent.input(name, { target: { value: '  b.md ' } });
    await fireEvent.input(screen.getByLabelText('MIME Type'), { target: { value: ' ' } });
    await fireEvent.keyDown(name, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith('b.md', '');
    expect((await screen.findByRole('alert')).textContent).toBe('Query returned no rows');
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('FileTagsDialog', () => {
  it('opens with the tags joined, stores the trimmed pieces and shows a failure', async () => {
    const onSave = vi.fn().mockResolvedValueOnce('vault is locked');
    const onClose = vi.fn();
    render(FileTagsDialog, { file: { ...record('a'), tags: ['x', 'y'] }, onSave, onClose });
    const field = screen.getByLabelText('Tags (comma separated)') as HTMLInputElement;
    expect(field.value).toBe('x, y');
    await fireEvent.input(field, { target: { value: ' a, , b ,a' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(onSave).toHaveBeenCalledWith(['a', 'b', 'a']);
    expect((await screen.findByRole('alert')).textContent).toBe('vault is locked');
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('ImportFilesDialog', { timeout: 20_000 }, () => {
  it('imports the chosen paths in one call into the active folder and counts same-named files once each', async () => {
    activeFileFolderId.set('f1');
    openDialog.mockResolvedValue(['/a/x.txt', '/b/x.txt', '/c/gone.txt']);
    fake.on('bulk_attach_files', () => [record('x.txt'), record('x.txt')]);
    const onUploaded = vi.fn();
    render(ImportFilesDialog, { open: true, onClose: vi.fn(), onUploaded });
    expect(screen.getByText('No files selected')).toBeTruthy();
    expect(screen.queryByText('Folder:')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Choose files...' }));
    expect(await screen.findByText('3 files ready')).toBeTruthy();
    expect(openDialog).toHaveBeenCalledWith(expect.objectContaining({ multiple: true }));
    await fireEvent.click(screen.getByRole('button', { name: 'Import (3)' }));
    expect(await screen.findByText('2 imported')).toBeTruthy();
    expect(screen.getByText('1 failed')).toBeTruthy();
    expect(fake.callsOf('bulk_attach_files')).toEqual([{ filePaths: ['/a/x.txt', '/b/x.txt', '/c/gone.txt'], folderId: 'f1' }]);
    expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement).disabled).toBe(true);
    expect(onUploaded).toHaveBeenCalledTimes(1);
  });

  it('shows the text of a failed call and marks every entry failed', async () => {
    openDialog.mockResolvedValue('/a/one.txt');
    fake.on('bulk_attach_files', () => {
      throw 'vault is locked';
    });
    render(ImportFilesDialog, { open: true, onClose: vi.fn(), onUploaded: vi.fn() });
    await fireEvent.click(screen.getByRole('button', { name: 'Choose files...' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Import (1)' }));
    expect(await screen.findByText('1 failed')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('vault is locked');
  });

  it('refuses to close while importing', async () => {
    openDialog.mockResolvedValue(['/a/one.txt']);
    let answer!: (records: unknown) => void;
    fake.on('bulk_attach_files', () => new Promise((r) => (answer = r)));
    const onClose = vi.fn();
    render(ImportFilesDialog, { open: true, onClose, onUploaded: vi.fn() });
    await fireEvent.click(screen.getByRole('button', { name: 'Choose files...' }));
    await fireEvent.click(await screen.findByRole('button', { name: 'Import (1)' }));
    expect(await screen.findByText('Importing 1 file...')).toBeTruthy();
    await fireEvent.keyDown(window, { key: 'Escape' });
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    expect(onClose).not.toHaveBeenCalled();
    answer([record('one.txt')]);
    expect(await screen.findByText('1 imported')).toBeTruthy();
  });
});
