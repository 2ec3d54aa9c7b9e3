import { describe, expect, it, vi } from 'vitest';
import { get, type Readable } from 'svelte/store';
import * as stores from './stores';
import * as notes from './notes';
import * as files from './files';
import * as drag from './drag';
import * as search from './notes/searchIndex';
import { clearVaultState, onVaultLock } from './session';
import { InThreadIndexHost } from './notes/indexHost';

const SECRET = 'zq-secret';

function allStores(): [string, Readable<unknown>][] {
  const modules: Record<string, unknown> = { ...stores, ...notes, ...files, ...drag, ...search };
  return Object.entries(modules).filter(
    (entry): entry is [string, Readable<unknown>] =>
      typeof entry[1] === 'object' && entry[1] !== null && 'subscribe' in entry[1],
  );
}

function text(value: unknown): string {
  return JSON.stringify(value, (_k, v: unknown) => (v instanceof Map ? [...v.entries()] : v));
}

describe('a lock', () => {
  it('leaves no note text, file name, folder name or tag in any store, nor in the search index', () => {
    const index = new InThreadIndexHost();
    search.useIndexHost(index);
    const note = { id: 'n', title: `${SECRET} title`, folder_id: 'f', created_at: 1, updated_at: 1, tags: [`${SECRET} tag`], pinned: false };
    const folder = { id: 'f', name: `${SECRET} folder`, parent_id: null, sort_order: 0 };
    notes.notes.set([note]);
    notes.folders.set([folder]);
    notes.allTags.set([`${SECRET} tag`]);
    notes.activeTagFilter.set(`${SECRET} tag`);
    notes.activeNoteId.set('n');
    search.setIndexEntry('n', SECRET, { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${SECRET} body` }] }] }, [SECRET]);
    notes.customTemplates.set([{ id: 't', name: SECRET, description: SECRET, sort_order: 0, created_at: 0, updated_at: 0 }]);
    notes.revisionList.set([{ id: 1, note_id: 'n', created_at: 0, size: 3 }]);
    notes.noteTitleSignal.set({ id: 'n', title: SECRET, n: 1 });
    stores.currentView.set('files');
    stores.settingsPanelOpen.set(true);
    notes.historyPanelOpen.set(true);
    files.allAttachments.set([{ id: 'a', name: `${SECRET}.pdf`, mime_type: 'application/pdf', size_plaintext: 1, created_at: 0, folder_id: null, tags: [SECRET] }]);
    files.fileFolders.set([{ ...folder, id: 'ff' }]);
    files.allFileTags.set([SECRET]);
    files.activeFileTagFilter.set(SECRET);
    drag.drag.set({ active: true, kind: 'note', id: 'n', label: SECRET, x: 1, y: 1, target: null });
    // What may stay: the user's own view choices.
    notes.searchQuery.set('meeting');
    notes.activeFolderId.set('f');
    files.fileSortBy.set('size');
    const hook = vi.fn();
    const remove = onVaultLock(hook);

    clearVaultState();

    const leaks = allStores().filter(([, store]) => text(get(store)).includes(SECRET));
    expect(leaks.map(([name]) => name)).toEqual([]);
    expect(index.work.engine.size).toBe(0);
    expect(index.work.engine.text()).not.toContain(SECRET);
    expect(hook).toHaveBeenCalledOnce();
    expect(get(stores.currentView)).toBe('notes');
    expect(get(stores.settingsPanelOpen) || get(notes.historyPanelOpen)).toBe(false);
    expect([get(notes.searchQuery), get(notes.activeFolderId), get(files.fileSortBy)]).toEqual(['meeting', 'f', 'size']);
    remove();
  });

  it('runs every hook even when one throws', () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    const removeA = onVaultLock(() => {
      throw new Error('broken view');
    });
    const removeB = onVaultLock(after);
    clearVaultState();
    expect(after).toHaveBeenCalledOnce();
    expect(errors).toHaveBeenCalled();
    removeA();
    removeB();
    errors.mockRestore();
  });
});
