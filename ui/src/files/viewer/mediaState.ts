// The player's rules for volume, mute, seeking and what the controls read from a media element.

export const PLAYBACK_RATES: readonly number[] = [0.5, 1, 1.5, 2];
export const SEEK_STEP_SECONDS = 5;

/** The viewer's sound settings: the remembered volume and whether it is muted. */
export interface SoundLevel {
  volume: number;
  muted: boolean;
}

export const FULL_VOLUME: Readonly<SoundLevel> = { volume: 1, muted: false };

/** The volume the element plays at for a level. */
export function elementVolume(level: SoundLevel): number {
  return level.muted ? 0 : level.volume;
}

/** Moving the volume slider: the value becomes the volume; any value above 0 also unmutes. */
export function setVolume(level: SoundLevel, value: number): SoundLevel {
  const volume = Math.min(Math.max(value, 0), 1);
  return { volume, muted: volume > 0 ? false : level.muted };
}

/**
 * The mute button. Unmuting goes back to the remembered volume; when that was 0 (the slider was
 * dragged to the bottom), it goes to full volume, so unmuting is never silent.
 */
export function toggleMute(level: SoundLevel): SoundLevel {
  if (!level.muted) return { ...level, muted: true };
  return { volume: level.volume === 0 ? 1 : level.volume, muted: false };
}

/** The speaker's look: crossed when silent, one wave when quiet, two otherwise. */
export function speakerState(level: SoundLevel): 'muted' | 'low' | 'high' {
  if (level.muted || level.volume === 0) return 'muted';
  return level.volume < 0.5 ? 'low' : 'high';
}

/** The time after a seek key, within 0..duration; null when the duration is not known. */
export function seekBy(current: number, delta: number, duration: number): number | null {
  if (!Number.isFinite(duration) || duration <= 0) return null;
  return Math.min(Math.max(current + delta, 0), duration);
}

/** A duration as the controls use it: 0 while unknown. */
export function knownDuration(duration: number): number {
  return Number.isFinite(duration) && duration > 0 ? duration : 0;
}

/** The end of the last buffered range, 0 when nothing is buffered. */
export function bufferedEnd(ranges: { length: number; end(index: number): number }): number {
  return ranges.length > 0 ? ranges.end(ranges.length - 1) : 0;
}

/** A part of the duration in per cent, for the seek track; 0 while the duration is unknown. */
export function percentOf(value: number, duration: number): number {
  if (duration <= 0) return 0;
  return Math.min(Math.max((value / duration) * 100, 0), 100);
}
