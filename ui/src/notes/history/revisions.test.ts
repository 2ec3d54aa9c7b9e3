import { describe, expect, it } from 'vitest';
import { revisionCountLabel, revisionName, revisionPreviewText } from './revisions';

const text = (value: string, marks?: unknown[]) => (marks ? { type: 'text', text: value, marks } : { type: 'text', text: value });
const p = (...texts: (string | object)[]) => ({ type: 'paragraph', content: texts.map((t) => (typeof t === 'string' ? text(t) : t)) });
const li = (...content: object[]) => ({ type: 'listItem', content });
const ul = (...items: object[]) => ({ type: 'bulletList', content: items });
const body = (...content: unknown[]) => JSON.stringify({ type: 'doc', content });

describe('revisionPreviewText', () => {
  it.each([
    ['empty', '', ''],
    ['not JSON', 'plain words', 'plain words'],
    ['JSON of another shape', '{"type":"page","content":[]}', '{"type":"page","content":[]}'],
    ['a document without a content list', '{"type":"doc","content":"x"}', '{"type":"doc","content":"x"}'],
    ['two paragraphs are two lines', body(p('one'), p('two')), 'one\ntwo'],
    ['runs split by marks meet with two blanks, none at the end of a line', body(p('Buy ', text('milk', [{ type: 'bold' }])), p('now')), 'Buy  milk\nnow'],
    ['a heading ends its line', body({ type: 'heading', attrs: { level: 1 }, content: [text('Plan')] }, p('go')), 'Plan\ngo'],
    ['each list item is a line, and the text after a list follows its last item directly', body(ul(li(p('a')), li(p('b'))), p('after')), 'a\nbafter'],
    ['a nested list', body(ul(li(p('a'), ul(li(p('b')))), li(p('c')))), 'a\nb\nc'],
    ['a quote adds no break of its own', body({ type: 'blockquote', content: [p('x'), p('y')] }, p('z')), 'x\nyz'],
    ['code keeps its lines and adds no break', body({ type: 'codeBlock', attrs: { language: null }, content: [text('let a\nlet b')] }, p('after')), 'let a\nlet bafter'],
    ['an empty paragraph is an empty line', body(p('A'), { type: 'paragraph' }, p('B')), 'A\n\nB'],
    ['an empty paragraph at the start leaves nothing', body({ type: 'paragraph' }, p('x')), 'x'],
    ['hard breaks and empty texts give nothing', body(p('a', { type: 'hardBreak' }, 'b', '')), 'a b'],
    ['white space at the ends of each extraction is Unicode white space', body(p('\u0085a\u3000'), p('\ufeffb')), 'a\n\ufeffb'],
  ])('%s', (_name, stored, expected) => {
    expect(revisionPreviewText(stored)).toBe(expected);
  });

  it('a body nested far deeper than the call stack still previews', () => {
    const depth = 100_000;
    const body = `{"type":"doc","content":[${'{"type":"blockquote","content":['.repeat(depth)}{"type":"text","text":"deep"}${']}'.repeat(depth)}]}`;
    expect(revisionPreviewText(body)).toBe('deep');
  });
});

describe('revision names', () => {
  it('the newest is Current, then counting down to Rev 1', () => {
    expect([0, 1, 2].map((i) => revisionName(i, 3))).toEqual(['Current', 'Rev 2', 'Rev 1']);
    expect(revisionCountLabel(1)).toBe('1 revision');
    expect(revisionCountLabel(0)).toBe('0 revisions');
  });
});
