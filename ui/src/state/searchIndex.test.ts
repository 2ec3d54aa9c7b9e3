import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from './testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('./bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

const {
  buildSearchIndex,
  computeVisibleNotes,
  flushIndexSave,
  forgetIndexEntry,
  loadOrBuildSearchIndex,
  loadSearchIndex,
  patchIndexEntry,
  resetSearchIndex,
  setIndexEntry,
} = await import('./searchIndex');
const { searchIndex } = await import('./stores');
const { forgetNote } = await import('./notes');
import type { Folder, NoteSummary, SearchEntry } from './records';
import { BODY_TEXT_CASES } from '../shared/testing/bodyTextCases';

const doc = (...texts: string[]) => ({ type: 'doc', content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });
const entry = (id: string, body_text = '', title = id, tags: string[] = []): SearchEntry => ({ id, title, body_text, tags });
const savedIds = () => fake.callsOf('save_search_index').map((a) => (JSON.parse(a.data as string) as SearchEntry[]).map((e) => e.id));

beforeEach(() => {
  vi.useFakeTimers();
  fake.reset();
  resetSearchIndex();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the body text of an entry the page makes', () => {
  const bodyTextOfEntry = (document: unknown): string | undefined => {
    setIndexEntry('n', 'T', document, []);
    return get(searchIndex).get('n')?.body_text;
  };

  it.each(BODY_TEXT_CASES.map((c) => [c.name, c] as const))('%s: the text the backend builds for the same body', (_name, c) => {
    expect(bodyTextOfEntry(c.document)).toBe(c.body_text);
  });

  it('is trimmed of Unicode white space only, as the backend trims it', () => {
    expect(bodyTextOfEntry(doc('\u0085next line\u0085'))).toBe('next line');
    expect(bodyTextOfEntry(doc('\ufeffmarked\ufeff'))).toBe('\ufeffmarked\ufeff');
  });

  it('reads a body nested far deeper than the call stack', () => {
    let node: Record<string, unknown> = { type: 'text', text: 'deep' };
    for (let i = 0; i < 50_000; i += 1) node = { type: 'blockquote', content: [node] };
    expect(bodyTextOfEntry({ type: 'doc', content: [node] })).toBe('deep');
  });
});

describe('saving the index', () => {
  it('saves once, 800 ms after the last of ten quick edits', async () => {
    fake.on('load_search_index', () => '[]');
    await loadSearchIndex();
    for (let i = 0; i < 10; i++) {
      setIndexEntry('n1', `title ${i}`, doc('x'), []);
      await vi.advanceTimersByTimeAsync(700);
    }
    expect(fake.callsOf('save_search_index')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(savedIds()).toEqual([['n1']]);
  });

  it('saves exactly the JSON text of the whole index, also after entries were written out and then changed', async () => {
    const stored = [entry('a', 'first "quoted" body', 'A', ['x']), entry('b', 'line\nbreak \u00e9\u{1f600}', 'B')];
    fake.on('load_search_index', () => JSON.stringify(stored));
    await loadSearchIndex();
    await vi.runAllTimersAsync();
    setIndexEntry('c', 'C', doc('new'), ['t']);
    await vi.advanceTimersByTimeAsync(800);
    patchIndexEntry('a', { title: 'A renamed' });
    forgetIndexEntry('b');
    await vi.advanceTimersByTimeAsync(800);
    const texts = fake.callsOf('save_search_index').map((a) => a.data as string);
    expect(texts).toEqual([
      JSON.stringify([...stored, entry('c', 'new', 'C', ['t'])]),
      JSON.stringify([{ ...stored[0], title: 'A renamed' }, entry('c', 'new', 'C', ['t'])]),
    ]);
  });

  it('never saves before the index was loaded or built, so a partial index cannot overwrite the stored one', async () => {
    fake.on('load_search_index', () => {
      throw 'failed to decrypt search index';
    });
    fake.on('build_search_index', () => {
      throw 'disk error';
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    setIndexEntry('new', 'Quick Capture', doc('clip'), []);
    await loadOrBuildSearchIndex();
    await vi.advanceTimersByTimeAsync(2000);
    await flushIndexSave();
    expect(fake.callsOf('save_search_index')).toHaveLength(0);
  });

  it('keeps a change made while the index was loading and saves the merged index', async () => {
    let answer!: (text: string) => void;
    fake.on('load_search_index', () => new Promise<string>((resolve) => (answer = resolve)));
    const loading = loadSearchIndex();
    setIndexEntry('captured', 'Quick Capture', doc('during load'), []);
    patchIndexEntry('old', { title: 'renamed' });
    answer(JSON.stringify([entry('old', 'body'), entry('other')]));
    expect(await loading).toBe(true);
    expect([...get(searchIndex).keys()]).toEqual(['old', 'other', 'captured']);
    expect(get(searchIndex).get('old')!.title).toBe('renamed');
    await vi.advanceTimersByTimeAsync(800);
    expect(savedIds()).toEqual([['old', 'other', 'captured']]);
  });

  it('discards a load or build that answers after a lock', async () => {
    let answerLoad!: (text: string | null) => void;
    fake.on('load_search_index', () => new Promise((resolve) => (answerLoad = resolve)));
    const loading = loadOrBuildSearchIndex();
    resetSearchIndex();
    answerLoad(null);
    await loading;
    expect(fake.callsOf('build_search_index')).toHaveLength(0);

    let answerBuild!: (list: SearchEntry[]) => void;
    fake.on('build_search_index', () => new Promise((resolve) => (answerBuild = resolve)));
    const building = buildSearchIndex();
    resetSearchIndex();
    answerBuild([entry('secret', 'decrypted text')]);
    await building;
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(searchIndex).size).toBe(0);
    expect(fake.callsOf('save_search_index')).toHaveLength(0);
  });

  it('rebuilds when the saved index is JSON but no list, and saves the rebuilt one at once', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('load_search_index', () => '{"id": "x"}');
    fake.on('build_search_index', () => [entry('a', 'alpha'), entry('b')]);
    await loadOrBuildSearchIndex();
    expect(errors).toHaveBeenCalledWith('Failed to load search index:', expect.anything());
    await vi.advanceTimersByTimeAsync(0);
    expect(savedIds()).toEqual([['a', 'b']]);
  });

  it('flushes at once, and renaming a note without an entry adds nothing and saves nothing', async () => {
    fake.on('load_search_index', () => JSON.stringify([entry('a')]));
    await loadSearchIndex();
    patchIndexEntry('missing', { title: 'x' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('save_search_index')).toHaveLength(0);
    expect(get(searchIndex).has('missing')).toBe(false);
    forgetNote('a');
    await flushIndexSave();
    expect(savedIds()).toEqual([[]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(fake.callsOf('save_search_index')).toHaveLength(1);
  });

  it('logs a refused load, unless the vault was locked under it before the page heard of the lock', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('load_search_index', () => {
      throw 'vault is locked';
    });
    fake.on('is_unlocked', () => false);
    await expect(loadSearchIndex()).resolves.toBe(false);
    expect(errors).not.toHaveBeenCalled();
    fake.on('load_search_index', () => {
      throw 'disk error';
    });
    fake.on('is_unlocked', () => true);
    await expect(loadSearchIndex()).resolves.toBe(false);
    expect(errors).toHaveBeenCalledWith('Failed to load search index:', 'disk error');
  });

  it('logs a failed flush and still resolves', async () => {
    fake.on('load_search_index', () => '[]');
    await loadSearchIndex();
    fake.on('save_search_index', () => {
      throw 'vault is locked';
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await expect(flushIndexSave()).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith('Failed to flush search index:', 'vault is locked');
  });
});

describe('visibleNotes', () => {
  const folderList: Folder[] = [
    { id: 'work', name: 'Work', parent_id: null, sort_order: 1 },
    { id: 'arch', name: 'Archive', parent_id: null, sort_order: 2 },
    { id: 'sub', name: 'Old', parent_id: 'arch', sort_order: 3 },
  ];
  const n = (id: string, f: Partial<NoteSummary> = {}): NoteSummary => ({
    id, title: id, folder_id: null, created_at: 0, updated_at: 0, tags: [], pinned: false, ...f,
  });
  const all = [
    n('team', { title: 'Team meeting notes', folder_id: 'work', updated_at: 5 }),
    n('tagged', { title: 'Groceries', tags: ['Work'], updated_at: 4 }),
    n('home', { title: 'Chores', tags: ['homework'], updated_at: 4 }),
    n('archived', { title: 'Old meeting', folder_id: 'arch', updated_at: 3 }),
    n('deep', { title: 'Deep archived', folder_id: 'sub', updated_at: 2 }),
    n('bodyonly', { title: 'Untitled', updated_at: 1 }),
    n('pinned', { title: 'Pinned', pinned: true, updated_at: 0 }),
  ];
  const index = new Map([
    ['bodyonly', entry('bodyonly', 'the ZEBRA crossing')],
    ['team', entry('team', 'notes #work')],
  ]);
  const visible = (over: Partial<Parameters<typeof computeVisibleNotes>[0]> = {}) =>
    computeVisibleNotes({
      notes: all, searchQuery: '', activeTagFilter: null, activeFolderId: null, searchIndex: index,
      folders: folderList, settings: { note_sort_by: 'updated', note_sort_dir: 'desc' }, ...over,
    }).map((x) => x.id);

  it.each([
    ['nothing hides only the archive folder (its subfolders stay)', {}, ['pinned', 'team', 'tagged', 'home', 'deep', 'bodyonly']],
    ['a trimmed, case-insensitive title match', { searchQuery: '  Meeting ' }, ['team']],
    ['a body word', { searchQuery: 'zebra' }, ['bodyonly']],
    ['"#" alone: every note with a tag', { searchQuery: '#' }, ['tagged', 'home']],
    ['"#wor": a tag containing it', { searchQuery: '#wor' }, ['tagged', 'home']],
    ['a whole text with "#" inside is plain substring', { searchQuery: 'notes #work' }, ['team']],
    ['the archive folder itself', { activeFolderId: 'arch', searchQuery: 'meeting' }, ['archived']],
    ['a folder without its subfolders', { activeFolderId: 'arch' }, ['archived']],
    ['an exact tag filter with a "#" query', { activeTagFilter: 'homework', searchQuery: '#work' }, ['home']],
    ['an exact tag filter is case-sensitive', { activeTagFilter: 'work' }, []],
  ])('%s', (_name, over, expected) => {
    expect(visible(over)).toEqual(expected);
  });

  it('keeps notes of equal time in the order of the notes store', () => {
    expect(visible({ searchQuery: 'o' }).filter((id) => id === 'tagged' || id === 'home')).toEqual(['tagged', 'home']);
  });
});

describe('the visibleNotes store while typing', () => {
  it('gives the same notes as a fresh computation at every keystroke, forward and back', async () => {
    const { visibleNotes } = await import('./searchIndex');
    const stores = await import('./stores');
    const n = (id: string, title: string, folder_id: string | null = null): NoteSummary => ({
      id, title, folder_id, created_at: 0, updated_at: Number(id), tags: [], pinned: false,
    });
    const list = [n('1', 'kayak trip'), n('2', 'kale salad'), n('3', 'Archive kayak', 'arch'), n('4', 'bike')];
    stores.notes.set(list);
    stores.folders.set([{ id: 'arch', name: 'Archive', parent_id: null, sort_order: 0 }]);
    stores.searchIndex.set(new Map([['4', entry('4', 'kayak rack')]]));
    const { get } = await import('svelte/store');
    const fresh = () =>
      computeVisibleNotes({
        notes: get(stores.notes), searchQuery: get(stores.searchQuery), activeTagFilter: get(stores.activeTagFilter),
        activeFolderId: get(stores.activeFolderId), searchIndex: get(stores.searchIndex), folders: get(stores.folders),
        settings: get(stores.appSettings),
      }).map((x) => x.id);
    const stop = visibleNotes.subscribe(() => {});
    const steps: (() => void)[] = [
      ...['k', 'ka', 'kay', 'kayak', 'kayak ', 'kay', 'ka', '#', '#k', ''].map((q) => () => stores.searchQuery.set(q)),
      () => stores.searchQuery.set('ka'),
      () => stores.activeFolderId.set('arch'),
      () => stores.searchQuery.set('kay'),
      () => stores.searchIndex.set(new Map([['2', entry('2', 'kayak')]])),
      () => stores.searchQuery.set('kaya'),
    ];
    for (const step of steps) {
      step();
      expect(get(visibleNotes).map((x) => x.id)).toEqual(fresh());
    }
    expect(get(visibleNotes).map((x) => x.id)).toEqual(['3']);

    // A longer query that does not continue where its prefix was first found, but further on; a
    // title match whose body lacks the prefix; and more queries than are kept, deleted back again.
    stores.activeFolderId.set(null);
    stores.searchIndex.set(new Map([
      ['1', entry('1', 'kayo kay kayak kayaks')],
      ['2', entry('2', 'salad')],
      ['4', entry('4', 'kayak rack kayak racks')],
    ]));
    const typed = ['k', 'ka', 'kay', 'kaya', 'kayak', 'kayaks', 'kayak r', 'kayak ra', 'kayak racks', 'kal', 'kale'];
    for (let n = 0; n < 70; n++) typed.push(`kayak ${n}`);
    for (const q of [...typed, ...typed.slice(0, 11).reverse()]) {
      stores.searchQuery.set(q);
      expect(get(visibleNotes).map((x) => x.id), q).toEqual(fresh());
    }
    stores.searchQuery.set('kayaks');
    expect(get(visibleNotes).map((x) => x.id)).toEqual(['1']);
    stores.searchQuery.set('kale');
    expect(get(visibleNotes).map((x) => x.id)).toEqual(['2']);
    stop();
    stores.notes.set([]);
    stores.folders.set([]);
    stores.searchQuery.set('');
    stores.activeFolderId.set(null);
  });
});
