import { describe, expect, it } from 'vitest';
import {
  MAX_SCALE,
  MIN_SCALE,
  PageSizes,
  canvasLayout,
  clampPage,
  currentPageAt,
  displaySize,
  fitPageScale,
  fitWidthScale,
  pagesToRelease,
  parsePageInput,
  pixelRatio,
  rotate,
  stepMatch,
  zoom,
  zoomLabel,
} from './pdfView';

describe('zoom and rotation', () => {
  it('steps by 0.15 and stops at 35 % and 400 % without drifting', () => {
    let scale = 1;
    for (let i = 0; i < 20; i += 1) scale = zoom(scale, -1);
    expect(scale).toBe(MIN_SCALE);
    expect(zoomLabel(scale)).toBe('35%');
    for (let i = 0; i < 40; i += 1) scale = zoom(scale, 1);
    expect(scale).toBe(MAX_SCALE);
    expect(zoomLabel(scale)).toBe('400%');
    expect(zoom(zoom(1, 1), -1)).toBe(1);
    expect(zoomLabel(zoom(1, 1))).toBe('115%');
  });

  it('turns in quarter turns and comes back after four', () => {
    let rotation = 0;
    const seen = [];
    for (let i = 0; i < 4; i += 1) seen.push((rotation = rotate(rotation, 1)));
    expect(seen).toEqual([90, 180, 270, 0]);
    expect(rotate(0, -1)).toBe(270);
    expect(rotate(450, 1)).toBe(180);
  });

  it('swaps width and height of a page turned a quarter', () => {
    expect(displaySize({ width: 600, height: 800 }, 0.5, 90)).toEqual({ width: 400, height: 300 });
    expect(displaySize({ width: 600, height: 800 }, 2, 180)).toEqual({ width: 1200, height: 1600 });
  });
});

describe('fitting', () => {
  it.each([
    ['width of a wide pane', fitWidthScale({ width: 1248, height: 500 }, { width: 600, height: 800 }), 2],
    ['width never below 200 px', fitWidthScale({ width: 100, height: 500 }, { width: 400, height: 800 }), 0.5],
    ['page limited by height', fitPageScale({ width: 1248, height: 824 }, { width: 600, height: 800 }), 1],
    ['page limited by width', fitPageScale({ width: 648, height: 5000 }, { width: 600, height: 800 }), 1],
    ['a rotated landscape page refits to the width', fitWidthScale({ width: 848, height: 600 }, { width: 800, height: 600 }), 1],
  ])('%s', (_label, scale, expected) => {
    expect(scale).toBeCloseTo(expected, 10);
  });
});

describe('canvas layout', () => {
  it.each([
    [1, 1],
    [1.5, 1.5],
    [3, 2],
    [0, 1],
    [Number.NaN, 1],
  ])('screen ratio %d draws at %d', (screen, used) => {
    expect(pixelRatio(screen)).toBe(used);
  });

  it('sizes the bitmap in device pixels, rounded down, and the element in CSS pixels', () => {
    expect(canvasLayout({ width: 612.4, height: 792.9 }, 2)).toEqual({
      bitmapWidth: 1224,
      bitmapHeight: 1585,
      cssWidth: 612.4,
      cssHeight: 792.9,
      transform: [2, 0, 0, 2, 0, 0],
    });
    expect(canvasLayout({ width: 10.9, height: 5 }, 1).transform).toBeNull();
    expect(canvasLayout({ width: 10.9, height: 5 }, 1).bitmapWidth).toBe(10);
  });
});

describe('pages', () => {
  it('takes the last page whose frame starts at or above the reading line as current', () => {
    const tops = [0, 1000, 2000, 3000];
    expect(currentPageAt(tops, 0, 1000)).toBe(1);
    expect(currentPageAt(tops, 719, 1000)).toBe(1); // line at 999
    expect(currentPageAt(tops, 720, 1000)).toBe(2); // line at 1000
    expect(currentPageAt(tops, 10_000, 1000)).toBe(4);
    expect(currentPageAt([], 0, 1000)).toBe(1);
  });

  it.each([
    ['7', 7],
    ['7b', 7],
    [' 3', 3],
    ['999', 12],
    ['0', 1],
    ['-4', 1],
    ['abc', 5],
    ['', 5],
  ])('page field %j goes to page %d of 12 (current 5)', (text, page) => {
    expect(parsePageInput(text, 5, 12)).toBe(page);
  });

  it('clamps page numbers and wraps match steps at both ends', () => {
    expect(clampPage(0, 3)).toBe(1);
    expect(clampPage(4, 3)).toBe(3);
    expect(clampPage(2, 0)).toBe(1);
    expect(stepMatch(2, 1, 3)).toBe(0);
    expect(stepMatch(0, -1, 3)).toBe(2);
    expect(stepMatch(0, 1, 0)).toBe(0);
  });

  it('releases only drawn pages more than the kept distance from the visible ones', () => {
    expect(pagesToRelease([1, 2, 5, 9, 12, 13, 20], 8, 9, 3)).toEqual([1, 2, 13, 20]);
    expect(pagesToRelease([4, 5, 6], 5, 5, 1)).toEqual([]);
  });

  it('gives unmeasured pages the first measured size as placeholder', () => {
    const sizes = new PageSizes();
    expect(sizes.get(3)).toEqual({ width: 612, height: 792 });
    sizes.set(2, { width: 400, height: 600 });
    sizes.set(1, { width: 800, height: 600 });
    expect(sizes.get(3)).toEqual({ width: 400, height: 600 });
    expect(sizes.get(1)).toEqual({ width: 800, height: 600 });
    expect(sizes.has(3)).toBe(false);
    sizes.clear();
    expect(sizes.get(1)).toEqual({ width: 612, height: 792 });
  });
});
