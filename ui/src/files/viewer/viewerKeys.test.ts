import { describe, expect, it } from 'vitest';
import { footerHints, viewerKeyAction } from './viewerKeys';
import type { ViewerKind } from '../viewerKind';

describe('viewer keys', () => {
  it.each<[string, ViewerKind, boolean, string | null]>([
    ['Escape', 'image', true, 'close'],
    ['Escape', 'image', false, 'show-filters'],
    ['Escape', 'pdf', true, 'close'],
    ['Escape', 'text', false, 'close'],
    [' ', 'video', true, 'toggle-play'],
    ['k', 'audio', true, 'toggle-play'],
    ['K', 'video', true, 'toggle-play'],
    ['ArrowLeft', 'audio', true, 'seek-back'],
    ['ArrowRight', 'video', true, 'seek-forward'],
    ['M', 'audio', true, 'toggle-mute'],
    ['+', 'image', true, 'zoom-in'],
    ['=', 'image', true, 'zoom-in'],
    ['-', 'image', true, 'zoom-out'],
    ['f', 'image', true, 'toggle-filters'],
    ['0', 'image', true, 'reset-view'],
    [' ', 'image', true, null],
    ['+', 'video', true, null],
    ['ArrowRight', 'pdf', true, null],
    ['f', 'pdf', true, null],
    ['0', 'text', true, null],
  ])('%j on %s (filters shown: %s) is %s', (key, kind, filtersShown, expected) =>
    expect(viewerKeyAction(key, { kind, filtersShown })).toBe(expected),
  );

  it('names the keys of each kind in the footer', () => {
    const text = (kind: ViewerKind) => footerHints(kind).map((h) => `${h.keys.join(' ')} ${h.label}`);
    expect(text('video')).toEqual(['Esc close', 'Space play', '← → seek']);
    expect(text('image')).toEqual(['Esc close', '+ − zoom', 'F filters']);
    expect(text('pdf')).toEqual(['Esc close', '← → pages', 'Ctrl+F find']);
    expect(text('unsupported')).toEqual(['Esc close']);
  });
});
