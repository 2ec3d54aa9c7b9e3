import { describe, expect, test } from 'vitest';
import { bodyTextOf, docToBodyText, trimWhiteSpace } from './bodyText';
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
});
