import { describe, expect, test } from 'vitest';
import { cardTags, noteCardLabel, noteMetaText, notePreview, wordCount } from './noteCard';

const NOW_MS = Date.UTC(2024, 4, 20, 12, 0, 0);
const NOW_S = NOW_MS / 1000;

describe('note card', () => {
  test('preview on one line', () => {
    expect(notePreview('  Plan \n\n Buy\tmilk  ')).toBe('Plan Buy milk');
    expect(notePreview(undefined)).toBe('');
  });

  test.each([
    ['', 0],
    ['   ', 0],
    [undefined, 0],
    ['one', 1],
    [' Date:  Attendees:  Agenda ', 3],
  ])('%j has %i words', (text, count) => {
    expect(wordCount(text)).toBe(count);
  });

  test('meta line with age and words', () => {
    expect(noteMetaText(NOW_S - 120, 'single', NOW_MS)).toBe('2m ago · 1 word');
    expect(noteMetaText(NOW_S, '', NOW_MS)).toBe('just now · 0 words');
    expect(noteMetaText(NOW_S - 7200, 'two words', NOW_MS)).toBe('2h ago · 2 words');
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
