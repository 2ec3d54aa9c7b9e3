import { describe, expect, test } from 'vitest';
import { indexCardOf } from '../../shared/cardText';
import { cardTags, noteCardLabel, noteMetaText, notePreview, PREVIEW_CHARS, wordCount } from './noteCard';

const NOW_MS = Date.UTC(2024, 4, 20, 12, 0, 0);
const NOW_S = NOW_MS / 1000;

describe('note card', () => {
  test('preview on one line', () => {
    expect(notePreview('  Plan \n\n Buy\tmilk  ')).toBe('Plan Buy milk');
    expect(notePreview(undefined)).toBe('');
  });

  test.each([
    ['a long text keeps its start', 'word '.repeat(5000), 'word '.repeat(60).trimEnd()],
    ['white space before the words is not counted', ' \n'.repeat(4000) + 'late start', 'late start'],
    ['a cut never splits a character outside the basic plane', 'a'.repeat(PREVIEW_CHARS - 1) + '😀 and more', 'a'.repeat(PREVIEW_CHARS - 1)],
  ])('preview of a long note: %s', (_name, text, expected) => {
    expect(notePreview(text)).toBe(expected);
    expect(notePreview(text).length).toBeLessThanOrEqual(PREVIEW_CHARS);
  });

  test('an entry\'s card holds its preview and its words as its text has them', () => {
    expect(indexCardOf(' two \n words ')).toEqual({ preview: 'two words', words: 2 });
    expect(indexCardOf('')).toEqual({ preview: '', words: 0 });
  });

  test.each([
    ['', 0],
    ['   ', 0],
    [undefined, 0],
    ['one', 1],
    [' Date:  Attendees:  Agenda ', 3],
    ['\ufeffmarked\u00a0and\u2003spaced\u3000out\u0085', 4],
  ])('%j has %i words', (text, count) => {
    expect(wordCount(text)).toBe(count);
  });

  test('words are the parts of the trimmed text between runs of white space, for any text', () => {
    const alphabet = ['a', 'é', ' ', '\n', '\t', '\u00a0', '\u2028', '\u3000', '\ufeff', '\u0085', '\u200b', '\u180e', '-'];
    let seed = 5;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let i = 0; i < 2000; i++) {
      const text = Array.from({ length: Math.floor(random() * 12) }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
      const trimmed = text.trim();
      expect(wordCount(text), JSON.stringify(text)).toBe(trimmed === '' ? 0 : trimmed.split(/\s+/).length);
    }
  });

  test('meta line with age and words', () => {
    expect(noteMetaText(NOW_S - 120, 1, NOW_MS)).toBe('2m ago · 1 word');
    expect(noteMetaText(NOW_S, 0, NOW_MS)).toBe('just now · 0 words');
    expect(noteMetaText(NOW_S - 7200, 2, NOW_MS)).toBe('2h ago · 2 words');
  });

  test('three tags and a count of the rest', () => {
    expect(cardTags(['a', 'b', 'c', 'd', 'e'])).toEqual({ shown: ['a', 'b', 'c'], more: 2 });
    expect(cardTags(['a'])).toEqual({ shown: ['a'], more: 0 });
  });

  test('accessible name', () => {
    expect(noteCardLabel('Plan', NOW_S - 60, false, NOW_MS)).toBe('Plan, updated 1m ago');
    expect(noteCardLabel('Plan', NOW_S - 60, true, NOW_MS)).toBe('Plan, updated 1m ago, selected');
  });
});
