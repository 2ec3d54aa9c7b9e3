import { describe, expect, it } from 'vitest';
import type { Folder } from '../../state/records';
import { addTags, countsLabel, countWords, noteBreadcrumbs, readingMinutes } from './noteMeta';

const folder = (id: string, name: string, parent_id: string | null = null): Folder => ({ id, name, parent_id, sort_order: 0 });

describe('noteBreadcrumbs', () => {
  it('names the folders from the top down', () => {
    const folders = [folder('b', 'Projects', 'a'), folder('a', 'Work')];
    expect(noteBreadcrumbs('b', folders)).toEqual(['Work', 'Projects']);
  });

  it.each([
    ['no folder', null],
    ['a folder that is gone', 'gone'],
  ])('%s gives All Notes', (_name, id) => {
    expect(noteBreadcrumbs(id, [folder('a', 'Work')])).toEqual(['All Notes']);
  });

  it('a chain deeper than 20 shows the 20 innermost names, and a cycle ends', () => {
    const chain = Array.from({ length: 25 }, (_, i) => folder(`f${i}`, `F${i}`, i === 0 ? null : `f${i - 1}`));
    const names = noteBreadcrumbs('f24', chain);
    expect(names).toHaveLength(20);
    expect(names[0]).toBe('F5');
    expect(names[19]).toBe('F24');
    expect(noteBreadcrumbs('x', [folder('x', 'X', 'y'), folder('y', 'Y', 'x')])).toHaveLength(20);
  });
});

describe('counts', () => {
  it.each([
    [0, 1],
    [299, 1],
    [300, 2],
    [1000, 5],
  ])('%i words read in %i min', (words, minutes) => {
    expect(readingMinutes(words)).toBe(minutes);
  });

  it('counts words by white space and labels them', () => {
    expect(countWords('  one\n\ntwo  three\tfour ')).toBe(4);
    expect(countWords(' \n ')).toBe(0);
    expect(countsLabel({ words: 1, chars: 3 })).toBe('1 word · 3 chars');
    expect(countsLabel({ words: 0, chars: 0 })).toBe('0 words · 0 chars');
  });
});

describe('addTags', () => {
  it('appends the new parts in order, once, split at commas and blanks', () => {
    expect(addTags(['a'], 'a, b ,,c   a')).toEqual(['a', 'b', 'c']);
    expect(addTags(['A'], 'a')).toEqual(['A', 'a']);
  });

  it('an empty input adds nothing', () => {
    expect(addTags(['a'], '  ')).toBeNull();
    expect(addTags(['a'], 'a')).toEqual(['a']);
  });
});
