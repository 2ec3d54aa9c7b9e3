import { afterEach, describe, expect, it, vi } from 'vitest';
import { createThumbnailBlob, thumbnailSize } from './thumbnail';

describe('thumbnailSize', () => {
  it.each([
    [4000, 3000, 384, { width: 384, height: 288 }],
    [3000, 4000, 384, { width: 288, height: 384 }],
    [200, 100, 384, { width: 200, height: 100 }], // never enlarged
    [10_000, 10, 384, { width: 384, height: 1 }], // never below one pixel
    [0, 0, 384, { width: 1, height: 1 }],
  ])('%d x %d within %d px is %j', (width, height, edge, size) => {
    expect(thumbnailSize(width, height, edge)).toEqual(size);
  });
});

describe('createThumbnailBlob', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  function stubImages(width: number, height: number, decodable = true) {
    const drawn: number[][] = [];
    const closed = vi.fn();
    vi.stubGlobal('createImageBitmap', async () => {
      if (!decodable) throw new DOMException('The source image could not be decoded.', 'InvalidStateError');
      return { width, height, close: closed };
    });
    vi.stubGlobal(
      'OffscreenCanvas',
      class {
        constructor(
          public width: number,
          public height: number,
        ) {}
        getContext() {
          return { drawImage: (_b: unknown, ...box: number[]) => drawn.push(box) };
        }
        async convertToBlob(options: { type: string }) {
          return new Blob([new Uint8Array(this.width)], { type: options.type });
        }
      },
    );
    return { drawn, closed };
  }

  it('shrinks a large photo into a small re-encoded copy and lets the decoded picture go', async () => {
    const { drawn, closed } = stubImages(4000, 3000);
    const blob = await createThumbnailBlob(new Uint8Array(5000), 'image/jpeg');
    expect(drawn).toEqual([[0, 0, 384, 288]]);
    expect(closed).toHaveBeenCalled();
    expect([blob.type, blob.size]).toEqual(['image/webp', 384]);
  });

  it.each([
    ['a picture already small', 100, 80, true],
    ['a picture the browser cannot decode here', 0, 0, false],
  ])('keeps the original bytes for %s', async (_label, width, height, decodable) => {
    const { drawn } = stubImages(width, height, decodable);
    const blob = await createThumbnailBlob(new Uint8Array([1, 2, 3]), 'image/svg+xml');
    expect(drawn).toEqual([]);
    expect([blob.type, blob.size]).toEqual(['image/svg+xml', 3]);
  });
});
