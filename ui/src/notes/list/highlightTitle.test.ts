import { describe, expect, test } from 'vitest';
import { highlightTitle, type TitleSegment } from './highlightTitle';

/** Segments as a string: matches in brackets. */
const show = (segments: TitleSegment[]) => segments.map((s) => (s.match ? `[${s.text}]` : s.text)).join('');

describe('highlightTitle', () => {
  test.each([
    ['Q&A notes', 'a', 'Q&[A] notes'],
    ['Team meeting notes', '  Meeting ', 'Team [meeting] notes'],
    ['banana', 'ana', 'b[ana]na'],
    ['aaaa', 'aa', '[aa][aa]'],
    ['Notes', 'notes', '[Notes]'],
    ['Notes', 'xyz', 'Notes'],
    ['Notes', '#notes', 'Notes'],
    ['Notes', '   ', 'Notes'],
    ['<b>bold</b> & "quoted"', '<b>', '[<b>]bold</b> & "quoted"'],
    ['&amp; stays', 'amp', '&[amp]; stays'],
    ['Straße', 'ss', 'Straße'],
    ['İstanbul trip', 'stanbul', 'İ[stanbul] trip'],
    ['emoji 😀 here', '😀', 'emoji [😀] here'],
  ])('%j searching %j', (title, query, shown) => {
    expect(show(highlightTitle(title, query))).toBe(shown);
  });

  test('the pieces put together are the title, unchanged', () => {
    const title = '<img src=x onerror=alert(1)> İİ ß <script>';
    for (const query of ['i', 'img', '<', 'İ', '', '#x', 's']) {
      expect(highlightTitle(title, query).map((s) => s.text).join('')).toBe(title);
    }
  });

  test('a match inside a character that lower-cases to two is not split', () => {
    // "İ" lower-cases to "i" and a combining dot: searching the dot alone finds nothing to mark.
    expect(highlightTitle('İ', '\u0307').every((s) => !s.match)).toBe(true);
  });

  test('an empty title has no pieces', () => {
    expect(highlightTitle('', 'a')).toEqual([]);
    expect(highlightTitle('', '')).toEqual([]);
  });
});
