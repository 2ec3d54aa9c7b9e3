import { afterEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

const { allTags, folders, loadAllTags, loadFolders, notes, refreshNotes } = await import('.');
const { clearVaultState } = await import('../session');

const note = { id: 'n', title: 'Private title', folder_id: null, created_at: 1, updated_at: 1, tags: ['private'], pinned: false };
const folder = { id: 'f', name: 'Private folder', parent_id: null, sort_order: 0 };

// Each list: the command that loads it, what the vault answers, the load, and what the page then holds.
const lists = [
  { command: 'list_notes', answer: [note], load: refreshNotes, held: () => get(notes) },
  { command: 'list_all_tags', answer: ['private'], load: loadAllTags, held: () => get(allTags) },
  { command: 'list_folders', answer: [folder], load: loadFolders, held: () => get(folders) },
] as const;

/** Starts `load` with its command held; returns a function that answers it and waits for the load. */
function heldLoad(command: string, load: () => Promise<unknown>) {
  let answer!: { resolve: (value: unknown) => void; reject: (reason: string) => void };
  fake.on(command, () => new Promise((resolve, reject) => (answer = { resolve, reject })));
  const loading = load();
  return {
    resolve: async (value: unknown) => (answer.resolve(value), await loading),
    reject: async (reason: string) => (answer.reject(reason), await loading),
  };
}

afterEach(() => {
  fake.reset();
  clearVaultState();
  vi.restoreAllMocks();
});

describe('the lists loaded after an unlock', () => {
  it.each(lists)('$command answered after a lock brings nothing back into the page', async ({ command, answer, load, held }) => {
    const pending = heldLoad(command, load);
    await vi.waitFor(() => expect(fake.callsOf(command)).toHaveLength(1));
    clearVaultState();
    await pending.resolve(answer);
    expect(held()).toEqual([]);
  });

  it.each(lists)('$command answered while open fills the page', async ({ command, answer, load, held }) => {
    const pending = heldLoad(command, load);
    await vi.waitFor(() => expect(fake.callsOf(command)).toHaveLength(1));
    await pending.resolve(answer);
    expect(JSON.stringify(held())).toContain('rivate');
  });

  it.each(lists)('$command refused because the vault locked is no failure; refused while open it is', async ({ command, load }) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let open = false;
    fake.on('is_unlocked', () => open);

    let pending = heldLoad(command, load);
    await vi.waitFor(() => expect(fake.callsOf(command)).toHaveLength(1));
    await pending.reject('vault is locked');
    expect(errors).not.toHaveBeenCalled();

    open = true;
    pending = heldLoad(command, load);
    await vi.waitFor(() => expect(fake.callsOf(command)).toHaveLength(2));
    await pending.reject('disk I/O error');
    expect(errors).toHaveBeenCalledWith(expect.stringMatching(/^Failed to load /), 'disk I/O error');
  });
});
