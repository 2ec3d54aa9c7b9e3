import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../bridge', () => ({ sendCommand: fakeSendCommand(fake) }));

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
  useIndexHost,
} = await import('./searchIndex');
const { InThreadIndexHost, WorkerIndexHost } = await import('./indexHost');
const { IndexWork, serveIndexRequests } = await import('./indexWork');
const { searchIndex } = await import('./stores');
const { forgetNote } = await import('.');
const { clearVaultState } = await import('../session');
const workspace = await import('../stores');
import type { IndexEngine } from './indexEngine';
import type { IndexReply, IndexRequest } from './indexWork';
import type { Folder, NoteSummary, SearchEntry } from '../records';
import { BODY_TEXT_CASES } from '../../shared/testing/bodyTextCases';

const doc = (...texts: string[]) => ({ type: 'doc', content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });
const entry = (id: string, body_text = '', title = id, tags: string[] = []): SearchEntry => ({ id, title, body_text, tags });
const savedIds = () => fake.callsOf('save_search_index').map((a) => (JSON.parse(a.data as string) as SearchEntry[]).map((e) => e.id));

/**
 * The index engine in a stand-in for a worker: every message is copied as a worker's would be and
 * delivered later (after the sender's code has run), in order, by the same code the real worker runs.
 */
function workerStandIn(): { worker: Worker; engine: IndexEngine } {
  const work = new IndexWork();
  let toPage: ((event: MessageEvent<IndexReply>) => void) | null = null;
  const serve = serveIndexRequests(work, (reply) => {
    const copy = structuredClone(reply);
    void Promise.resolve().then(() => toPage?.({ data: copy } as MessageEvent<IndexReply>));
  });
  const worker = {
    set onmessage(handler: (event: MessageEvent<IndexReply>) => void) {
      toPage = handler;
    },
    postMessage(request: IndexRequest) {
      const copy = structuredClone(request);
      void Promise.resolve().then(() => serve(copy));
    },
  };
  return { worker: worker as unknown as Worker, engine: work.engine };
}

const HOSTS = [
  ['in the page', () => {
    const host = new InThreadIndexHost();
    return { host, engine: host.work.engine };
  }],
  ['in a worker', () => {
    const { worker, engine } = workerStandIn();
    return { host: new WorkerIndexHost(worker), engine };
  }],
] as const;

let engine: IndexEngine;
function useHost(make: (typeof HOSTS)[number][1]): void {
  const made = make();
  useIndexHost(made.host);
  engine = made.engine;
}

beforeEach(() => {
  vi.useFakeTimers();
  fake.reset();
  useHost(HOSTS[0][1]);
  resetSearchIndex();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the body text of an entry the page makes', () => {
  const bodyTextOfEntry = (document: unknown): string | undefined => {
    setIndexEntry('n', 'T', document, []);
    return engine.get('n')?.body_text;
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

describe.each(HOSTS)('saving the index, the engine %s', (_where, make) => {
  beforeEach(() => {
    useHost(make);
    resetSearchIndex();
  });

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
    await vi.advanceTimersByTimeAsync(0);
    answer(JSON.stringify([entry('old', 'body'), entry('other')]));
    expect(await loading).toBe(true);
    expect([...get(searchIndex).keys()]).toEqual(['old', 'other', 'captured']);
    expect(engine.list().map((e) => e.id)).toEqual(['old', 'other', 'captured']);
    expect(engine.get('old')!.title).toBe('renamed');
    await vi.advanceTimersByTimeAsync(800);
    expect(savedIds()).toEqual([['old', 'other', 'captured']]);
  });

  it('discards a load or build that answers after a lock', async () => {
    let answerLoad!: (text: string | null) => void;
    fake.on('load_search_index', () => new Promise((resolve) => (answerLoad = resolve)));
    const loading = loadOrBuildSearchIndex();
    await vi.advanceTimersByTimeAsync(0);
    clearVaultState();
    await vi.advanceTimersByTimeAsync(0);
    answerLoad(null);
    await loading;
    expect(fake.callsOf('build_search_index')).toHaveLength(0);

    let answerBuild!: (list: SearchEntry[]) => void;
    fake.on('build_search_index', () => new Promise((resolve) => (answerBuild = resolve)));
    const building = buildSearchIndex();
    await vi.advanceTimersByTimeAsync(0);
    clearVaultState();
    await vi.advanceTimersByTimeAsync(0);
    answerBuild([entry('secret', 'decrypted text')]);
    await building;
    await vi.advanceTimersByTimeAsync(1000);
    expect(get(searchIndex).size).toBe(0);
    expect(engine.size).toBe(0);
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

/** Puts `entries` into the engine as the saved index. */
async function useEntries(entries: SearchEntry[]): Promise<void> {
  resetSearchIndex();
  fake.on('load_search_index', () => JSON.stringify(entries));
  await loadSearchIndex();
  await vi.advanceTimersByTimeAsync(0);
}

describe.each(HOSTS)('the visibleNotes store while typing, the engine %s', (_where, make) => {
  beforeEach(() => useHost(make));

  it('gives the same notes as a fresh computation at every keystroke, forward and back', async () => {
    const { visibleNotes } = await import('./searchIndex');
    const stores = await import('.');
    const n = (id: string, title: string, folder_id: string | null = null): NoteSummary => ({
      id, title, folder_id, created_at: 0, updated_at: Number(id), tags: [], pinned: false,
    });
    const list = [n('1', 'kayak trip'), n('2', 'kale salad'), n('3', 'Archive kayak', 'arch'), n('4', 'bike')];
    stores.notes.set(list);
    stores.folders.set([{ id: 'arch', name: 'Archive', parent_id: null, sort_order: 0 }]);
    let entries = new Map([['4', entry('4', 'kayak rack')]]);
    await useEntries([...entries.values()]);
    const fresh = () =>
      computeVisibleNotes({
        notes: get(stores.notes), searchQuery: get(stores.searchQuery), activeTagFilter: get(stores.activeTagFilter),
        activeFolderId: get(stores.activeFolderId), searchIndex: entries, folders: get(stores.folders),
        settings: get(workspace.appSettings),
      }).map((x) => x.id);
    const shown = async () => {
      await vi.advanceTimersByTimeAsync(0);
      return get(visibleNotes).map((x) => x.id);
    };
    const stop = visibleNotes.subscribe(() => {});
    const steps: (() => void | Promise<void>)[] = [
      ...['k', 'ka', 'kay', 'kayak', 'kayak ', 'kay', 'ka', '#', '#k', ''].map((q) => () => stores.searchQuery.set(q)),
      () => stores.searchQuery.set('ka'),
      () => stores.activeFolderId.set('arch'),
      () => stores.searchQuery.set('kay'),
      async () => {
        entries = new Map([['2', entry('2', 'kayak')]]);
        await useEntries([...entries.values()]);
      },
      () => stores.searchQuery.set('kaya'),
    ];
    for (const step of steps) {
      await step();
      expect(await shown()).toEqual(fresh());
    }
    expect(await shown()).toEqual(['3']);

    // A longer query that does not continue where its prefix was first found, but further on; a
    // title match whose body lacks the prefix; and more queries than are kept, deleted back again.
    stores.activeFolderId.set(null);
    entries = new Map([
      ['1', entry('1', 'kayo kay kayak kayaks')],
      ['2', entry('2', 'salad')],
      ['4', entry('4', 'kayak rack kayak racks')],
    ]);
    await useEntries([...entries.values()]);
    const typed = ['k', 'ka', 'kay', 'kaya', 'kayak', 'kayaks', 'kayak r', 'kayak ra', 'kayak racks', 'kal', 'kale'];
    for (let n = 0; n < 70; n++) typed.push(`kayak ${n}`);
    for (const q of [...typed, ...typed.slice(0, 11).reverse()]) {
      stores.searchQuery.set(q);
      expect(await shown(), q).toEqual(fresh());
    }
    stores.searchQuery.set('kayaks');
    expect(await shown()).toEqual(['1']);
    stores.searchQuery.set('kale');
    expect(await shown()).toEqual(['2']);
    stop();
    stores.notes.set([]);
    stores.folders.set([]);
    stores.searchQuery.set('');
    stores.activeFolderId.set(null);
  });
});

describe.each(HOSTS)('the visible notes of a generated vault, the engine %s', (_where, make) => {
  beforeEach(() => useHost(make));

  it('are the notes the rule gives, through typing, tags, folders, sorting and changed notes', async () => {
    const { visibleNotes } = await import('./searchIndex');
    const stores = await import('.');
    const { bodyTextOf } = await import('../../shared/bodyText');
    let seed = 20240520;
    const random = () => {
      seed = (seed + 0x6d2b79f5) >>> 0;
      let t = seed;
      t = Math.imul(t ^ (t >>> 15), t | 1);
      t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)]!;
    // Few letters, so that short queries match many notes and longer ones few; letters whose lower
    // case differs in length or that only look alike.
    const syllables = ['ka', 'ya', 'ki', 'ra', 'ne', 'Ka', 'k', 'a', 'é', 'É', 'ß', 'İ', 'ﬃ', '#'];
    const word = () => Array.from({ length: 1 + Math.floor(random() * 3) }, () => pick(syllables)).join('');
    const words = (n: number) => Array.from({ length: n }, word).join(' ');
    const TAGS = ['Work', 'homework', 'kayak', 'Ka Ya', 'é'];
    const folderList: Folder[] = [
      { id: 'work', name: 'Work', parent_id: null, sort_order: 0 },
      { id: 'arch', name: 'Archive', parent_id: null, sort_order: 1 },
      { id: 'sub', name: 'Old', parent_id: 'arch', sort_order: 2 },
    ];
    const folderIds = [null, null, 'work', 'arch', 'sub'];
    let list: NoteSummary[] = Array.from({ length: 160 }, (_, i) => ({
      id: `n${i}`, title: words(1 + Math.floor(random() * 3)), folder_id: pick(folderIds),
      created_at: Math.floor(random() * 20), updated_at: Math.floor(random() * 20),
      tags: TAGS.filter(() => random() < 0.25), pinned: random() < 0.1,
    }));
    const entries = new Map<string, SearchEntry>();
    for (const note of list) {
      if (random() < 0.85) entries.set(note.id, entry(note.id, words(Math.floor(random() * 30)), note.title, note.tags));
    }
    for (let i = 0; i < 5; i++) entries.set(`gone${i}`, entry(`gone${i}`, words(10)));
    stores.notes.set(list);
    stores.folders.set(folderList);
    await useEntries([...entries.values()]);
    const stop = visibleNotes.subscribe(() => {});
    const fresh = () =>
      computeVisibleNotes({
        notes: get(stores.notes), searchQuery: get(stores.searchQuery), activeTagFilter: get(stores.activeTagFilter),
        activeFolderId: get(stores.activeFolderId), searchIndex: entries, folders: get(stores.folders),
        settings: get(workspace.appSettings),
      }).map((x) => x.id);
    let query = '';
    const steps: [number, () => void][] = [
      [30, () => (query += pick([...syllables, ' ', 'a', 'k', 'y']))],
      [14, () => (query = query.slice(0, -1))],
      [3, () => (query = `#${pick(['', 'w', 'wor', 'k', 'ka y', 'É'])}`)],
      [3, () => (query = pick(['', '  ', ' kaya ', 'KA']))],
      [3, () => stores.activeTagFilter.set(random() < 0.5 ? null : pick(TAGS))],
      [3, () => stores.activeFolderId.set(pick([null, 'work', 'arch', 'sub']))],
      [2, () => workspace.appSettings.update((s) => ({ ...s, note_sort_by: pick(['updated', 'created', 'title']), note_sort_dir: pick(['asc', 'desc']) }))],
      [4, () => {
        const note = pick(list);
        const text = words(Math.floor(random() * 20));
        setIndexEntry(note.id, note.title, doc(text), note.tags);
        entries.set(note.id, entry(note.id, bodyTextOf(doc(text)), note.title, [...note.tags]));
      }],
      [2, () => {
        const note = pick(list);
        forgetIndexEntry(note.id);
        entries.delete(note.id);
      }],
      [2, () => {
        const note = pick(list);
        const title = words(2);
        patchIndexEntry(note.id, { title });
        const old = entries.get(note.id);
        if (old) entries.set(note.id, { ...old, title });
        list = list.map((n) => (n.id === note.id ? { ...n, title } : n));
        stores.notes.set(list);
      }],
    ];
    const total = steps.reduce((sum, [weight]) => sum + weight, 0);
    for (let i = 0; i < 700; i++) {
      let x = random() * total;
      const [, step] = steps.find(([weight]) => (x -= weight) < 0) ?? steps[0]!;
      step();
      stores.searchQuery.set(query);
      await vi.advanceTimersByTimeAsync(0);
      expect(get(visibleNotes).map((note) => note.id), `step ${i}, query ${JSON.stringify(query)}`).toEqual(fresh());
    }
    stop();
    stores.notes.set([]);
    stores.folders.set([]);
    stores.searchQuery.set('');
    stores.activeFolderId.set(null);
    stores.activeTagFilter.set(null);
    const { DEFAULT_SETTINGS } = await import('../settings');
    workspace.appSettings.set({ ...DEFAULT_SETTINGS });
  });
});
