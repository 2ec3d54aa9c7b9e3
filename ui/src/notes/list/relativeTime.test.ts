import { describe, expect, test } from 'vitest';
import { relativeTime } from './relativeTime';

const NOW_MS = Date.UTC(2024, 4, 20, 12, 0, 0);
const NOW_S = NOW_MS / 1000;

describe('relativeTime', () => {
  test.each([
    [59, 'just now'],
    [60, '1m ago'],
    [59 * 60 + 59, '59m ago'],
    [60 * 60, '1h ago'],
    [23 * 3600 + 3599, '23h ago'],
    [24 * 3600, '1d ago'],
    [6 * 86400 + 23 * 3600, '6d ago'],
    [-3600, 'just now'],
    [0, 'just now'],
  ])('%i seconds ago reads %s', (ago, text) => {
    expect(relativeTime(NOW_S - ago, NOW_MS)).toBe(text);
  });

  test('a week and more shows the local date', () => {
    const then = NOW_S - 7 * 86400;
    expect(relativeTime(then, NOW_MS)).toBe(new Date(then * 1000).toLocaleDateString());
    expect(relativeTime(0, NOW_MS)).toBe(new Date(0).toLocaleDateString());
  });

  test('a time that is no number shows nothing', () => {
    expect(relativeTime(Number.NaN, NOW_MS)).toBe('');
  });
});
