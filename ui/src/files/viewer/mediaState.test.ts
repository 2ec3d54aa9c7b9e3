import { describe, expect, it } from 'vitest';
import { bufferedEnd, elementVolume, percentOf, seekBy, setVolume, speakerState, toggleMute, FULL_VOLUME } from './mediaState';

describe('media state', () => {
  it('unmutes to full volume after the slider was dragged to 0', () => {
    const silent = setVolume(FULL_VOLUME, 0);
    expect(elementVolume(silent)).toBe(0);
    const muted = toggleMute(silent);
    expect(muted.muted).toBe(true);
    const back = toggleMute(muted);
    expect(back).toEqual({ volume: 1, muted: false });
    expect(elementVolume(back)).toBe(1);
  });

  it('mutes to silence and unmutes to the remembered volume', () => {
    const level = setVolume(FULL_VOLUME, 0.4);
    expect(elementVolume(toggleMute(level))).toBe(0);
    expect(toggleMute(toggleMute(level))).toEqual({ volume: 0.4, muted: false });
  });

  it('unmutes when the slider moves above 0, and keeps mute when it moves to 0', () => {
    expect(setVolume({ volume: 0.7, muted: true }, 0.3)).toEqual({ volume: 0.3, muted: false });
    expect(setVolume({ volume: 0.7, muted: true }, 0)).toEqual({ volume: 0, muted: true });
  });

  it.each([
    [{ volume: 1, muted: true }, 'muted'],
    [{ volume: 0, muted: false }, 'muted'],
    [{ volume: 0.45, muted: false }, 'low'],
    [{ volume: 0.5, muted: false }, 'high'],
  ] as const)('shows the speaker for %o as %s', (level, expected) => expect(speakerState(level)).toBe(expected));

  it.each([
    [10, 5, 60, 15],
    [3, -5, 60, 0],
    [58, 5, 60, 60],
    [10, 5, Number.NaN, null],
    [10, 5, Number.POSITIVE_INFINITY, null],
    [0, 5, 0, null],
  ])('seeks from %s by %s within %s to %s', (current, delta, duration, expected) =>
    expect(seekBy(current, delta, duration)).toBe(expected),
  );

  it('reads the buffered end and the track widths', () => {
    expect(bufferedEnd({ length: 0, end: () => 9 })).toBe(0);
    expect(bufferedEnd({ length: 2, end: (i) => [4, 12][i]! })).toBe(12);
    expect(percentOf(15, 60)).toBe(25);
    expect(percentOf(15, 0)).toBe(0);
  });
});
