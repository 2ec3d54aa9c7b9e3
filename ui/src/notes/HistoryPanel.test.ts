// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { get } from 'svelte/store';
import { createFakeBackend, fakeSendCommand } from '../state/testing/fakeBackend';
import type { RevisionInfo } from '../state/records';

const fake = createFakeBackend();
vi.mock('../state/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../state/bridge')>()),
  sendCommand: fakeSendCommand(fake),
}));

const { default: HistoryPanel } = await import('./HistoryPanel.svelte');
const { activeHistoryNoteId, activeNoteId, historyPanelOpen, noteReloadSignal, searchIndex } = await import('../state/notes');
const { clearVaultState } = await import('../state/session');

const doc = (...texts: string[]) => JSON.stringify({ type: 'doc', content: texts.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })) });

let revisions: RevisionInfo[];
let bodies: Map<number, string>;
let noteBody: string;

beforeEach(() => {
  fake.reset();
  noteBody = doc('now');
  bodies = new Map([
    [3, doc('third')],
    [2, 'plain words, not JSON'],
    [1, doc('first line', 'second line')],
  ]);
  revisions = [3, 2, 1].map((id) => ({ id, note_id: 'n', created_at: 1_700_000_000, size: 100 + id }));
  fake.on('list_revisions', () => revisions.filter((r) => bodies.has(r.id)));
  fake.on('get_revision', (args) => {
    const body = bodies.get(args.revisionId as number);
    if (body === undefined) throw 'Query returned no rows';
    return body;
  });
  fake.on('delete_revision', (args) => void bodies.delete(args.revisionId as number));
  fake.on('get_note', () => ({ id: 'n', title: 'Note', body: noteBody, folder_id: null, created_at: 1, updated_at: 2, tags: ['t'], pinned: false }));
  fake.on('update_note', (args) => void (noteBody = args.body as string));
});

afterEach(() => {
  cleanup();
  clearVaultState();
  vi.restoreAllMocks();
});

async function openPanel() {
  render(HistoryPanel);
  activeNoteId.set('n');
  activeHistoryNoteId.set('n');
  historyPanelOpen.set(true);
  const list = await screen.findByRole('navigation', { name: 'Revisions' });
  await waitFor(() => expect(within(list).getAllByRole('button')).toHaveLength(3));
  return list;
}

describe('HistoryPanel', () => {
  it('names the revisions, previews documents as lines and other bodies as they are', async () => {
    const list = await openPanel();
    expect(screen.getByText('3 revisions')).toBeTruthy();
    const rows = within(list).getAllByRole('button');
    expect(rows.map((row) => row.querySelector('.row-name')?.textContent)).toEqual(['Current', 'Rev 2', 'Rev 1']);
    await fireEvent.click(rows[2]!);
    await waitFor(() => expect(document.querySelector('.preview-text')?.textContent?.trim()).toBe('first line\nsecond line'));
    await fireEvent.click(rows[1]!);
    await waitFor(() => expect(document.querySelector('.preview-text')?.textContent?.trim()).toBe('plain words, not JSON'));
  });

  it('deleting the previewed revision empties the preview and the list', async () => {
    const list = await openPanel();
    await fireEvent.click(within(list).getAllByRole('button')[1]!);
    await fireEvent.click(await screen.findByRole('button', { name: 'Delete revision' }));
    await screen.findByText('Select a revision to preview');
    await waitFor(() => expect(within(list).getAllByRole('button')).toHaveLength(2));
  });

  it('restores a revision that was pruned after it was previewed from its previewed text', async () => {
    const list = await openPanel();
    await fireEvent.click(within(list).getAllByRole('button')[2]!);
    await waitFor(() => expect(document.querySelector('.preview-text')?.textContent).toContain('first line'));
    // Pruned meanwhile (a capture with a full history takes the oldest).
    bodies.delete(1);
    fake.on('restore_revision', () => {
      throw 'Query returned no rows';
    });
    await fireEvent.click(screen.getByRole('button', { name: /Restore/ }));
    const confirm = await screen.findByRole('dialog', { name: 'Restore revision?' });
    await fireEvent.click(within(confirm).getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(noteBody).toBe(doc('first line', 'second line')));
    // The version being replaced was kept first.
    expect(fake.callsOf('capture_revision')).toEqual([{ noteId: 'n' }]);
    await waitFor(() => expect(get(noteReloadSignal)).toEqual({ id: 'n', n: 1 }));
    expect(screen.queryByRole('dialog', { name: 'Restore revision?' })).toBeNull();
  });

  it('an ordinary restore is one restore_revision, then the editor reloads', async () => {
    const list = await openPanel();
    await fireEvent.click(within(list).getAllByRole('button')[1]!);
    fake.on('restore_revision', () => void (noteBody = bodies.get(2)!));
    await fireEvent.click(await screen.findByRole('button', { name: /Restore/ }));
    await fireEvent.click(within(await screen.findByRole('dialog', { name: 'Restore revision?' })).getByRole('button', { name: 'Restore' }));
    await waitFor(() => expect(get(noteReloadSignal)?.id).toBe('n'));
    expect(fake.callsOf('restore_revision')).toEqual([{ revisionId: 2 }]);
    expect(fake.callsOf('capture_revision')).toEqual([]);
    expect(fake.callsOf('update_note')).toEqual([]);
    // The restored body is plain text: its words are what the note's card and search now hold.
    expect(get(searchIndex).get('n')).toEqual({ preview: 'plain words, not JSON', words: 4 });
  });

  it('a failed restore still closes the confirmation, clears the selection and refreshes, and shows why', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const list = await openPanel();
    await fireEvent.click(within(list).getAllByRole('button')[1]!);
    await waitFor(() => expect(document.querySelector('.preview-text')?.textContent).toContain('plain words'));
    fake.on('restore_revision', () => {
      throw 'No space left on device (os error 28)';
    });
    fake.on('capture_revision', () => {
      throw 'No space left on device (os error 28)';
    });
    const loadsBefore = fake.callsOf('list_revisions').length;
    await fireEvent.click(screen.getByRole('button', { name: /Restore/ }));
    await fireEvent.click(within(await screen.findByRole('dialog', { name: 'Restore revision?' })).getByRole('button', { name: 'Restore' }));
    expect((await screen.findByRole('alert')).textContent).toBe('No space left on device (os error 28)');
    expect(screen.queryByRole('dialog', { name: 'Restore revision?' })).toBeNull();
    expect(screen.getByText('Select a revision to preview')).toBeTruthy();
    await waitFor(() => expect(fake.callsOf('list_revisions').length).toBe(loadsBefore + 1));
    expect(fake.callsOf('get_note')).toEqual([{ id: 'n' }]);
    expect(noteBody).toBe(doc('now'));
    // Choosing a revision again puts the failure away.
    await fireEvent.click(within(list).getAllByRole('button')[0]!);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the empty state without revisions', async () => {
    revisions = [];
    render(HistoryPanel);
    activeHistoryNoteId.set('n');
    historyPanelOpen.set(true);
    await screen.findByText('No revisions yet');
    expect(screen.getByText('0 revisions')).toBeTruthy();
  });
});
