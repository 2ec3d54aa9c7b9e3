import { describe, expect, it } from 'vitest';
import {
  DEFAULT_FILTERS,
  INITIAL_VIEW,
  filterCss,
  panTo,
  rotateLeft,
  rotateRight,
  transformCss,
  wheelZoom,
  zoomIn,
  zoomOut,
  zoomReadout,
  type ImageView,
} from './imageView';

const repeat = (view: ImageView, step: (v: ImageView) => ImageView, times: number) =>
  Array.from({ length: times }).reduce<ImageView>((v) => step(v), view);

describe('image view', () => {
  it.each([
    ['zoom in stops at 500%', repeat(INITIAL_VIEW, zoomIn, 40).scale, 5],
    ['zoom out stops at 25%', repeat(INITIAL_VIEW, zoomOut, 40).scale, 0.25],
    ['one step in', zoomIn(INITIAL_VIEW).scale, 1.25],
    ['one step out', zoomOut(INITIAL_VIEW).scale, 0.75],
  ])('%s', (_name, actual, expected) => expect(actual).toBe(expected));

  it('re-centres a panned image when zooming back to its own size, not before', () => {
    const panned: ImageView = { scale: 1.5, rotation: 0, offsetX: 40, offsetY: -30 };
    expect(zoomOut(panned)).toEqual({ scale: 1.25, rotation: 0, offsetX: 40, offsetY: -30 });
    expect(zoomOut(zoomOut(panned))).toEqual({ scale: 1, rotation: 0, offsetX: 0, offsetY: 0 });
  });

  it('turns in quarter turns both ways and comes back after four', () => {
    expect(rotateRight(INITIAL_VIEW).rotation).toBe(90);
    expect(rotateLeft(INITIAL_VIEW).rotation).toBe(270);
    expect(repeat(INITIAL_VIEW, rotateRight, 4).rotation).toBe(0);
    expect(repeat(INITIAL_VIEW, rotateLeft, 5).rotation).toBe(270);
  });

  it('zooms in on a wheel turned up and out on anything else', () => {
    expect(wheelZoom(INITIAL_VIEW, -3).scale).toBe(1.25);
    expect(wheelZoom(INITIAL_VIEW, 3).scale).toBe(0.75);
    expect(wheelZoom(INITIAL_VIEW, 0).scale).toBe(0.75);
  });

  it('pans by the pointer travel since the press, added to the offsets at the press', () => {
    const view: ImageView = { scale: 2, rotation: 0, offsetX: 10, offsetY: 20 };
    const start = { pointerX: 100, pointerY: 100, offsetX: 10, offsetY: 20 };
    expect(panTo(view, start, 130, 90)).toMatchObject({ offsetX: 40, offsetY: 10 });
  });

  it('writes the transform and the filters in their fixed order', () => {
    expect(transformCss({ scale: 1.5, rotation: 90, offsetX: 4, offsetY: -2 })).toBe(
      'translate(4px, -2px) rotate(90deg) scale(1.5)',
    );
    expect(filterCss({ ...DEFAULT_FILTERS, blur: 3, hueRotate: 120 })).toBe(
      'grayscale(0%) sepia(0%) blur(3px) brightness(100%) contrast(100%) hue-rotate(120deg) invert(0%) saturate(100%)',
    );
    expect(zoomReadout(1.25)).toBe('125%');
  });
});
