// @vitest-environment jsdom
import { afterEach, describe, expect, test } from 'vitest';
import type { NoteDocument } from '../../state/notes/document';
import { createHarness, type Harness } from '../testing/editorHarness';
import { editorContextMenuItems, type EditorMenuItem } from './contextMenu';

let harness: Harness | null = null;
afterEach(() => {
  harness?.destroy();
  harness = null;
});

function open(document: NoteDocument, clipboardText = ''): Harness {
  harness = createHarness(document, { clipboard: { readText: async () => clipboardText } });
  return harness;
}

const doc = (...texts: string[]): NoteDocument => ({
  type: 'doc',
  content: texts.map((text) => ({ type: 'paragraph', content: [{ type: 'text', text }] })),
});

function item(items: EditorMenuItem[], ...path: string[]): EditorMenuItem {
  let list = items;
  let found: EditorMenuItem | undefined;
  for (const label of path) {
    found = list.find((entry) => entry.label === label);
    if (!found) throw new Error(`no item ${path.join(' > ')}`);
    list = found.children ?? [];
  }
  return found!;
}

describe('editor context menu', () => {
  test('items and submenus in order, with their shortcuts', () => {
    const items = editorContextMenuItems(open(doc('text')).engine, () => {});
    expect(items.map((entry) => (entry.shortcut ? `${entry.label} ${entry.shortcut}` : entry.label))).toEqual([
      'Cut Ctrl+X', 'Copy Ctrl+C', 'Paste Ctrl+V', 'Select All Ctrl+A', '---',
      'Undo Ctrl+Z', 'Redo Ctrl+Y', '---',
      'Text Style', 'Headings', 'Lists', 'Blocks', '---', 'Insert',
    ]);
    const sub = (label: string) => item(items, label).children?.map((entry) => entry.label);
    expect(sub('Text Style')).toEqual(['Bold', 'Italic', 'Underline', 'Strikethrough']);
    expect(item(items, 'Text Style', 'Underline').shortcut).toBe('Ctrl+U');
    expect(sub('Headings')).toEqual(['Heading 1', 'Heading 2', 'Heading 3']);
    expect(sub('Lists')).toEqual(['Bullet List', 'Ordered List', 'Checklist']);
    expect(sub('Blocks')).toEqual(['Blockquote', 'Code Block', 'Inline Code']);
    expect(sub('Insert')).toEqual(['Link', 'Horizontal Rule']);
  });

  test('Cut and Copy need a selection; Undo needs something done', () => {
    const h = open(doc('some text'));
    let items = editorContextMenuItems(h.engine, () => {});
    expect([item(items, 'Cut').disabled, item(items, 'Copy').disabled, item(items, 'Undo').disabled]).toEqual([true, true, true]);

    h.select('some');
    items = editorContextMenuItems(h.engine, () => {});
    expect([item(items, 'Cut').disabled, item(items, 'Copy').disabled]).toEqual([false, false]);
    item(items, 'Text Style', 'Bold').action?.();

    items = editorContextMenuItems(h.engine, () => {});
    expect(item(items, 'Text Style', 'Bold').checked).toBe(true);
    expect(item(items, 'Undo').disabled).toBe(false);
    expect(item(items, 'Redo').disabled).toBe(true);
  });

  test('inside inline code the other text styles cannot apply', () => {
    const h = open(doc('snippet'));
    h.select('snippet');
    h.engine.run('code');
    const items = editorContextMenuItems(h.engine, () => {});
    expect(item(items, 'Blocks', 'Inline Code').checked).toBe(true);
    expect(item(items, 'Text Style', 'Bold').disabled).toBe(true);
    expect(item(items, 'Text Style', 'Italic').disabled).toBe(true);
  });

  test('Link opens the dialog and is checked inside a link', () => {
    const h = open(doc('a link here'));
    h.select('link');
    h.engine.applyLink('https://example.com');
    let opened = 0;
    const items = editorContextMenuItems(h.engine, () => (opened += 1));
    expect(item(items, 'Insert', 'Link').checked).toBe(true);
    item(items, 'Insert', 'Link').action?.();
    expect(opened).toBe(1);
  });

  test('Paste puts the clipboard text in as text', async () => {
    const h = open(doc('x'), '<em>not emphasis</em>');
    h.cursorAfter('x');
    item(editorContextMenuItems(h.engine, () => {}), 'Paste').action?.();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.engine.getText()).toBe('x<em>not emphasis</em>');
    expect(h.engine.getBody()).not.toContain('italic');
  });
});
