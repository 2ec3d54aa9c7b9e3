// @vitest-environment happy-dom
// The one new-folder dialog of both folder trees, driven from the sidebar and from the files page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../state/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../state/bridge')>()),
  sendCommand: fakeSendCommand(fake), openDialog: vi.fn(), saveDialog: vi.fn(),
}));

const { default: Sidebar } = await import('../notes/sidebar/Sidebar.svelte');
const { default: FilesPage } = await import('../files/FilesPage.svelte');
const { clearVaultState } = await import('../state/session');
const { resetFileLibrary } = await import('../state/files');

const TREES = [
  {
    tree: 'the note folders',
    create: 'create_folder',
    list: 'list_folders',
    show: () => render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() }),
    opener: { name: 'New folder' },
  },
  {
    tree: 'the file folders',
    create: 'create_file_folder',
    list: 'list_file_folders',
    show: () => render(FilesPage),
    opener: { name: '+ New Folder' },
  },
] as const;

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  fake.reset();
  fake.on('list_all_attachments', () => []);
  fake.on('list_all_file_tags', () => []);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  clearVaultState();
  resetFileLibrary();
  errors.mockRestore();
});

describe('NewFolderDialog', { timeout: 30_000 }, () => {
  it.each(TREES)('in $tree: "Creating..." while it works, a refusal stays on screen, a success closes it', async (surface) => {
    const folders: { id: string; name: string; parent_id: null; sort_order: number }[] = [];
    fake.on(surface.list, () => folders);
    let answer!: { resolve: (id: string) => void; reject: (text: string) => void };
    fake.on(surface.create, (args) => {
      return new Promise<string>((resolve, reject) => {
        answer = {
          resolve: (id) => {
            folders.push({ id, name: String(args.name), parent_id: null, sort_order: folders.length });
            resolve(id);
          },
          reject,
        };
      });
    });
    surface.show();
    await fireEvent.click(await screen.findByRole('button', surface.opener));
    const dialog = await screen.findByRole('dialog', { name: 'New Folder' });
    const field = within(dialog).getByLabelText('Folder name') as HTMLInputElement;
    expect(field.placeholder).toBe('Enter folder name');
    const create = within(dialog).getByRole('button', { name: 'Create' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);

    await fireEvent.input(field, { target: { value: '  Trips ' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    const busy = within(dialog).getByRole('button', { name: 'Creating...' }) as HTMLButtonElement;
    expect(busy.disabled).toBe(true);
    answer.reject('UNIQUE constraint failed: folders.name');
    expect((await within(dialog).findByRole('alert')).textContent).toBe('UNIQUE constraint failed: folders.name');
    expect(screen.getByRole('dialog', { name: 'New Folder' })).toBe(dialog);
    expect(field.value).toBe('  Trips ');

    await fireEvent.click(within(dialog).getByRole('button', { name: 'Create' }));
    expect(within(dialog).queryByRole('alert')).toBeNull();
    answer.resolve('trips');
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'New Folder' })).toBeNull());
    expect(fake.callsOf(surface.create)).toEqual([
      { name: 'Trips', parentId: null },
      { name: 'Trips', parentId: null },
    ]);
    expect(await screen.findByRole('button', { name: 'Trips' })).toBeTruthy();
  });

  it('opens empty each time, without the last refusal', async () => {
    fake.on('list_folders', () => []);
    fake.on('create_folder', () => {
      throw 'vault is locked';
    });
    render(Sidebar, { onLock: vi.fn(), onNotesChanged: vi.fn() });
    await fireEvent.click(await screen.findByRole('button', { name: 'New folder' }));
    let field = (await screen.findByLabelText('Folder name')) as HTMLInputElement;
    await fireEvent.input(field, { target: { value: 'Trips' } });
    await fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('vault is locked');
    await fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'New Folder' })).toBeNull());
    await fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
    field = (await screen.findByLabelText('Folder name')) as HTMLInputElement;
    expect(field.value).toBe('');
    expect(screen.queryByText('vault is locked')).toBeNull();
  });
});
