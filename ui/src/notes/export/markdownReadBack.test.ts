// @vitest-environment jsdom
// (The reader's character-reference decoder takes its browser form here, which needs a document.)
//
// The Markdown export read back by a real Markdown reader (CommonMark with GitHub's extensions):
// what the reader takes from the file must be what the note says.
import { describe, expect, test } from 'vitest';
import type { DocMark, DocNode } from '../../state/notes/document';
import { exportContents } from './exportNote';
import { docToMarkdown } from './markdown';
import { noteReading, readMarkdown } from './testing/markdownReading';
import { documentGenerator } from './testing/randomDocument';

const doc = (...content: DocNode[]): DocNode => ({ type: 'doc', content });
const text = (value: string, ...marks: DocMark[]): DocNode =>
  marks.length ? { type: 'text', text: value, marks } : { type: 'text', text: value };
const p = (...content: DocNode[]): DocNode => (content.length ? { type: 'paragraph', content } : { type: 'paragraph' });
const li = (...content: DocNode[]): DocNode => ({ type: 'listItem', content });
const ul = (...items: DocNode[]): DocNode => ({ type: 'bulletList', content: items });
const ol = (...items: DocNode[]): DocNode => ({ type: 'orderedList', attrs: { start: 1, type: null }, content: items });
const task = (checked: boolean, ...content: DocNode[]): DocNode => ({ type: 'taskItem', attrs: { checked }, content });
const tasks = (...items: DocNode[]): DocNode => ({ type: 'taskList', content: items });
const quote = (...content: DocNode[]): DocNode => ({ type: 'blockquote', content });
const code = (value: string): DocNode => ({ type: 'codeBlock', attrs: { language: null }, content: [text(value)] });
const hardBreak: DocNode = { type: 'hardBreak' };
const rule: DocNode = { type: 'horizontalRule' };
const bold: DocMark = { type: 'bold' };
const underline: DocMark = { type: 'underline' };
const inlineCode: DocMark = { type: 'code' };
const link = (href: string): DocMark => ({
  type: 'link',
  attrs: { href, target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null },
});
const image = (src: string, alt: string | null = null): DocNode => ({ type: 'image', attrs: { src, alt, title: null, width: null, height: null } });

/** The document as a reader takes it from the export, beside what the note says. */
function readBack(document: DocNode) {
  const markdown = docToMarkdown(document);
  return { markdown, read: readMarkdown(markdown), says: noteReading(document) };
}

describe('a Markdown reader reads the export as the note', () => {
  test.each<[string, DocNode]>([
    ['a bullet list followed by a task list stays two lists', doc(ul(li(p(text('milk')))), tasks(task(false, p(text('call'))), task(true, p(text('pay')))))],
    ['two bullet lists in a row stay two lists', doc(ul(li(p(text('a')))), ul(li(p(text('b')))))],
    ['two numbered lists in a row stay two lists', doc(ol(li(p(text('a')))), ol(li(p(text('b')))))],
    ['two lists in a row inside a list item stay two lists', doc(ul(li(p(text('a')), ul(li(p(text('b')))), tasks(task(false, p(text('c')))))))],
    ['a paragraph beginning with blanks after a list stays out of the list', doc(ul(li(p(text('item')))), p(text('  after the list')))],
    ['a paragraph beginning with four blanks is no code', doc(p(text('    indented words')))],
    ['a paragraph beginning with a tab is no code', doc(p(text('\tindented words')))],
    ['tildes in text strike nothing through', doc(p(text('~~not struck~~ and ~this~')))],
    ['equal signs after a line break make no heading', doc(p(text('title'), hardBreak, text('===')))],
    ['two paragraphs in a quote stay two paragraphs', doc(quote(p(text('one')), p(text('two'))))],
    ['a rule after a paragraph in a quote makes no heading', doc(quote(p(text('above')), rule))],
    ['empty lines inside code are kept', doc(code('first\n\n\n\nlast'))],
    ['bold text starting with punctuation inside a word stays bold', doc(p(text('a'), text('(b)', bold), text('c')))],
    ['an empty task is a task', doc(tasks(task(false), task(true, p(text('done')))))],
    ['a line break at the end of a paragraph leaves no backslash', doc(p(text('last line'), hardBreak))],
    ['text after an omitted image at the start of a paragraph is still Markdown', doc(p(image(''), text('a '), text('bold', bold)))],
    ['two paragraphs of a list item stay two paragraphs', doc(ul(li(p(text('first')), p(text('second')))))],
    ['a nested list whose first item is empty makes no heading', doc(ul(li(p(text('parent')), ul(li(p()), li(p(text('child')))))))],
    ['inline code keeps its blanks around a tab', doc(p(text(' \t ', inlineCode)))],
    ['two runs of code side by side read as the code they hold', doc(p(text('a', inlineCode), text('b', inlineCode)))],
    ['code that is a link stays both', doc(p(text('run()', inlineCode, link('https://example.com/')), text(' now')))],
    ['an address in text keeps its text, without backslashes', doc(p(text('see https://example.com/a.b')))],
    ['a line feed in text is a line break', doc(p(text('first\nsecond')))],
    ['an underline covers the blanks it underlines', doc(p(text('a'), text(' under ', underline), text('b')))],
    ['the paragraphs of a task and its sub-tasks keep their order', doc(tasks(task(false, p(text('first')), tasks(task(true, p(text('sub')))), p(text('last')))))],
    ['marks stored before a link are kept', doc(p(text('site', bold, link('https://example.com/'))))],
    ['an ftp link stays a link', doc(p(text('files', link('ftp://files.example.org/x'))))],
    ['a phone link stays a link', doc(p(text('call', link('tel:+4912345'))))],
    ['a relative link stays a link to the same address', doc(p(text('notes', link('./notes/a b (1).md'))))],
    ['a bare host stays the address the note holds', doc(p(text('site', link('example.com/page'))))],
    ['an address with blanks, brackets and angle brackets reads back whole', doc(p(text('x', link('https://example.com/a b(c)<d>\\e'))))],
    ['an image address with angle brackets reads back whole', doc(p(image('<odd> (1).png', 'odd')))],
  ])('%s', (_name, document) => {
    const { markdown, read, says } = readBack(document);
    expect({ markdown, read }).toEqual({ markdown, read: says });
  });

  test.each(['*x*', 'Empty <note>', '# one [a](b) _c_ `d`', '&amp; ~~gone~~'])(
    'an empty note reads back as its title %j, as a heading of that text',
    (title) => {
      const markdown = exportContents({ title, body: '' }, '/empty.md');
      expect({ markdown, read: readMarkdown(markdown) }).toEqual({ markdown, read: noteReading(doc({ type: 'heading', attrs: { level: 1 }, content: [text(title)] })) });
    },
  );

  test('a numbered list of more than nine items keeps the blocks of its later items inside them', () => {
    const items = Array.from({ length: 11 }, (_, i) => li(p(text(`step ${i + 1}`)), code(`run ${i + 1}`), ul(li(p(text('detail'))))));
    const { markdown, read, says } = readBack(doc(ol(...items), p(text('    after'))));
    expect(markdown).toContain('10. step 10\n    ```\n    run 10\n    ```\n\n    - detail\n');
    expect({ markdown, read }).toEqual({ markdown, read: says });
  });

  test.each<[string, string]>([
    ['javascript:alert(1)', 'click'],
    ['vbscript:msgbox(1)', 'click'],
    ['data:text/html,<script>alert(1)</script>', 'click'],
    [' JaVaScRiPt:alert(1)', 'click'],
  ])('a link to %j, which would run code, is only its text', (href, words) => {
    const { markdown, read } = readBack(doc(p(text(words, link(href)))));
    expect(markdown).toBe(`${words}\n`);
    expect(read).toEqual([{ kind: 'paragraph', inline: [{ kind: 'text', text: words, marks: [], href: null }] }]);
  });

  const DOCUMENTS = 400;
  test(`${DOCUMENTS} generated documents with every block and mark`, () => {
    // A fixed seed: the same documents on every run.
    const generator = documentGenerator(0x67726978);
    for (let i = 0; i < DOCUMENTS; i++) {
      const document = generator.document();
      const { markdown, read, says } = readBack(document);
      if (JSON.stringify(read) !== JSON.stringify(says)) {
        // The whole case in the message, so a failure can be reproduced from the report alone.
        expect({ document: i, json: JSON.stringify(document), markdown, read }).toEqual({ document: i, json: JSON.stringify(document), markdown, read: says });
      }
    }
  });
});
