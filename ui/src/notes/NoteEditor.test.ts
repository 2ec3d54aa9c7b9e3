// @vitest-environment jsdom
import './testing/editorDom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import type { Editor } from '@tiptap/core';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import type { Folder, Note } from '../state/records';
import { holdSettingsSaves } from '../state/testing/heldSettings';

// jsdom lays nothing out: the editor column's width is never measured.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({
  sendCommand: fakeSendCommand(fake),
  saveDialog: vi.fn(async () => null),
}));

const { default: NoteEditor } = await import('./NoteEditor.svelte');
const { appSettings } = await import('../state/stores');
const { DEFAULT_SETTINGS } = await import('../state/settings');
const { activeNoteId, flushEditor, folders, notes, patchNoteSummary } = await import('../state/notes');
const { clearVaultState } = await import('../state/session');

const folder = (id: string, name: string): Folder => ({ id, name, parent_id: null, sort_order: 0 });
const emptyBody = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph' }] });

let stored: Record<string, Note>;

function note(id: string, title: string, folder_id: string | null = null): Note {
  return { id, title, body: emptyBody, folder_id, created_at: 1, updated_at: 1, tags: [], pinned: false };
}

beforeEach(() => {
  fake.reset();
  stored = { a: note('a', 'Alpha'), b: note('b', 'Beta'), c: note('c', 'Gamma') };
  fake.on('get_note', (args) => {
    const found = stored[args.id as string];
    if (!found) throw 'Query returned no rows';
    return { ...found };
  });
  fake.on('update_note', (args) => {
    stored[args.id as string] = { ...stored[args.id as string]!, title: args.title as string, body: args.body as string };
    return null;
  });
  notes.set(Object.values(stored).map(({ body: _body, ...summary }) => summary));
});

afterEach(() => {
  cleanup();
  clearVaultState();
  vi.restoreAllMocks();
});

function editor(): Editor {
  const body = screen.getByRole('textbox', { name: 'Note body' });
  return (body as HTMLElement & { editor: Editor }).editor;
}

function textOf(body: string | undefined): string {
  return JSON.stringify(JSON.parse(body ?? '{}')).match(/"text":"([^"]*)"/)?.[1] ?? '';
}

async function openNote(id: string, title: string) {
  activeNoteId.set(id);
  await waitFor(() => expect((screen.getByLabelText('Note title') as HTMLInputElement).value).toBe(title));
  await waitFor(() => expect(screen.getByRole('textbox', { name: 'Note body' })).toBeTruthy());
}

const saveState = () => document.querySelector('.save-state')?.textContent?.trim();

describe('NoteEditor saving', { timeout: 20_000 }, () => {
  it('switching notes saves the note being left before the next loads; the next starts clean', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    editor().commands.insertContent('left behind');
    activeNoteId.set('b');
    await waitFor(() => expect((screen.getByLabelText('Note title') as HTMLInputElement).value).toBe('Beta'));
    const names = fake.calls.map((call) => `${call.name}:${String(call.args.id ?? call.args.noteId)}`);
    expect(names.indexOf('update_note:a')).toBeGreaterThanOrEqual(0);
    expect(names.indexOf('update_note:a')).toBeLessThan(names.indexOf('get_note:b'));
    expect(textOf(stored.a!.body)).toBe('left behind');
    await new Promise((done) => setTimeout(done, 900));
    expect(fake.callsOf('update_note').filter((args) => args.id === 'b')).toHaveLength(0);
    expect(saveState()).toBe('Saved');
  });

  it('an edit made while a save is in flight stays unsaved and is written by the next save', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    let finish: (() => void) | null = null;
    fake.on('update_note', (args) => {
      stored.a = { ...stored.a!, body: args.body as string };
      return new Promise<null>((done) => (finish = () => done(null)));
    });
    editor().commands.insertContent('one');
    const flushed = flushEditor();
    await waitFor(() => expect(finish).not.toBeNull());
    await waitFor(() => expect(saveState()).toBe('Saving'));
    editor().commands.insertContent(' two');
    const first = finish!;
    finish = null;
    first();
    await flushed;
    await waitFor(() => expect(saveState()).toBe('Unsaved'));
    await waitFor(() => expect(finish).not.toBeNull(), { timeout: 2000 });
    finish!();
    await waitFor(() => expect(saveState()).toBe('Saved'));
    expect(textOf(stored.a!.body)).toBe('one two');
  });

  it('the first save captures a revision, a later one within five minutes does not, Ctrl+S always does', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    editor().commands.insertContent('x');
    await flushEditor();
    expect(fake.callsOf('capture_revision')).toEqual([{ noteId: 'a' }]);
    editor().commands.insertContent('y');
    await flushEditor();
    expect(fake.callsOf('capture_revision')).toHaveLength(1);
    await fireEvent.keyDown(window, { key: 's', ctrlKey: true });
    await waitFor(() => expect(fake.callsOf('capture_revision')).toHaveLength(2));
    await fireEvent.keyDown(window, { key: 'S', ctrlKey: true, shiftKey: true });
    expect(fake.callsOf('update_note')).toHaveLength(3);
  });

  it('an empty title is stored as "Untitled Note" while the field keeps showing the placeholder', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    await fireEvent.input(screen.getByLabelText('Note title'), { target: { value: '' } });
    await flushEditor();
    expect(fake.callsOf('update_note').at(-1)?.title).toBe('Untitled Note');
    expect((screen.getByLabelText('Note title') as HTMLInputElement).value).toBe('');
    expect(screen.getByRole('navigation', { name: 'Location' }).textContent).toContain('Untitled note');
  });
});

describe('NoteEditor follows its folder', { timeout: 20_000 }, () => {
  it('a move elsewhere on the page shows in the location and is kept by the next save', async () => {
    folders.set([folder('w', 'Work')]);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    patchNoteSummary('a', { folder_id: 'w' });
    await waitFor(() => expect(screen.getByRole('navigation', { name: 'Location' }).textContent).toContain('Work'));
    editor().commands.insertContent('x');
    await flushEditor();
    expect(fake.callsOf('update_note').at(-1)?.folderId).toBe('w');
  });

  it('a deleted folder takes the note out, so the save names no folder that is gone', async () => {
    stored.a = note('a', 'Alpha', 'w');
    folders.set([folder('w', 'Work')]);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    folders.set([]);
    editor().commands.insertContent('x');
    await flushEditor();
    expect(fake.callsOf('update_note').at(-1)?.folderId).toBeNull();
    expect(screen.getByRole('navigation', { name: 'Location' }).textContent).toContain('All Notes');
  });

  it('a save refused for a folder that is gone reads the note\'s folder back and saves again', async () => {
    stored.a = note('a', 'Alpha', 'gone');
    render(NoteEditor);
    await openNote('a', 'Alpha');
    stored.a = { ...stored.a!, folder_id: null };
    fake.on('update_note', (args) => {
      if (args.folderId === 'gone') throw 'FOREIGN KEY constraint failed';
      stored.a = { ...stored.a!, body: args.body as string };
      return null;
    });
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    editor().commands.insertContent('kept');
    await flushEditor();
    expect(fake.callsOf('update_note').map((args) => args.folderId)).toEqual(['gone', null]);
    expect(textOf(stored.a!.body)).toBe('kept');
    expect(saveState()).toBe('Saved');
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('NoteEditor lock', { timeout: 20_000 }, () => {
  it('a lock drops the open note from the page', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    editor().commands.insertContent('secret words');
    await flushEditor();
    clearVaultState();
    await waitFor(() => expect(screen.queryByRole('textbox', { name: 'Note body' })).toBeNull());
    expect(document.body.textContent).not.toContain('secret words');
    expect(document.body.textContent).not.toContain('Alpha');
  });
});

describe('NoteEditor loading', { timeout: 20_000 }, () => {
  /** Opens note "a" with its load held until the test answers it; returns the answer. */
  async function heldLoad(): Promise<(refusal: string) => Promise<void>> {
    let refuse!: (reason: string) => void;
    fake.on('get_note', () => new Promise((_resolve, reject) => (refuse = reject)));
    render(NoteEditor);
    activeNoteId.set('a');
    await waitFor(() => expect(fake.callsOf('get_note')).toHaveLength(1));
    return async (refusal) => {
      refuse(refusal);
      // Every step of the refused load runs on promises: they have all run before the next task.
      await new Promise((done) => setTimeout(done, 0));
    };
  }

  it.each([
    ['the page locked while it was on its way', true],
    ['the vault was locked before the lock reached the page', false],
  ])('a load refused because %s is no failure', async (_case, pageLocked) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('is_unlocked', () => false);
    const answer = await heldLoad();
    if (pageLocked) clearVaultState();
    await answer('vault is locked');
    expect(errors).not.toHaveBeenCalled();
  });

  it('a load refused while the vault is open is reported', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('is_unlocked', () => true);
    const answer = await heldLoad();
    await answer('Query returned no rows');
    expect(errors).toHaveBeenCalledWith('Failed to load note:', 'Query returned no rows');
  });
});

describe('NoteEditor and bodies the page never writes', { timeout: 20_000 }, () => {
  const words = 'only copy of loose words';
  const loose = { type: 'paragraph', content: [{ type: 'text', text: words }] };
  const withBody = (id: string, title: string, body: unknown): Note => ({ ...note(id, title), body: JSON.stringify(body) });
  const bodyText = () => screen.getByRole('textbox', { name: 'Note body' }).textContent ?? '';
  const alpha = () => withBody('a', 'Alpha', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'alpha text' }] }] });

  it.each([
    ['content that is one node', { type: 'doc', content: loose }],
    ['a link whose address is a number', { type: 'doc', content: [{ type: 'paragraph', content: [{ ...loose.content[0], marks: [{ type: 'link', attrs: { href: 123 } }] }] }] }],
  ])('a body with %s opens with its words, an edit of the title saves them, and the next note opens', async (_shape, body) => {
    stored.a = alpha();
    stored.b = withBody('b', 'Beta', body);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    await openNote('b', 'Beta');
    await waitFor(() => expect(bodyText()).toContain(words));
    await fireEvent.input(screen.getByLabelText('Note title'), { target: { value: 'Beta!' } });
    await flushEditor();
    expect(fake.callsOf('update_note').map((args) => args.id)).toEqual(['b']);
    expect(stored.b!.body).toContain(words);
    expect(saveState()).toBe('Saved');
    await openNote('a', 'Alpha');
    await waitFor(() => expect(bodyText()).toBe('alpha text'));
  });

  it('a body the editor fails to draw leaves the note shown before whole, title and body, and saving it', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const linked = { type: 'doc', content: [{ type: 'paragraph', content: [{ ...loose.content[0], marks: [{ type: 'link', attrs: { href: 'https://example.org/' } }] }] }] };
    stored.a = alpha();
    stored.b = withBody('b', 'Beta', linked);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    const link = editor().schema.marks.link!.spec;
    const draw = link.toDOM;
    link.toDOM = () => {
      throw new TypeError('cannot draw');
    };
    try {
      activeNoteId.set('b');
      await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to load note:', new TypeError('cannot draw')));
    } finally {
      link.toDOM = draw;
    }
    expect((screen.getByLabelText('Note title') as HTMLInputElement).value).toBe('Alpha');
    expect(bodyText()).toBe('alpha text');
    expect(screen.queryByText('Loading…')).toBeNull();
    editor().commands.insertContent('more ');
    await waitFor(() => expect(saveState()).toBe('Unsaved'));
    await flushEditor();
    expect(fake.callsOf('update_note').map((args) => args.id)).toEqual(['a']);
    expect(stored.a!.body).toContain('more alpha text');
    await openNote('c', 'Gamma');
    await waitFor(() => expect(bodyText()).toBe(''));
  });

  it('a first note whose body the editor cannot draw leaves the empty state, and the next note opens', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { NoteEditorEngine } = await import('./editor/engine');
    vi.spyOn(NoteEditorEngine.prototype, 'setDocument').mockReturnValueOnce({ shown: false, error: new TypeError('cannot draw') });
    stored.a = alpha();
    render(NoteEditor);
    activeNoteId.set('b');
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to load note:', new TypeError('cannot draw')));
    await waitFor(() => expect(screen.getByText('Double-click a note title to rename it.')).toBeTruthy());
    expect(screen.queryByLabelText('Note title')).toBeNull();
    await openNote('a', 'Alpha');
    await waitFor(() => expect(bodyText()).toBe('alpha text'));
    expect(fake.callsOf('update_note')).toEqual([]);
  });
});

describe('NoteEditor header and links', { timeout: 20_000 }, () => {
  it('the header holds the location, then the outline, toolbar, history, archive, move and save buttons, nothing else', async () => {
    render(NoteEditor);
    await openNote('a', 'Alpha');
    const header = screen.getByRole('navigation', { name: 'Location' }).parentElement!;
    expect(within(header).getAllByRole('button').map((button) => button.getAttribute('aria-label'))).toEqual([
      'Toggle outline',
      'Toggle formatting toolbar mode',
      'History',
      'Archive',
      'Move to folder',
      'Save',
    ]);
  });

  it.each([
    ['a click', { button: 0 }, 'click'],
    ['Ctrl+click', { button: 0, ctrlKey: true }, 'click'],
    ['a middle click', { button: 1 }, 'auxclick'],
  ] as const)('%s on a link in the text opens nothing', async (_how, init, type) => {
    const link = { type: 'text', text: 'the site', marks: [{ type: 'link', attrs: { href: 'https://example.org/' } }] };
    stored.a = { ...note('a', 'Alpha'), body: JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [link] }] }) };
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    const anchor = await within(screen.getByRole('textbox', { name: 'Note body' })).findByRole('link', { name: 'the site' });
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    anchor.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(opened).not.toHaveBeenCalled();
  });
});

describe('NoteEditor header settings', { timeout: 20_000 }, () => {
  it('two switches pressed while the first is still being saved both stay switched', async () => {
    const backend = holdSettingsSaves(fake, DEFAULT_SETTINGS);
    appSettings.set({ ...DEFAULT_SETTINGS });
    render(NoteEditor);
    await openNote('a', 'Alpha');
    await fireEvent.click(screen.getByRole('button', { name: 'Toggle outline' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Toggle formatting toolbar mode' }));
    await backend.answerAll();
    expect(backend.stored).toEqual({ ...DEFAULT_SETTINGS, outline_visible: false, editor_toolbar_mode: 'persistent' });
    expect(screen.getByRole('button', { name: 'Toggle outline' }).getAttribute('aria-pressed')).toBe('false');
    expect(screen.getByRole('button', { name: 'Toggle formatting toolbar mode' }).getAttribute('aria-pressed')).toBe('true');
    appSettings.set({ ...DEFAULT_SETTINGS });
  });
});

describe('NoteEditor tags', { timeout: 20_000 }, () => {
  it.each<[string, () => Promise<unknown>]>([
    ['an added tag', async () => {
      const input = screen.getByRole('textbox', { name: 'Add tag' });
      await fireEvent.input(input, { target: { value: 'urgent' } });
      await fireEvent.keyDown(input, { key: 'Enter' });
    }],
    ['a removed tag', () => fireEvent.click(screen.getByRole('button', { name: 'Remove tag work' }))],
  ])('after %s the vault refused, the chips show the tags it holds', async (_change, change) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    stored.a = { ...stored.a!, tags: ['work', 'home'] };
    fake.on('set_note_tags', () => {
      throw 'database is locked';
    });
    fake.on('get_note_tags', (args) => [...stored[args.id as string]!.tags]);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    const chips = () => [...document.querySelectorAll('.chip-text')].map((chip) => chip.textContent);
    await waitFor(() => expect(chips()).toEqual(['work', 'home']));
    await change();
    await waitFor(() => expect(errors).toHaveBeenCalledWith('Failed to save tags:', 'database is locked'));
    await waitFor(() => expect(chips()).toEqual(['work', 'home']));
  });
  it('shows a tag the note holds twice, and an empty one, as chips of their own; a chip removes only itself', async () => {
    stored.a = { ...stored.a!, tags: ['b', 'a', 'b', ''] };
    fake.on('set_note_tags', () => null);
    fake.on('list_all_tags', () => ['', 'a', 'b']);
    render(NoteEditor);
    await openNote('a', 'Alpha');
    await waitFor(() => expect(screen.getAllByRole('button', { name: /^Remove tag/ })).toHaveLength(4));
    expect([...document.querySelectorAll('.chip-text')].map((chip) => chip.textContent)).toEqual(['b', 'a', 'b', '']);
    await fireEvent.click(screen.getAllByRole('button', { name: 'Remove tag b' })[1]!);
    await waitFor(() => expect(fake.callsOf('set_note_tags')).toEqual([{ id: 'a', tags: ['b', 'a', ''] }]));
    expect([...document.querySelectorAll('.chip-text')].map((chip) => chip.textContent)).toEqual(['b', 'a', '']);
  });
});
