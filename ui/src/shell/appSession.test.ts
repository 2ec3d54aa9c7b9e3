// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';

const fake = createFakeBackend();
vi.mock('../state/bridge', () => ({ sendCommand: fakeSendCommand(fake), listen: vi.fn(async () => () => {}) }));

const session = await import('./appSession');
const owner = await import('../state/session');
const notesState = await import('../state/notes');

beforeEach(() => {
  fake.reset();
  owner.unlocked.set(true);
});
afterEach(() => vi.restoreAllMocks());

describe('lockAndClear', () => {
  it('drops the page state even when the lock call fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('lock_vault', () => {
      throw 'database is locked';
    });
    notesState.notes.set([{ id: 'n', title: 'secret', folder_id: null, created_at: 0, updated_at: 0, tags: [], pinned: false }]);
    owner.recoveryWords.set(['abandon']);
    owner.recoveryDialogOpen.set(true);
    await session.lockAndClear();
    expect(get(owner.unlocked)).toBe(false);
    expect(get(notesState.notes)).toEqual([]);
    expect([get(owner.recoveryDialogOpen), get(owner.recoveryWords)]).toEqual([false, []]);
  });
});

describe('handleUnlocked', () => {
  it('loads the settings, then checks the recovery key, then asks for the lists and the index', async () => {
    let answerSettings = () => {};
    fake.on('load_settings', () => new Promise((done) => (answerSettings = () => done({}))));
    fake.on('has_recovery_key', () => true);
    fake.on('list_notes', () => []);
    fake.on('list_all_tags', () => []);
    fake.on('list_folders', () => []);
    fake.on('list_templates', () => []);
    fake.on('load_search_index', () => null);
    fake.on('build_search_index', () => []);
    const opening = session.handleUnlocked();
    expect(get(owner.unlocked)).toBe(true);
    await new Promise((done) => setTimeout(done, 50));
    expect(fake.calls.map((call) => call.name)).toEqual(['load_settings']);
    answerSettings();
    await opening;
    await vi.waitFor(() => expect(fake.callsOf('load_search_index')).toHaveLength(1));
    expect(fake.calls.map((call) => call.name).slice(0, 7)).toEqual([
      'load_settings',
      'has_recovery_key',
      'list_notes',
      'list_all_tags',
      'list_folders',
      'list_templates',
      'load_search_index',
    ]);
  });
});

describe('pingActivity', () => {
  it('reports at most once per 5 s (strictly more than 5,000 ms apart) and never while locked', () => {
    session.pingActivity(1_000_000);
    session.pingActivity(1_004_000);
    session.pingActivity(1_005_000);
    expect(fake.callsOf('record_activity')).toHaveLength(1);
    owner.unlocked.set(false);
    session.pingActivity(1_020_000);
    expect(fake.callsOf('record_activity')).toHaveLength(1);
    owner.unlocked.set(true);
    session.pingActivity(1_005_001);
    expect(fake.callsOf('record_activity')).toHaveLength(2);
  });
});

describe('clipboardToDoc', () => {
  it.each([
    ['empty', '', { type: 'doc', content: [{ type: 'paragraph' }] }],
    ['spaces kept', '   ', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: '   ' }] }] }],
    ['a lone carriage return does not split', 'a\rb', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a\rb' }] }] }],
  ])('%s', (_name, text, doc) => {
    expect(session.clipboardToDoc(text)).toEqual(doc);
  });

  it('cuts to 102,400 bytes of UTF-8 at a character the encoder can measure', () => {
    expect(session.clipToUtf8Bytes('a'.repeat(102_401), 102_400)).toHaveLength(102_400);
    const cut = session.clipToUtf8Bytes('€'.repeat(40_000), 102_400);
    expect([cut.length, new TextEncoder().encode(cut).length]).toEqual([34_133, 102_399]);
    const pairs = session.clipToUtf8Bytes('a' + '😀'.repeat(10), 8); // 1 + 4 bytes, then half a pair measured as 3
    expect(pairs).toBe('a😀\ud83d');
  });
});

describe('quickCapture', () => {
  it('does nothing while locked, and leaves the clipboard when the note cannot be made', async () => {
    const clipboard = { readText: vi.fn(async () => 'text'), writeText: vi.fn(async () => {}) };
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
    owner.unlocked.set(false);
    await session.quickCapture();
    expect(clipboard.readText).not.toHaveBeenCalled();
    owner.unlocked.set(true);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('create_note', () => {
      throw 'vault is locked';
    });
    await session.quickCapture();
    expect(clipboard.writeText).not.toHaveBeenCalled();
    expect(console.error).toHaveBeenCalledWith('Failed to create note from hotkey:', 'vault is locked');
  });
});
