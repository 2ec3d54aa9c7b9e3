// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import { holdSettingsSaves } from '../state/testing/heldSettings';

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake), openDialog: vi.fn(), saveDialog: vi.fn() }));

const { default: FilesPage } = await import('./FilesPage.svelte');
const files = await import('../state/files');
const { clearVaultState } = await import('../state/session');
const { appSettings } = await import('../state/stores');
const { DEFAULT_SETTINGS, saveSettings } = await import('../state/settings');

const record = (id: string, name: string, mime_type: string, fields: Record<string, unknown> = {}) => ({
  id,
  name,
  mime_type,
  size_plaintext: 2048,
  created_at: 1_700_000_000,
  folder_id: null,
  tags: [],
  ...fields,
});

const library = [
  record('1', 'report.pdf', 'application/pdf', { tags: ['work'] }),
  record('2', 'notes.txt', 'text/plain'),
  record('3', '<img src=x onerror=alert(1)>.bin', 'application/octet-stream', { tags: ['<b>bold</b>'] }),
  record('4', 'song.mp3', 'audio/mpeg', { folder_id: 'music' }),
];

beforeEach(() => {
  fake.reset();
  fake.on('list_all_attachments', () => library);
  fake.on('list_file_folders', () => [{ id: 'music', parent_id: null, name: 'Music', sort_order: 0 }]);
  fake.on('list_all_file_tags', () => ['<b>bold</b>', 'work']);
});
afterEach(() => {
  cleanup();
  // The lock, which also empties the card picture cache: each test reads its pictures anew.
  clearVaultState();
  files.activeFileFilter.set('all');
  files.activeFileFolderId.set(null);
});

const cards = () => within(screen.getByRole('list', { name: 'Files' })).getAllByRole('button', { name: /^(Open|Select) (?!file$)/ });

// The first render pays for compiling the whole page; a loaded machine needs more than the default 5 s.
describe('FilesPage', { timeout: 30_000 }, () => {
  it('shows names and tags as text, never as markup', async () => {
    const { container } = render(FilesPage);
    await screen.findByRole('button', { name: 'Open <img src=x onerror=alert(1)>.bin' });
    expect(container.querySelector('img[src="x"]')).toBeNull();
    expect(container.querySelector('b')).toBeNull();
    expect(screen.getAllByText('<b>bold</b>').length).toBeGreaterThan(0);
  });

  it('counts kinds over every file whatever the filters, and filters by folder and kind', async () => {
    render(FilesPage);
    await waitFor(() => expect(cards()).toHaveLength(4));
    const tab = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label} \\d+$`) });
    expect(tab('All').textContent).toContain('4');
    expect(tab('Docs').textContent).toContain('2');
    await fireEvent.click(screen.getByRole('button', { name: 'Music' }));
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(tab('All').textContent).toContain('4');
    await fireEvent.click(screen.getByRole('button', { name: 'All Files' }));
    await fireEvent.click(tab('Docs'));
    await waitFor(() => expect(cards().map((c) => c.getAttribute('aria-label'))).toEqual(['Open report.pdf', 'Open notes.txt']));
  });

  it('"Select all" with a search selects exactly the shown files; hidden selected files still count', async () => {
    render(FilesPage);
    await waitFor(() => expect(cards()).toHaveLength(4));
    await fireEvent.click(screen.getByRole('button', { name: 'Select files' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Select song.mp3' }));
    files.fileSearchQuery.set('.txt');
    await waitFor(() => expect(cards()).toHaveLength(1));
    expect(screen.getByText('1 selected')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Select all' }));
    expect(screen.getByText('1 selected')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Deselect all' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    expect(await screen.findByRole('dialog', { name: 'Delete file' })).toBeTruthy();
    expect(screen.getByText('This will permanently delete "notes.txt". This action cannot be undone.')).toBeTruthy();
  });

  it('shows "No files yet" for an empty vault and "No files match your search" when filters hide everything', async () => {
    fake.on('list_all_attachments', () => []);
    render(FilesPage);
    expect(await screen.findByText('No files yet')).toBeTruthy();
    cleanup();
    fake.on('list_all_attachments', () => library);
    files.fileSearchQuery.set('nothing like this');
    render(FilesPage);
    expect(await screen.findByText('No files match your search')).toBeTruthy();
  });

  it("a folder's menu offers New Subfolder and Delete, nothing between them", async () => {
    render(FilesPage);
    await fireEvent.contextMenu(await screen.findByRole('button', { name: 'Music' }));
    const menu = await screen.findByRole('menu');
    expect([...menu.children].map((item) => item.getAttribute('role') === 'separator' ? '---' : item.textContent?.trim())).toEqual([
      'New Subfolder',
      'Delete',
    ]);
  });

  it('the move dialog lists "All Files (no folder)" and every folder, and only a Cancel button below', async () => {
    render(FilesPage);
    await waitFor(() => expect(cards()).toHaveLength(4));
    await fireEvent.click(within(cards()[0]!).getByRole('button', { name: 'Move file' }));
    const dialog = await screen.findByRole('dialog', { name: 'Move to Folder' });
    expect(within(dialog).getAllByRole('button').map((button) => button.textContent?.trim())).toEqual([
      'All Files (no folder)',
      'Music',
      'Cancel',
    ]);
    expect(dialog.textContent?.replace(/\s+/g, ' ').trim()).toBe('Move to Folder All Files (no folder) Music Cancel');
  });

  it('keeps a dragged panel width the backend refused until the settings next change', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
    appSettings.set({ ...DEFAULT_SETTINGS });
    render(FilesPage);
    const handle = screen.getByRole('separator', { name: 'Resize files panel' });
    const panel = () => handle.closest('aside')!;
    expect(panel().style.width).toBe('240px');
    await fireEvent.pointerDown(handle, { button: 0, clientX: 500 });
    await fireEvent.pointerMove(window, { clientX: 550 });
    await fireEvent.pointerUp(window, { clientX: 550 });
    await waitFor(() => expect(backend.held).toHaveLength(1));
    expect(backend.held[0]!.record.files_panel_width).toBe(290);
    backend.held[0]!.answer('Vault not initialized');
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to save files panel width:', 'Vault not initialized'));
    expect(panel().style.width).toBe('290px');
    // Another view's setting stored: the panel shows the stored width again.
    appSettings.set({ ...DEFAULT_SETTINGS, note_sort_by: 'title' });
    await waitFor(() => expect(panel().style.width).toBe('240px'));
    appSettings.set({ ...DEFAULT_SETTINGS });
    errors.mockRestore();
  });

  it('keeps a width being saved while an earlier change of another view is stored', async () => {
    const backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
    appSettings.set({ ...DEFAULT_SETTINGS });
    render(FilesPage);
    const handle = screen.getByRole('separator', { name: 'Resize files panel' });
    const panel = () => handle.closest('aside')!;
    // Another view's change, still on its way to the disk.
    const sortSaved = saveSettings({ note_sort_by: 'title' });
    await fireEvent.pointerDown(handle, { button: 0, clientX: 500 });
    await fireEvent.pointerMove(window, { clientX: 530 });
    await fireEvent.pointerUp(window, { clientX: 530 });
    await waitFor(() => expect(backend.held).toHaveLength(1));
    backend.held[0]!.answer();
    await sortSaved;
    await waitFor(() => expect(backend.held).toHaveLength(2));
    expect(panel().style.width).toBe('270px');
    backend.held[1]!.answer();
    await waitFor(() => expect(backend.stored.files_panel_width).toBe(270));
    expect(panel().style.width).toBe('270px');
    appSettings.set({ ...DEFAULT_SETTINGS });
  });
});

// Card pictures. Every card counts as on screen: the observer tells each element it watches so.
class OnScreenObserver {
  constructor(private readonly callback: (entries: Array<{ target: Element; isIntersecting: boolean }>) => void) {}
  observe(target: Element) {
    queueMicrotask(() => this.callback([{ target, isIntersecting: true }]));
  }
  unobserve() {}
  disconnect() {}
}

describe('FilesPage card pictures', { timeout: 30_000 }, () => {
  const photos = [record('p1', 'beach.png', 'image/png'), record('p2', 'hill.png', 'image/png', { tags: ['trip'] })];
  const pending = new Map<string, (bytes: Uint8Array) => void>();
  let tags: Record<string, string[]>;
  let holdReadsOf: Set<string>;

  beforeEach(() => {
    vi.stubGlobal('IntersectionObserver', OnScreenObserver);
    vi.stubGlobal('createImageBitmap', async () => ({ width: 4, height: 3, close() {} }));
    tags = { p1: [], p2: ['trip'] };
    holdReadsOf = new Set();
    pending.clear();
    // Each listing is a fresh set of records, as the backend sends them.
    fake.on('list_all_attachments', () => photos.map((photo) => ({ ...photo, tags: [...tags[photo.id]!] })));
    fake.on('set_attachment_tags', (args) => void (tags[String(args.fileId)] = args.tags as string[]));
    fake.on('get_attachment', (args) => {
      const id = String(args.fileId);
      if (holdReadsOf.has(id)) return new Promise<Uint8Array>((resolve) => pending.set(id, resolve));
      return new Uint8Array([0x89, 0x50, 0x4e, 0x47]);
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const reads = (id: string) => fake.calls.filter((call) => call.name === 'get_attachment' && call.args.fileId === id);
  const picture = (name: string) => within(screen.getByRole('button', { name: `Open ${name}` })).queryByRole('img', { name });

  async function editTags(name: string, text: string) {
    await fireEvent.contextMenu(screen.getByRole('button', { name: `Open ${name}` }));
    await fireEvent.click(await screen.findByRole('menuitem', { name: 'Edit Tags' }));
    const field = await screen.findByLabelText('Tags (comma separated)');
    await fireEvent.input(field, { target: { value: text } });
    await fireEvent.click(within(screen.getByRole('dialog', { name: 'Edit Tags' })).getByRole('button', { name: 'Save' }));
  }

  it('a tag edit refreshes the list without reading or blanking a picture already shown', async () => {
    render(FilesPage);
    await waitFor(() => expect([picture('beach.png'), picture('hill.png')].every((img) => img !== null)).toBe(true));
    const shown = [picture('beach.png'), picture('hill.png')];
    expect(shown.map((element) => element?.tagName)).toEqual(['CANVAS', 'CANVAS']);
    await editTags('beach.png', 'sea, sand');
    await screen.findByText('sand');
    expect(fake.callsOf('list_all_attachments').length).toBeGreaterThanOrEqual(2);
    expect([reads('p1').length, reads('p2').length]).toEqual([1, 1]);
    // The very same pictures: not blanked and painted again.
    expect(picture('beach.png')).toBe(shown[0]);
    expect(picture('hill.png')).toBe(shown[1]);
  });

  it("a read under way goes on through a refresh; a card that goes away cancels its read for good", async () => {
    holdReadsOf = new Set(['p1', 'p2']);
    render(FilesPage);
    await waitFor(() => expect([reads('p1').length, reads('p2').length]).toEqual([1, 1]));
    await editTags('hill.png', 'trip, dusk');
    await screen.findByText('dusk');
    // The refresh neither cancels the reads nor starts them again.
    expect([reads('p1').length, reads('p2').length]).toEqual([1, 1]);
    expect(reads('p1')[0]!.signal?.aborted).toBe(false);
    // beach.png leaves the list: its read is cancelled and a later refresh starts none.
    files.fileSearchQuery.set('hill');
    await waitFor(() => expect(reads('p1')[0]!.signal?.aborted).toBe(true));
    await editTags('hill.png', 'trip');
    await waitFor(() => expect(screen.queryByText('dusk')).toBeNull());
    pending.get('p1')?.(new Uint8Array([1]));
    pending.get('p2')?.(new Uint8Array([2]));
    await waitFor(() => expect(picture('hill.png')).not.toBeNull());
    expect([reads('p1').length, reads('p2').length]).toEqual([1, 1]);
    files.fileSearchQuery.set('');
  });
});
