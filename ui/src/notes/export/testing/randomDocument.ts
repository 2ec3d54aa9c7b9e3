// Seeded random note documents in the editor's stored form: every block and mark kind, nested lists
// and quotes, texts full of the characters Markdown reads as markup, blanks at the edges, hard breaks,
// and link and image addresses of every kind. The same seed always gives the same documents.
import type { DocMark, DocNode } from '../../../state/notes/document';

/** A small, fast generator of numbers in [0, 1) (mulberry32): the same seed, the same sequence. */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Pieces of text: plain words, every character Markdown gives a meaning, and the sequences that
// start blocks, emphasis, links, HTML, character references and literal autolinks.
const TEXT_PIECES = [
  'word', 'Plan', 'x', 'é', '日本', '42', 'a b', '😀', '€',
  '\\', '`', '*', '_', '{', '}', '[', ']', '(', ')', '#', '+', '-', '.', '!', '|', '>', '<', '~', '&', '=', ':', '@', '^', '$', '"', "'",
  '# ', '## x', '- ', '* ', '+ ', '1. ', '2) ', '> ', '```', '~~~', '---', '***', '___', '===', '[ ] ', '[x] ',
  '&amp;', '&#35;', '&copy', '<b>', '</u>', '<!--', '-->', '**', '__', '~~', '[a](b)', '![i](s)', '<http://x.y>',
  'https://example.com/p', 'www.example.com', 'me@example.com', '|a|b|', '[^1]', '\\*', 'a\\', '`x`', 'x*y*z',
  ' ', '  ', '    ', '\t', '\u00a0', '\u3000', '\n', '\n    ', '\n\n',
];
const EDGE_BLANKS = [' ', '  ', '    ', '\t', ' \t '];
const CODE_PIECES = ['let a = 1;', '```', '````', '~~~', '\n', '\n\n\n', '    indented', '\ttab', '  ', '<b>', '&amp;', '\\', '*x*', '# not', '> q', ''];
const HREFS = [
  'https://example.com/a',
  'https://example.com/a b(c)<d>\\e',
  'https://example.com/(a)',
  'https://example.com/a)b',
  'http://example.com/?q=1&amp;r=2',
  'ftp://files.example.org/x',
  'tel:+123',
  'sms:+123',
  'xmpp:me@example.org',
  'mailto:me@example.org',
  './notes/a b.md',
  '#top',
  '/absolute/path',
  'example.com/page',
  ' https://example.com/blank ',
  '',
  'javascript:alert(1)',
  'vbscript:msgbox(1)',
  'data:text/html,<b>x</b>',
  'file:///etc/passwd',
];
const IMAGE_SOURCES = ['a.png', 'my picture (1).png', 'https://example.com/i.png?a=1&b=2', '<odd>.png', 'x\\y.png', ''];
const EMPHASIS: DocMark[] = [{ type: 'bold' }, { type: 'italic' }, { type: 'strike' }, { type: 'underline' }];
const BLOCK_KINDS = ['paragraph', 'paragraph', 'paragraph', 'heading', 'bulletList', 'orderedList', 'taskList', 'blockquote', 'codeBlock', 'horizontalRule', 'image'] as const;
const NESTED_KINDS = ['paragraph', 'heading', 'bulletList', 'orderedList', 'taskList', 'blockquote', 'codeBlock', 'horizontalRule'] as const;

export interface DocumentGenerator {
  document(): DocNode;
}

export function documentGenerator(seed: number): DocumentGenerator {
  const random = seededRandom(seed);
  const below = (n: number) => Math.floor(random() * n);
  const pick = <T>(items: readonly T[]): T => items[below(items.length)]!;
  const chance = (p: number) => random() < p;
  const shuffled = <T>(items: T[]): T[] => {
    for (let i = items.length - 1; i > 0; i--) {
      const j = below(i + 1);
      [items[i], items[j]] = [items[j]!, items[i]!];
    }
    return items;
  };

  const text = (): string => {
    let out = '';
    const count = 1 + below(3);
    for (let i = 0; i < count; i++) out += pick(TEXT_PIECES);
    if (chance(0.2)) out = pick(EDGE_BLANKS) + out;
    if (chance(0.2)) out += pick(EDGE_BLANKS);
    return out;
  };

  const marks = (): DocMark[] => {
    if (chance(0.1)) return [{ type: 'code' }];
    // The other marks in any order, after a link as the editor stores it.
    const out = shuffled(EMPHASIS.filter(() => chance(0.25)));
    if (chance(0.2)) {
      out.unshift({ type: 'link', attrs: { href: pick(HREFS), target: '_blank', rel: 'noopener noreferrer nofollow', class: null, title: null } });
    }
    return out;
  };

  const image = (): DocNode => ({
    type: 'image',
    attrs: { src: pick(IMAGE_SOURCES), alt: chance(0.7) ? text().replace(/\n/g, ' ') : null, title: null, width: null, height: null },
  });

  const inline = (): DocNode[] => {
    const out: DocNode[] = [];
    const count = below(4);
    for (let i = 0; i < count; i++) {
      const roll = random();
      if (roll < 0.12) out.push({ type: 'hardBreak' });
      else if (roll < 0.2) out.push(image());
      else {
        const m = marks();
        out.push(m.length > 0 ? { type: 'text', text: text(), marks: m } : { type: 'text', text: text() });
      }
    }
    return out;
  };

  const paragraph = (): DocNode => {
    const content = inline();
    return content.length > 0 ? { type: 'paragraph', content } : { type: 'paragraph' };
  };

  const item = (type: 'listItem' | 'taskItem', depth: number): DocNode => {
    // The editor always starts an item with a paragraph; a body from elsewhere may not.
    const content = chance(0.05) ? [] : [paragraph()];
    const extra = depth < 2 && chance(0.4) ? 1 + below(2) : 0;
    for (let i = 0; i < extra; i++) content.push(block(pick(NESTED_KINDS), depth + 1));
    return type === 'taskItem' ? { type, attrs: { checked: chance(0.5) }, content } : { type, content };
  };

  const items = (type: 'listItem' | 'taskItem', depth: number): DocNode[] =>
    Array.from({ length: 1 + below(3) }, () => item(type, depth));

  function block(kind: (typeof BLOCK_KINDS)[number], depth: number): DocNode {
    switch (kind) {
      case 'paragraph':
        return paragraph();
      case 'heading':
        return { type: 'heading', attrs: { level: 1 + below(6) }, content: inline() };
      case 'bulletList':
        return { type: 'bulletList', content: items('listItem', depth) };
      case 'orderedList':
        return { type: 'orderedList', attrs: { start: 1 + below(20), type: null }, content: items('listItem', depth) };
      case 'taskList':
        return { type: 'taskList', content: items('taskItem', depth) };
      case 'blockquote':
        return {
          type: 'blockquote',
          content: Array.from({ length: 1 + below(2) }, () => block(depth < 2 ? pick(NESTED_KINDS) : 'paragraph', depth + 1)),
        };
      case 'codeBlock': {
        let code = '';
        const count = below(5);
        for (let i = 0; i < count; i++) code += pick(CODE_PIECES);
        return { type: 'codeBlock', attrs: { language: chance(0.3) ? 'js' : null }, ...(code === '' ? {} : { content: [{ type: 'text', text: code }] }) };
      }
      case 'horizontalRule':
        return { type: 'horizontalRule' };
      case 'image':
        return image();
    }
  }

  return {
    document: () => ({ type: 'doc', content: Array.from({ length: 1 + below(4) }, () => block(pick(BLOCK_KINDS), 0)) }),
  };
}
