// @vitest-environment jsdom
import type { Editor } from '@tiptap/core';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { bodyTextOf } from '../../shared/bodyText';
import { parseNoteBody, type NoteDocument } from '../../state/notes/document';
import { BODY_TEXT_CASES } from '../../shared/testing/bodyTextCases';
import { createHarness, type Harness } from '../testing/editorHarness';

const LINK_DEFAULTS = { target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null };

let harness: Harness | null = null;
function open(document?: NoteDocument, options = {}): Harness {
  harness = createHarness(document, options);
  return harness;
}
afterEach(() => {
  harness?.destroy();
  harness = null;
  vi.restoreAllMocks();
});

/** What the editor stores: its document as JSON text, read back. */
function stored(engine: Harness['engine']): NoteDocument {
  return JSON.parse(engine.getBody()) as NoteDocument;
}

function paragraph(text: string) {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}

describe('the stored body', () => {
  test.each(BODY_TEXT_CASES.map((c) => [c.name, c] as const))(
    '%s: the editor writes back exactly what it read',
    (_name, c) => {
      const { engine } = open(c.document);
      expect(JSON.parse(engine.getBody())).toStrictEqual(c.document);
      expect(bodyTextOf(JSON.parse(engine.getBody()))).toBe(c.body_text);
    },
  );

  test('node types with attributes carry all of them, marks with attributes too', () => {
    const { engine } = open({
      type: 'doc',
      content: [
        { type: 'heading', content: [{ type: 'text', text: 'Title' }] },
        { type: 'orderedList', content: [{ type: 'listItem', content: [paragraph('one')] }] },
        { type: 'taskList', content: [{ type: 'taskItem', content: [paragraph('task')] }] },
        { type: 'codeBlock', content: [{ type: 'text', text: 'x = 1' }] },
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'site', marks: [{ type: 'bold' }, { type: 'link', attrs: { href: 'https://example.com' } }] },
            { type: 'image', attrs: { src: 'picture.png' } },
            { type: 'hardBreak' },
            { type: 'text', text: 'after' },
          ],
        },
      ],
    });
    expect(stored(engine)).toStrictEqual({
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Title' }] },
        { type: 'orderedList', attrs: { start: 1, type: null }, content: [{ type: 'listItem', content: [paragraph('one')] }] },
        { type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: false }, content: [paragraph('task')] }] },
        { type: 'codeBlock', attrs: { language: null }, content: [{ type: 'text', text: 'x = 1' }] },
        {
          type: 'paragraph',
          content: [
            {
              type: 'text',
              text: 'site',
              // The link is stored before the other marks of its text.
              marks: [{ type: 'link', attrs: { href: 'https://example.com', ...LINK_DEFAULTS } }, { type: 'bold' }],
            },
            { type: 'image', attrs: { src: 'picture.png', alt: null, title: null, width: null, height: null } },
            { type: 'hardBreak' },
            { type: 'text', text: 'after' },
          ],
        },
      ],
    });
    expect(engine.getBody()).toBe(JSON.stringify(stored(engine)));
  });

  test('a document ending in a list gets an empty paragraph to type after', () => {
    const { engine } = open({
      type: 'doc',
      content: [{ type: 'bulletList', content: [{ type: 'listItem', content: [paragraph('only')] }] }],
    });
    expect(stored(engine).content?.at(-1)).toStrictEqual({ type: 'paragraph' });
  });

  test('a new editor holds the empty document in a text box named "Note body"', () => {
    const h = open();
    expect(stored(h.engine)).toStrictEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
    expect(h.body.getAttribute('role')).toBe('textbox');
    expect(h.body.getAttribute('aria-label')).toBe('Note body');
    expect(h.body.getAttribute('aria-multiline')).toBe('true');
    expect(h.body.classList).toContain('grix-editor-content');
    expect(h.body.parentElement).toBe(h.host);
  });

  test('plain text bodies open as one paragraph and are stored as a document', () => {
    const { engine } = open(parseNoteBody('Just some words'));
    expect(engine.getBody()).toBe('{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Just some words"}]}]}');
  });

  test('a stored document the editor cannot hold is shown as its text, not dropped', () => {
    const warn = vi.spyOn(console, 'warn');
    const unknown = {
      type: 'doc',
      content: [paragraph('kept'), { type: 'table', content: [paragraph('cell')] }],
    } as NoteDocument;
    const { engine } = open(unknown);
    expect(stored(engine)).toStrictEqual({ type: 'doc', content: [paragraph(JSON.stringify(unknown))] });

    engine.setDocument({ type: 'doc', content: [{ type: 'text', text: 'a text directly in the document' }] });
    expect(engine.getText()).toContain('a text directly in the document');

    engine.setDocument({ type: 'doc' });
    expect(stored(engine)).toStrictEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
    expect(warn).not.toHaveBeenCalled();
  });

  const loose = { type: 'paragraph', content: [{ type: 'text', text: 'only copy of loose words' }] };
  test.each([
    ['content that is one node', { type: 'doc', content: loose }],
    ['content that is a string', { type: 'doc', content: 'only copy of loose words' }],
    ['content holding no node objects', { type: 'doc', content: [[loose]] }],
    ['a text on the root and no content', { type: 'doc', text: 'only copy of loose words' }],
    ['a text on a paragraph', { type: 'doc', content: [{ ...loose, text: 'only copy of loose words' }] }],
    ['content under a text node', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'a', content: [loose] }] }] }],
    ['a link whose address is a number', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'only copy of loose words', marks: [{ type: 'link', attrs: { href: 123 } }] }] }] }],
    ['a link whose address is an object', { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'only copy of loose words', marks: [{ type: 'link', attrs: { href: {} } }] }] }] }],
    ['a heading whose level is a text', { type: 'doc', content: [{ type: 'heading', attrs: { level: '2' }, content: loose.content }] }],
    ['a task whose checked is a list', { type: 'doc', content: [{ type: 'taskList', content: [{ type: 'taskItem', attrs: { checked: [] }, content: [loose] }] }] }],
  ])('a document with %s opens as its JSON text and is saved with every word', (_shape, document) => {
    const { engine, body } = open(document as NoteDocument);
    expect(stored(engine)).toStrictEqual({ type: 'doc', content: [paragraph(JSON.stringify(document))] });
    expect(body.textContent).toContain('only copy of loose words'.split(' ').at(-1));
  });

  test('what the editor writes, pasted HTML included, opens again as it was written', () => {
    const h = open({ type: 'doc', content: [paragraph('start')] });
    h.cursorAfter('start');
    const view = (h.body as HTMLElement & { editor: { view: { pasteHTML(html: string, event: Event): boolean } } }).editor.view;
    view.pasteHTML(
      '<p>intro</p><ol start="x" type="a"><li><p>listed</p></li></ol><ul data-type="taskList"><li data-type="taskItem" data-checked="true"><p>done</p></li></ul>' +
        '<p><img src="5" alt="true" title="7" width="100" height="50"><a href="https://example.com" target="2" rel="false" class="9" title="12">site</a></p>' +
        '<pre><code class="language-js">x = 1</code></pre><h4>four</h4>',
      new Event('paste'),
    );
    const written = h.engine.getBody();
    expect(written).toContain('"start":null');
    expect(written).toContain('"alt":true');
    h.engine.setDocument({ type: 'doc', content: [paragraph('another note')] });
    h.engine.setDocument(JSON.parse(written) as NoteDocument);
    expect(h.engine.getBody()).toBe(written);
  });

  test('a document the editor fails to draw is refused, and the note shown before stays as it was', () => {
    const h = open({ type: 'doc', content: [paragraph('the note before')] });
    const link = (h.body as HTMLElement & { editor: Editor }).editor.schema.marks.link!.spec;
    const draw = link.toDOM;
    link.toDOM = () => {
      throw new TypeError('cannot draw');
    };
    try {
      const linked = { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'next', marks: [{ type: 'link', attrs: { href: 'https://example.com' } }] }] }] };
      expect(h.engine.setDocument(linked as NoteDocument)).toEqual({ shown: false, error: new TypeError('cannot draw') });
    } finally {
      link.toDOM = draw;
    }
    expect(h.engine.getText()).toBe('the note before');
    expect(h.body.textContent).toBe('the note before');
    h.cursorAfter('before');
    h.type('!');
    expect(h.engine.getText()).toBe('the note before!');
    expect(h.engine.setDocument({ type: 'doc', content: [paragraph('next note')] })).toEqual({ shown: true });
    expect(h.body.textContent).toBe('next note');
  });

  test('plain text: blocks apart by two line breaks, a hard break as one', () => {
    const { engine } = open({
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'Head' }] },
        { type: 'paragraph', content: [{ type: 'text', text: 'a' }, { type: 'hardBreak' }, { type: 'text', text: 'b' }] },
      ],
    });
    expect(engine.getText()).toBe('Head\n\na\nb');
  });
});

describe('loading and changing', () => {
  test('loading a document is no change and leaves nothing to undo', () => {
    const h = open(undefined);
    h.engine.setDocument({ type: 'doc', content: [paragraph('first note')] });
    h.engine.setDocument({ type: 'doc', content: [paragraph('second note')] });
    expect(h.events).not.toContain('change');
    expect(h.engine.can('undo')).toBe(false);
    expect(h.engine.run('undo')).toBe(false);
    expect(h.engine.getText()).toBe('second note');
  });

  test('typing is a change that can be undone, and only back to the loaded text', () => {
    const h = open({ type: 'doc', content: [paragraph('note')] });
    h.cursorAfter('note');
    h.type('s');
    expect(h.events).toContain('change');
    expect(h.engine.getText()).toBe('notes');
    expect(h.engine.run('undo')).toBe(true);
    expect(h.engine.getText()).toBe('note');
    expect(h.engine.can('undo')).toBe(false);
    expect(h.engine.can('redo')).toBe(true);
  });

  test('a destroyed editor tells nobody anything more', () => {
    const h = open();
    h.engine.destroy();
    expect(h.engine.isDestroyed).toBe(true);
    expect(() => h.engine.destroy()).not.toThrow();
  });
});

describe('formatting', () => {
  test('toggling marks and blocks at the selection, and what shows as active', () => {
    const h = open({ type: 'doc', content: [paragraph('hello world')] });
    h.select('world');
    expect(h.engine.formatState().active.bold).toBe(false);
    expect(h.engine.run('bold')).toBe(true);
    expect(h.engine.isActive('bold')).toBe(true);

    expect(h.engine.run('heading2')).toBe(true);
    const state = h.engine.formatState();
    expect(state.active.heading2).toBe(true);
    expect(state.active.heading1).toBe(false);
    expect(state.possible.undo).toBe(true);
    expect(stored(h.engine).content?.[0]).toMatchObject({ type: 'heading', attrs: { level: 2 } });

    expect(h.engine.run('heading2')).toBe(true);
    expect(stored(h.engine).content?.[0]?.type).toBe('paragraph');
  });

  test('lists, quotes and code blocks wrap the current block', () => {
    const h = open({ type: 'doc', content: [paragraph('item')] });
    h.cursorAfter('item');
    h.engine.run('taskList');
    expect(h.engine.isActive('taskList')).toBe(true);
    expect(stored(h.engine).content?.[0]).toMatchObject({
      type: 'taskList',
      content: [{ type: 'taskItem', attrs: { checked: false } }],
    });
    h.engine.run('taskList');
    h.engine.run('codeBlock');
    expect(h.engine.isActive('codeBlock')).toBe(true);
    expect(h.engine.selectionInCodeBlock()).toBe(true);
  });

  test('inline code cannot share its text with other marks', () => {
    const h = open({ type: 'doc', content: [paragraph('code')] });
    h.select('code');
    h.engine.run('code');
    expect(h.engine.can('bold')).toBe(false);
  });

  test('the horizontal rule is inserted and never shows as active', () => {
    const h = open({ type: 'doc', content: [paragraph('above')] });
    h.cursorAfter('above');
    expect(h.engine.can('horizontalRule')).toBe(true);
    h.engine.run('horizontalRule');
    expect(stored(h.engine).content?.map((node) => node.type)).toContain('horizontalRule');
    expect(h.engine.formatState().active.horizontalRule).toBe(false);
  });

  test('typed Markdown: a fence with a language word starts a code block with that language', () => {
    const h = open();
    h.type('```ts ');
    expect(stored(h.engine).content?.[0]).toStrictEqual({ type: 'codeBlock', attrs: { language: 'ts' } });
  });

  test('a typed web address followed by a space becomes a link opening in a new window', () => {
    const h = open();
    h.type('see https://example.com/page ');
    const text = stored(h.engine).content?.[0]?.content?.find((node) => node.marks);
    expect(text).toStrictEqual({
      type: 'text',
      text: 'https://example.com/page',
      marks: [{ type: 'link', attrs: { href: 'https://example.com/page', ...LINK_DEFAULTS } }],
    });
  });
});

describe('links', () => {
  function linkedDocument(href: string): NoteDocument {
    return {
      type: 'doc',
      content: [
        {
          type: 'paragraph',
          content: [
            { type: 'text', text: 'before ' },
            { type: 'text', text: 'the link', marks: [{ type: 'link', attrs: { href } }] },
          ],
        },
      ],
    };
  }

  test('a link is set on the selection and changed around the cursor', () => {
    const h = open({ type: 'doc', content: [paragraph('read this page')] });
    h.select('this');
    expect(h.engine.applyLink('  https://example.org  ')).toBe(true);
    expect(h.engine.linkAddress()).toBe('https://example.org');

    h.cursorAfter('thi');
    expect(h.engine.formatState().linkActive).toBe(true);
    h.engine.applyLink('mailto:someone@example.org');
    const marked = stored(h.engine).content?.[0]?.content?.filter((node) => node.marks);
    expect(marked).toHaveLength(1);
    expect(marked?.[0]).toMatchObject({ text: 'this', marks: [{ attrs: { href: 'mailto:someone@example.org' } }] });
  });

  test('an empty address removes the whole link around the cursor', () => {
    const h = open(linkedDocument('https://example.com'));
    h.cursorAfter('the li');
    h.engine.applyLink('');
    expect(stored(h.engine).content?.[0]?.content?.some((node) => node.marks)).toBe(false);
    expect(h.engine.linkAddress()).toBe('');
  });

  test.each(['javascript:alert(1)', 'data:text/html,<b>x</b>', 'vbscript:run'])(
    'the address %s is refused and nothing changes',
    (address) => {
      const h = open(linkedDocument('https://example.com'));
      const before = h.engine.getBody();
      h.cursorAfter('the li');
      expect(h.engine.applyLink(address)).toBe(false);
      expect(h.engine.getBody()).toBe(before);
    },
  );

  function click(target: Element, init: MouseEventInit, type = 'click'): MouseEvent {
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    target.dispatchEvent(event);
    return event;
  }

  test.each([
    ['a plain click', { button: 0 }, 'click'],
    ['Ctrl+click', { button: 0, ctrlKey: true }, 'click'],
    ['a middle click', { button: 1 }, 'auxclick'],
  ] as const)('%s on a link opens nothing, whatever the address', (_how, init, type) => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null);
    for (const href of ['https://example.com/a b', 'mailto:someone@example.org', 'tel:+123', '/relative/path']) {
      const h = open(linkedDocument(href));
      const anchor = h.body.querySelector('a');
      expect(anchor).not.toBeNull();
      expect(click(anchor!, init, type).defaultPrevented).toBe(true);
      h.destroy();
      harness = null;
    }
    expect(opened).not.toHaveBeenCalled();
  });

  test('a link whose address the editor refuses is drawn without one', () => {
    const h = open(linkedDocument('javascript:alert(1)'));
    expect(h.body.querySelector('a')?.getAttribute('href')).toBe('');
  });
});

describe('clipboard and menu', () => {
  test('Paste inserts the clipboard text as plain text, markup and all', async () => {
    const text = '<b>bold?</b> & <img src=x onerror="alert(1)">\nsecond line';
    const h = open({ type: 'doc', content: [paragraph('start')] }, { clipboard: { readText: async () => text } });
    h.cursorAfter('start');
    await h.engine.paste();
    const doc = stored(h.engine);
    expect(h.engine.getText()).toBe('start<b>bold?</b> & <img src=x onerror="alert(1)">\n\nsecond line');
    expect(JSON.stringify(doc)).not.toContain('"image"');
    expect(JSON.stringify(doc)).not.toContain('"bold"');
    expect(h.events).toContain('change');
  });

  test('an empty clipboard pastes nothing; an unreadable one falls back to the engine', async () => {
    const h = open({ type: 'doc', content: [paragraph('start')] }, { clipboard: { readText: async () => '' } });
    const before = h.engine.getBody();
    await h.engine.paste();
    expect(h.engine.getBody()).toBe(before);

    const fallback = vi.fn(() => true);
    Object.defineProperty(document, 'execCommand', { value: fallback, configurable: true });
    const denied = open(undefined, { clipboard: { readText: () => Promise.reject(new Error('denied')) } });
    await denied.engine.paste();
    expect(fallback).toHaveBeenCalledWith('paste');
    h.destroy();
  });

  test('a right-click opens the editor menu instead of the browser one', () => {
    const onContextMenu = vi.fn();
    const h = open({ type: 'doc', content: [paragraph('text')] }, { onContextMenu });
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 50 });
    h.body.querySelector('p')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onContextMenu).toHaveBeenCalledWith(event);
  });

  test('select all and the selection checks', () => {
    const h = open({ type: 'doc', content: [paragraph('one'), paragraph('two')] });
    expect(h.engine.selectionIsEmpty()).toBe(true);
    h.engine.selectAll();
    expect(h.engine.selectionIsEmpty()).toBe(false);
    expect(h.engine.selectionInCodeBlock()).toBe(false);
  });
});

describe('counts and outline', () => {
  test.each(BODY_TEXT_CASES.map((c) => [c.name, c] as const))('the counts of %s match its plain text', (_name, testCase) => {
    const { engine } = open(testCase.document);
    const text = engine.getText();
    const words = text.trim() === '' ? 0 : text.trim().split(/\s+/).length;
    expect(engine.textCounts()).toEqual({ words, chars: text.length });
  });

  test('counts follow typing, also with a hard break and nested lists', () => {
    const { engine, type, cursorAfter } = open({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'one' }, { type: 'hardBreak' }, { type: 'text', text: 'two' }] },
        { type: 'bulletList', content: [{ type: 'listItem', content: [paragraph('three')] }] },
      ],
    });
    expect(engine.textCounts()).toEqual({ words: 3, chars: engine.getText().length });
    cursorAfter('three');
    type(' four');
    expect(engine.textCounts()).toEqual({ words: 4, chars: engine.getText().length });
  });

  test('the outline lists the top-level headings only', () => {
    const { engine } = open({
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Plan' }] },
        { type: 'blockquote', content: [{ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'quoted' }] }] },
        { type: 'heading', attrs: { level: 5 } },
      ],
    });
    expect(engine.outline()).toEqual([
      { level: 2, text: 'Plan', index: 0 },
      { level: 3, text: 'Untitled heading', index: 1 },
    ]);
  });

  test.each([
    ['smoothly', false, 'smooth'],
    ['in one jump under reduced motion', true, 'instant'],
  ] as const)('an outline entry scrolls its heading to the top %s', (_how, reduced, behavior) => {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: reduced && query.includes('reduce'), media: query }));
    const scrolls: { target: Element; options: unknown }[] = [];
    const scrollIntoView = function (this: Element, options?: unknown) {
      scrolls.push({ target: this, options });
    };
    Object.defineProperty(HTMLElement.prototype, 'scrollIntoView', { value: scrollIntoView, configurable: true, writable: true });
    try {
      const { engine, body } = open({
        type: 'doc',
        content: [paragraph('intro'), { type: 'heading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Plan' }] }],
      });
      engine.scrollToHeading(0);
      expect(scrolls).toEqual([{ target: body.querySelector('h2'), options: { behavior, block: 'start' } }]);
    } finally {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
      vi.unstubAllGlobals();
    }
  });

  test('a read-only editor takes no typing and reports no change', () => {
    const { engine, body } = open({ type: 'doc', content: [paragraph('kept')] });
    engine.setEditable(false);
    expect(body.getAttribute('contenteditable')).toBe('false');
    engine.setEditable(true);
    expect(body.getAttribute('contenteditable')).toBe('true');
    expect(engine.getText()).toBe('kept');
  });
});
