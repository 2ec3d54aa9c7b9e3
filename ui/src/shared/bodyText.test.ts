import { describe, expect, test } from 'vitest';
import { bodyTextOf, docToBodyText, storedBodyText, trimWhiteSpace } from './bodyText';
import { BODY_TEXT_CASES } from './testing/bodyTextCases';

describe('body text', () => {
  test.each(BODY_TEXT_CASES.map((c) => [c.name, c] as const))(
    '%s: the same text as the backend extracts',
    (_name, c) => {
      expect(bodyTextOf(c.document)).toBe(c.body_text);
    },
  );

  test('only "text" strings count, each followed by one space, through every "content"', () => {
    expect(docToBodyText({ text: 'a', attrs: { text: 'no' }, marks: [{ text: 'no' }], content: [{ text: 'b' }] })).toBe(
      'a b ',
    );
    expect(docToBodyText({ content: { text: 'single', content: { text: 'deeper' } } })).toBe('single deeper ');
    expect(docToBodyText({ content: [{ text: 5 }, { text: null }, { text: ['x'] }, 'loose', 3] })).toBe('');
    expect(docToBodyText([{ text: 'a' }, { text: '' }, { text: 'b' }])).toBe('a  b ');
    expect(docToBodyText(null)).toBe('');
  });

  test('a document nested far deeper than the call stack is still read', () => {
    let node: Record<string, unknown> = { text: 'deep' };
    for (let i = 0; i < 50_000; i += 1) node = { content: [node] };
    expect(bodyTextOf(node)).toBe('deep');
  });

  test('white space is Unicode white space, as the backend trims it', () => {
    expect(trimWhiteSpace('\u0085\u3000 a b \u2029\u00a0')).toBe('a b');
    expect(trimWhiteSpace('\ufeffa\u200b')).toBe('\ufeffa\u200b');
    expect(trimWhiteSpace(' \t\n')).toBe('');
  });

  // The backend's own cases of a stored body (tests/notes/search_index_test.cpp): what it does not
  // read as JSON is its own text.
  const nested = (depth: number, inner: string) => '['.repeat(depth) + inner + ']'.repeat(depth);
  test.each([
    ['JSON', '{"content":[{"text":" a "},{"text":"b"}]}', 'a  b'],
    ['plain text, untrimmed', '  plain words \n', '  plain words \n'],
    ['text after the value', '{"text":"a"} trailing', '{"text":"a"} trailing'],
    ['a byte-order mark', '\ufeff{"text":"a"}', '\ufeff{"text":"a"}'],
    ['a surrogate pair', '{"text":"\\ud83d\\ude00"}', '\u{1f600}'],
    ['half a surrogate pair', '{"text":"\\ud800"}', '{"text":"\\ud800"}'],
    ['a number out of range', '[1e400,{"text":"a"}]', '[1e400,{"text":"a"}]'],
    ['nesting 127 deep', nested(126, '{"text":"deep"}'), 'deep'],
    ['nesting 128 deep', nested(127, '{"text":"deep"}'), nested(127, '{"text":"deep"}')],
    ['nesting 128 deep below an ignored key', `{"attrs":${nested(127, '1')},"text":"a"}`, `{"attrs":${nested(127, '1')},"text":"a"}`],
  ])('a stored body with %s: the text the backend finds', (_case, body, text) => {
    expect(storedBodyText(body)).toBe(text);
  });
});
