import { describe, expect, test } from 'vitest';
import { emptyDocument, noteOutline, parseNoteBody, plainTextDocument, serializeNoteBody } from './document';

describe('parseNoteBody', () => {
  test.each([
    ['missing', undefined],
    ['null', null],
    ['empty', ''],
    ['blank', ' \n\t '],
  ])('a %s body is the empty document', (_name, body) => {
    expect(parseNoteBody(body)).toEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
  });

  test('a document the backend does not read as JSON (nested too deep) is shown as its text', () => {
    let node: object = { type: 'paragraph', content: [{ type: 'text', text: 'deep' }] };
    for (let i = 0; i < 70; i += 1) node = { type: 'blockquote', content: [node] };
    const body = JSON.stringify({ type: 'doc', content: [node] });
    expect(parseNoteBody(body)).toEqual(plainTextDocument(body));
  });

  test('a stored document is taken exactly as stored, unknown members and all', () => {
    const stored = {
      type: 'doc',
      content: [{ type: 'callout', attrs: { tone: 'warm' }, content: [{ type: 'text', text: 'kept' }] }],
      version: 7,
    };
    expect(parseNoteBody(JSON.stringify(stored))).toEqual(stored);
    expect(parseNoteBody(JSON.stringify({ type: 'doc' }))).toEqual({ type: 'doc' });
  });

  test.each([
    ['plain words', 'Buy milk tomorrow'],
    ['an empty JSON object', '{}'],
    ['JSON of another type', '{"type":"paragraph","content":[]}'],
    ['a JSON list', '[{"type":"doc"}]'],
    ['a JSON string', '"doc"'],
    ['JSON null', 'null'],
    ['a number', '42'],
    ['text with line breaks and blanks around it', '  first line\nsecond line  '],
    ['broken JSON', '{"type":"doc",'],
  ])('%s becomes one paragraph holding the whole body', (_name, body) => {
    expect(parseNoteBody(body)).toEqual({
      type: 'doc',
      content: [{ type: 'paragraph', content: [{ type: 'text', text: body }] }],
    });
  });

  test('each empty document is a fresh object', () => {
    const first = emptyDocument();
    first.content?.push({ type: 'horizontalRule' });
    expect(emptyDocument()).toEqual({ type: 'doc', content: [{ type: 'paragraph' }] });
  });

  test('a body is stored as compact JSON', () => {
    expect(serializeNoteBody(emptyDocument())).toBe('{"type":"doc","content":[{"type":"paragraph"}]}');
  });
});

describe('noteOutline', () => {
  test('lists top-level headings with their text, levels capped at 3', () => {
    const doc = {
      type: 'doc',
      content: [
        { type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: '  Plan ' }] },
        { type: 'paragraph', content: [{ type: 'text', text: 'body' }] },
        {
          type: 'heading',
          attrs: { level: 2 },
          content: [
            { type: 'text', text: 'Bold ' },
            { type: 'text', text: 'part', marks: [{ type: 'bold' }] },
          ],
        },
        { type: 'heading', attrs: { level: 5 }, content: [{ type: 'text', text: 'Deep' }] },
        { type: 'heading' },
        { type: 'blockquote', content: [{ type: 'heading', attrs: { level: 1 }, content: [{ type: 'text', text: 'In quote' }] }] },
      ],
    };
    expect(noteOutline(doc)).toEqual([
      { level: 1, text: 'Plan', index: 0 },
      { level: 2, text: 'Bold part', index: 1 },
      { level: 3, text: 'Deep', index: 2 },
      { level: 1, text: 'Untitled heading', index: 3 },
    ]);
  });

  test('a document without headings, or no document, has no outline', () => {
    expect(noteOutline(emptyDocument())).toEqual([]);
    expect(noteOutline({ type: 'doc', content: 'broken' })).toEqual([]);
  });
});
