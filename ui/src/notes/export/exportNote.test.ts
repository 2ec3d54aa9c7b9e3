import { afterEach, describe, expect, test, vi } from 'vitest';
import type { SaveDialogOptions } from '../../state/bridge';
import type { ExportDependencies, ExportedNote } from '../../state/notes';
import { exportContents, exportNote } from './exportNote';

const PLAN_BODY = JSON.stringify({
  type: 'doc',
  content: [
    { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Plan' }] },
    { type: 'paragraph', content: [{ type: 'text', text: 'Buy milk. Then ' }, { type: 'text', text: 'call', marks: [{ type: 'bold' }] }] },
  ],
});

/** A backend and a dialog that record what happens, in order. */
function fakes(note: ExportedNote | Error, chosenPath: string | null | Error) {
  const calls: string[] = [];
  const written: { path: string; contents: string }[] = [];
  const dialogs: SaveDialogOptions[] = [];
  const dependencies: ExportDependencies = {
    flushEditor: async () => {
      calls.push('flush');
    },
    getNote: async (id) => {
      calls.push(`get_note ${id}`);
      if (note instanceof Error) throw note.message;
      return note;
    },
    saveDialog: async (options) => {
      calls.push('dialog');
      dialogs.push(options);
      if (chosenPath instanceof Error) throw chosenPath.message;
      return chosenPath;
    },
    writeExportFile: async (path, contents) => {
      calls.push('write');
      written.push({ path, contents });
    },
  };
  return { dependencies, calls, written, dialogs };
}

afterEach(() => vi.restoreAllMocks());

describe('exportNote', () => {
  test('saves the open note, asks where with the note title, and writes Markdown there', async () => {
    const f = fakes({ title: 'Q3: plans/ideas?', body: PLAN_BODY }, '/home/me/notes/plan.md');
    await exportNote('note-1', f.dependencies);
    expect(f.calls).toEqual(['flush', 'get_note note-1', 'dialog', 'write']);
    expect(f.dialogs).toEqual([
      {
        defaultPath: 'Q3 plansideas.md',
        filters: [
          { name: 'Markdown', extensions: ['md'] },
          { name: 'Plain Text', extensions: ['txt'] },
        ],
      },
    ]);
    expect(f.written).toEqual([{ path: '/home/me/notes/plan.md', contents: '## Plan\n\nBuy milk\\. Then **call**\n' }]);
  });

  test('a cancelled dialog writes nothing', async () => {
    const f = fakes({ title: 'T', body: PLAN_BODY }, null);
    await exportNote('n', f.dependencies);
    expect(f.written).toEqual([]);
  });

  test.each([
    ['a failed read', new Error('Query returned no rows'), '/x.md', ['flush', 'get_note n']],
    ['a failed dialog', { title: 'T', body: '' }, new Error('dialog unavailable'), ['flush', 'get_note n', 'dialog']],
  ] as const)('%s is reported on the console and nothing is written', async (_name, note, path, calls) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = fakes(note, path);
    await exportNote('n', f.dependencies);
    expect(f.calls).toEqual(calls);
    expect(f.written).toEqual([]);
    expect(error).toHaveBeenCalledWith('Failed to export note:', note instanceof Error ? note.message : (path as Error).message);
  });

  test('a failed write is reported on the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = fakes({ title: 'T', body: PLAN_BODY }, '   ');
    f.dependencies.writeExportFile = () => Promise.reject('export path is empty');
    await exportNote('n', f.dependencies);
    expect(error).toHaveBeenCalledWith('Failed to export note:', 'export path is empty');
  });

  test('a failed save of the open note still exports the stored version', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const f = fakes({ title: 'T', body: PLAN_BODY }, '/x.md');
    f.dependencies.flushEditor = () => Promise.reject('vault is locked');
    await exportNote('n', f.dependencies);
    expect(f.written).toHaveLength(1);
  });
});

describe('exportContents', () => {
  test.each([
    ['/a/plan.txt', 'Trip\n\nPlan Buy milk. Then  call'],
    ['/a/PLAN.TXT', 'Trip\n\nPlan Buy milk. Then  call'],
    ['/a/plan.markdown', '## Plan\n\nBuy milk\\. Then **call**\n'],
    ['/a/plan', '## Plan\n\nBuy milk\\. Then **call**\n'],
    ['/a/plan.txt.md', '## Plan\n\nBuy milk\\. Then **call**\n'],
  ])('%s', (path, contents) => {
    expect(exportContents({ title: 'Trip', body: PLAN_BODY }, path)).toBe(contents);
  });

  test.each([
    ['an empty body', ''],
    ['the empty document', '{"type":"doc","content":[{"type":"paragraph"}]}'],
    ['a document of blank text', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"  "}]}]}'],
  ])('%s exports as the title heading, or the title alone as text', (_name, body) => {
    expect(exportContents({ title: 'Empty <note>', body }, '/e.md')).toBe('# Empty \\<note\\>\n');
    expect(exportContents({ title: 'Empty <note>', body }, '/e.txt')).toBe('Empty <note>\n\n');
  });

  test('a body that is not a document exports as the text the editor shows', () => {
    expect(exportContents({ title: 'T', body: 'plain words - kept' }, '/p.md')).toBe('plain words \\- kept\n');
    expect(exportContents({ title: 'T', body: '{}' }, '/p.md')).toBe('\\{\\}\n');
    expect(exportContents({ title: 'T', body: '{}' }, '/p.txt')).toBe('T\n\n{}');
  });
});
