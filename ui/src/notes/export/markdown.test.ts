import { describe, expect, test } from 'vitest';
import type { DocMark, DocNode } from '../../state/notes/document';
import { docToMarkdown, escapeMarkdown, safeFileName, textToMarkdown } from './markdown';

const doc = (...content: DocNode[]): DocNode => ({ type: 'doc', content });
const text = (value: string, ...marks: DocMark[]): DocNode =>
  marks.length ? { type: 'text', text: value, marks } : { type: 'text', text: value };
const p = (...content: DocNode[]): DocNode => (content.length ? { type: 'paragraph', content } : { type: 'paragraph' });
const h = (level: number, ...content: DocNode[]): DocNode => ({ type: 'heading', attrs: { level }, content });
const li = (...content: DocNode[]): DocNode => ({ type: 'listItem', content });
const ul = (...items: DocNode[]): DocNode => ({ type: 'bulletList', content: items });
const ol = (...items: DocNode[]): DocNode => ({ type: 'orderedList', attrs: { start: 5, type: null }, content: items });
const task = (checked: boolean, ...content: DocNode[]): DocNode => ({ type: 'taskItem', attrs: { checked }, content });
const tasks = (...items: DocNode[]): DocNode => ({ type: 'taskList', content: items });
const quote = (...content: DocNode[]): DocNode => ({ type: 'blockquote', content });
const code = (value: string, language: string | null = null): DocNode => ({
  type: 'codeBlock',
  attrs: { language },
  content: [text(value)],
});
const image = (attrs: Record<string, unknown>): DocNode => ({ type: 'image', attrs });
const bold: DocMark = { type: 'bold' };
const italic: DocMark = { type: 'italic' };
const link = (href: unknown): DocMark => ({
  type: 'link',
  attrs: { href, target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null },
});

describe('docToMarkdown', () => {
  test.each<[string, DocNode, string]>([
    [
      'heading, marked paragraph and list',
      doc(h(2, text('Plan')), p(text('Buy milk '), text('now', bold)), ul(li(p(text('a'))), li(p(text('b'))))),
      '## Plan\n\nBuy milk **now**\n\n- a\n- b\n',
    ],
    ['full stops and hyphens are escaped', doc(p(text('Done. Well-known.'))), 'Done\\. Well\\-known\\.\n'],
    // An empty quote line between them: without it a reader joins the two into one paragraph.
    ['paragraphs in a quote stay in the quote', doc(quote(p(text('one')), p(text('two')))), '> one\n>\n> two\n'],
    ['ordered lists count from 1 whatever their start', doc(ol(li(p(text('x'))), li(p(text('y'))))), '1. x\n2. y\n'],
    [
      'task items with their check marks',
      doc(tasks(task(true, p(text('done'))), task(false, p(text('open'))), task(false))),
      // A reader takes a check box with nothing after it for text: an empty comment follows it.
      '- [x] done\n- [ ] open\n- [ ] <!-- -->\n',
    ],
    ['a code block loses its language word', doc(code('let a = 1;', 'js')), '```\nlet a = 1;\n```\n'],
    ['a rule', doc(p(text('above')), { type: 'horizontalRule' }, p(text('below'))), 'above\n\n---\n\nbelow\n'],
    ['marks in stored order', doc(p(text('both', bold, italic), text(' '), text('struck', { type: 'strike' }), text(' '), text('under', { type: 'underline' }))), '***both*** ~~struck~~ <u>under</u>\n'],
    ['a bold link is the link wrapped in asterisks', doc(p(text('site', link('https://example.com'), bold))), '**[site](https://example.com)**\n'],
    ['heading levels are limited to 1..6', doc(h(9, text('deep')), h(0, text('top')), { type: 'heading', content: [text('none')] }), '###### deep\n\n# top\n\n# none\n'],
    ['empty paragraphs leave no extra blank lines', doc(p(text('a')), p(), p(), p(text('b')), p()), 'a\n\nb\n'],
    ['an empty document is empty', doc(p()), ''],
    ['JSON of another shape is empty', { type: 'whatever' } as DocNode, ''],
  ])('%s', (_name, document, markdown) => {
    expect(docToMarkdown(document)).toBe(markdown);
  });

  test.each<[string, DocNode, string]>([
    [
      'a list nested in a bullet item',
      doc(ul(li(p(text('a')), ul(li(p(text('b'))))), li(p(text('c'))))),
      '- a\n  - b\n- c\n',
    ],
    [
      'a list nested in a numbered item is indented to the item text',
      doc(ol(li(p(text('step')), ul(li(p(text('detail'))))), li(p(text('next'))))),
      '1. step\n   - detail\n2. next\n',
    ],
    [
      'sub-tasks stay under their task',
      doc(tasks(task(true, p(text('parent')), tasks(task(false, p(text('child'))))))),
      '- [x] parent\n  - [ ] child\n',
    ],
    [
      'a code block inside a list item stays inside it',
      doc(ul(li(p(text('run')), code('make\nmake test')))),
      '- run\n  ```\n  make\n  make test\n  ```\n',
    ],
    [
      'every line of a block inside a quote is quoted',
      doc(quote(p(text('intro')), ul(li(p(text('point')))), code('x'), quote(p(text('inner'))))),
      '> intro\n>\n> - point\n>\n> ```\n> x\n> ```\n>\n> > inner\n',
    ],
    ['a hard break is a Markdown line break', doc(p(text('line one'), { type: 'hardBreak' }, text('line two'))), 'line one\\\nline two\n'],
    ['a heading stays on one line', doc(h(1, text('two'), { type: 'hardBreak' }, text('lines\nhere'))), '# two lines here\n'],
    ['bold inside a word keeps its asterisks', doc(p(text('un'), text('believ', bold), text('able'))), 'un**believ**able\n'],
    [
      'emphasis whose asterisks would not read as such takes its HTML tag',
      doc(p(text('x'), text('(y)', bold), text(' and '), text('a', bold), text('b', italic), text(' and '), text('😀', italic), text('z'))),
      'x<strong>\\(y\\)</strong> and <strong>a</strong><em>b</em> and <em>😀</em>z\n',
    ],
    [
      'blanks around marked text stay outside the markers',
      doc(p(text('a '), text(' bold ', bold), text('word'), text('  ', italic))),
      'a  **bold** word\n',
    ],
  ])('sound structure: %s', (_name, document, markdown) => {
    expect(docToMarkdown(document)).toBe(markdown);
  });

  test.each<[string, DocNode, string]>([
    ['HTML in text stays text', doc(p(text('<script>alert(1)</script> <img src=x onerror=alert(1)>'))), '\\<script\\>alert\\(1\\)\\</script\\> \\<img src=x onerror=alert\\(1\\)\\>\n'],
    ['character references stay literal', doc(p(text('&lt;b&gt; &#60; Q&A'))), '\\&lt;b\\&gt; \\&\\#60; Q&A\n'],
    ['Markdown typed as text stays text', doc(p(text('# not a heading'))), '\\# not a heading\n'],
    ['a link-like text is no link', doc(p(text('[click](https://evil.example)'))), '\\[click\\]\\(https\\://evil\\.example\\)\n'],
    ['a code fence inside code is outfenced', doc(code('```\ninjected\n````')), '`````\n```\ninjected\n````\n`````\n'],
    ['backticks in inline code', doc(p(text('a`b', { type: 'code' }), text(' '), text('`x`', { type: 'code' }), text(' '), text('<b>*', { type: 'code' }))), '``a`b`` `` `x` `` `<b>*`\n'],
    ['a script link keeps only its text', doc(p(text('click', link('javascript:alert(1)')))), 'click\n'],
    ['a data link keeps only its text', doc(p(text('open', link('data:text/html,<script>alert(1)</script>')))), 'open\n'],
    ['a file link, which the editor refuses, keeps only its text', doc(p(text('keys', link('file:///home/user/.ssh/id_rsa')))), 'keys\n'],
    ['a phone link', doc(p(text('call', link('tel:+123')))), '[call](tel:+123)\n'],
    ['a link without address keeps only its text', doc(p(text('nothing', link(null)))), 'nothing\n'],
    ['a mail link', doc(p(text('mail me', link('mailto:me@example.org')))), '[mail me](mailto:me@example.org)\n'],
    ['a bare host stays as the note holds it', doc(p(text('site', link('example.com/page')))), '[site](example.com/page)\n'],
    [
      'an address with blanks, brackets or angle brackets is enclosed and escaped',
      doc(p(text('x', link('https://example.com/a b(c)<d>\\e&amp;')))),
      '[x](<https://example.com/a b(c)\\<d\\>\\\\e\\&amp;>)\n',
    ],
    ['a link text cannot close the link early', doc(p(text('a](javascript:x)', link('https://example.com')))), '[a\\]\\(javascript:x\\)](https://example.com)\n'],
    [
      'image alt text cannot close the image early',
      doc(p(image({ src: 'https://example.com/i.png', alt: '](javascript:alert(1)) [x', title: null, width: null, height: null }))),
      '![\\]\\(javascript:alert\\(1\\)\\) \\[x](https://example.com/i.png)\n',
    ],
    ['an image address with blanks is enclosed', doc(p(image({ src: 'my picture (1).png', alt: null }))), '![image](<my picture (1).png>)\n'],
    ['an image without address is omitted', doc(p(text('see '), image({ src: '' }))), 'see <!-- image omitted -->\n'],
    ['an image standing as a block', doc(image({ src: 'a.png', alt: 'A' })), '![A](a.png)\n'],
  ])('hostile input: %s', (_name, document, markdown) => {
    expect(docToMarkdown(document)).toBe(markdown);
  });

  test('malformed documents are read as far as they make sense', () => {
    const broken = {
      type: 'doc',
      content: [
        { type: 'paragraph', content: 'not a list' },
        { type: 'paragraph', content: [{ type: 'text', text: 42 }, { type: 'text', text: 'kept', marks: 'bold' }, null, 'loose'] },
        { type: 'callout', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'inside' }] }] },
        { type: 'bulletList', content: [{ type: 'listItem' }] },
        { type: 'codeBlock' },
        { type: 'paragraph', content: [{ type: 'text', text: 'proto', marks: [{ type: 'constructor' }, { type: '__proto__' }, null] }] },
        { type: 'heading', attrs: 'level 2', content: [{ type: 'text', text: 'odd' }] },
      ],
    } as unknown as DocNode;
    expect(docToMarkdown(broken)).toBe('kept\n\ninside\n\n-\n\n```\n\n```\n\nproto\n\n# odd\n');
  });
});

describe('escapeMarkdown', () => {
  test('escapes exactly the characters Markdown reads as markup', () => {
    expect(escapeMarkdown('\\`*_{}[]()#+-.!|><~')).toBe('\\\\\\`\\*\\_\\{\\}\\[\\]\\(\\)\\#\\+\\-\\.\\!\\|\\>\\<\\~');
    expect(escapeMarkdown('"quotes" \'single\' @ $ % ^ = ; : , / ? & &x')).toBe('"quotes" \'single\' @ $ % ^ = ; : , / ? & &x');
    expect(escapeMarkdown('&amp; &#60; https://x')).toBe('\\&amp; \\&\\#60; https\\://x');
  });

  test('text without marks is only escaped', () => {
    expect(textToMarkdown('1. item', [])).toBe('1\\. item');
    expect(textToMarkdown('plain', undefined)).toBe('plain');
  });
});

describe('safeFileName', () => {
  test.each([
    ['Meeting: 2024/05/01', 'Meeting 20240501'],
    ['  what? <why> "how" | a*b \\ c  ', 'what why how  ab  c'],
    ['tab\there\nnew', 'tabherenew'],
    ['<>:"/\\|?*', 'Untitled Note'],
    ['   ', 'Untitled Note'],
    ['', 'Untitled Note'],
    ['Ünïcödé ✓ notes', 'Ünïcödé ✓ notes'],
  ])('%j gives %j', (title, name) => {
    expect(safeFileName(title)).toBe(name);
  });

  test('a very long title is cut to a name the file system accepts, between characters', () => {
    const name = safeFileName('é'.repeat(300));
    expect(new TextEncoder().encode(`${name}.md`).length).toBeLessThanOrEqual(255);
    expect(name).toBe('é'.repeat(120));
    expect(safeFileName('a'.repeat(500))).toHaveLength(240);
  });
});
