import { describe, expect, it } from 'vitest';
import { formatSize } from './formatSize';

describe('formatSize', () => {
  it.each([
    [0, '0 B'],
    [1, '1 B'],
    [512, '512 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '1.5 KB'],
    [999_999, '976.6 KB'],
    [1_048_575, '1024 KB'], // rounded after the unit is chosen
    [1_048_576, '1 MB'],
    [1_073_741_823, '1024 MB'],
    [1_073_741_824, '1 GB'], // an exact power must not fall to the unit below
    [5_368_709_120, '5 GB'],
    [1_099_511_627_775, '1024 GB'],
    [1_099_511_627_776, '1 TB'],
    [2.5 * 1024 ** 4, '2.5 TB'],
    [1024 ** 5, '1 PB'],
    [1024 ** 6, '1 EB'],
    [Number.MAX_SAFE_INTEGER, '8 PB'],
    [2 ** 63, '8 EB'],
    [1024 ** 7, '1024 EB'], // no unit above EB: the count grows instead
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it.each([-1, 0.5, Number.NaN, Number.POSITIVE_INFINITY])('%d reads 0 B', (bytes) => {
    expect(formatSize(bytes)).toBe('0 B');
  });
});
