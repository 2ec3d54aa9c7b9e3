import { describe, expect, it } from 'vitest';
import { revisionCountLabel, revisionName, revisionPreviewText } from './revisions';

const p = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });

describe('revisionPreviewText', () => {
  it.each([
    ['empty', '', ''],
    ['not JSON', 'plain words', 'plain words'],
    ['JSON of another shape', '{"type":"page","content":[]}', '{"type":"page","content":[]}'],
    ['two paragraphs', JSON.stringify({ type: 'doc', content: [p('one'), p('two')] }), 'one \ntwo'],
    [
      'a list runs into the text after it',
      JSON.stringify({
        type: 'doc',
        content: [{ type: 'bulletList', content: [{ type: 'listItem', content: [p('a')] }] }, p('after')],
      }),
      'a \n\nafter',
    ],
    ['an empty paragraph still ends a line', JSON.stringify({ type: 'doc', content: [{ type: 'paragraph' }, p('x')] }), 'x'],
  ])('%s', (_name, body, expected) => {
    expect(revisionPreviewText(body)).toBe(expected);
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
