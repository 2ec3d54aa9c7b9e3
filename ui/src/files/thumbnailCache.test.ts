import { describe, expect, it } from 'vitest';
import { ThumbnailCache } from './thumbnailCache';

const picture = (size: number) => new Blob([new Uint8Array(size)], { type: 'image/webp' });

describe('ThumbnailCache', () => {
  it('gives a kept picture to every card that asks, without making it again', () => {
    const cache = new ThumbnailCache(1000);
    const kept = cache.keep('a', 'image/png', picture(10));
    expect(cache.acquire('a', 'image/png')).toBe(kept);
    cache.release('a', 'image/png');
    cache.release('a', 'image/png');
    expect(cache.acquire('a', 'image/png')).toBe(kept);
  });

  it('knows a file by its id and type: another type is another picture', () => {
    const cache = new ThumbnailCache(1000);
    cache.keep('a', 'image/png', picture(10));
    expect(cache.acquire('a', 'image/jpeg')).toBeNull();
    expect(cache.has('a', 'image/png')).toBe(true);
  });

  it('keeps the first picture of a file: a second one made meanwhile does not replace it', () => {
    const cache = new ThumbnailCache(1000);
    const first = cache.keep('a', 'image/png', picture(10));
    expect(cache.keep('a', 'image/png', picture(20))).toBe(first);
    expect(cache.totalBytes).toBe(10);
  });

  it.each([
    // budget, pictures (id, size) kept in order with the cards then gone, ids left afterwards
    [100, [['a', 40], ['b', 40], ['c', 40]], ['b', 'c']],
    [100, [['a', 40], ['b', 40]], ['a', 'b']],
    [30, [['a', 40]], []],
  ] as const)('within a budget of %d bytes, pictures no card shows go least recently shown first', (budget, kept, left) => {
    const cache = new ThumbnailCache(budget);
    for (const [id, size] of kept) {
      cache.keep(id, 'image/png', picture(size));
      cache.release(id, 'image/png');
    }
    expect(['a', 'b', 'c'].filter((id) => cache.has(id, 'image/png'))).toEqual(left);
    expect(cache.totalBytes).toBeLessThanOrEqual(budget);
  });

  it('showing a picture makes it the most recent; pictures on screen are never dropped, whatever the budget', () => {
    const cache = new ThumbnailCache(50);
    cache.keep('a', 'image/png', picture(30));
    cache.release('a', 'image/png');
    cache.keep('b', 'image/png', picture(30));
    cache.release('b', 'image/png');
    // "a" went first: it is shown again, so "b" is now the one to go.
    expect(cache.has('a', 'image/png')).toBe(false);
    cache.keep('a', 'image/png', picture(30));
    cache.keep('c', 'image/png', picture(30));
    cache.keep('d', 'image/png', picture(30));
    expect(['a', 'b', 'c', 'd'].filter((id) => cache.has(id, 'image/png'))).toEqual(['a', 'c', 'd']);
    expect(cache.shownCount).toBe(3);
  });

  it('clear drops every picture and changes the epoch', () => {
    const cache = new ThumbnailCache(1000);
    cache.keep('a', 'image/png', picture(10));
    cache.keep('b', 'image/png', picture(10));
    cache.release('b', 'image/png');
    const epoch = cache.epoch;
    cache.clear();
    expect([cache.count, cache.totalBytes]).toEqual([0, 0]);
    expect(cache.epoch).not.toBe(epoch);
    cache.release('a', 'image/png'); // a card going away after the lock: nothing to do
    expect(cache.count).toBe(0);
  });
});
