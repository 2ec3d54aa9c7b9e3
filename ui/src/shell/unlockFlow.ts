// The rules of the locked screen that do not depend on drawing it.
import type { RateLimitStatus } from '../state/records';

export const UNLOCK_ANIMATION_MS = 380;
export const MIN_PASSWORD_LENGTH = 8;
export const HARD_LOCK_FAILURES = 50;
export const HARD_LOCK_TEXT = 'Hard lock — recovery key required';

export type UnlockMode = 'unlock' | 'create' | 'recover';

export type WaitState = { kind: 'none' } | { kind: 'countdown'; seconds: number } | { kind: 'hard-lock' };

/** What the backend's failed-attempt status means for the screen. */
export function waitFromStatus(status: RateLimitStatus): WaitState {
  if (!status.locked) return { kind: 'none' };
  // The backend reports a hard lock as the largest signed 64-bit number of seconds, which JSON
  // delivers rounded to 2^63: no countdown could ever end it.
  if (status.fail_count >= HARD_LOCK_FAILURES || status.remaining_seconds >= Number.MAX_SAFE_INTEGER) {
    return { kind: 'hard-lock' };
  }
  if (status.remaining_seconds > 0) return { kind: 'countdown', seconds: Math.ceil(status.remaining_seconds) };
  return { kind: 'none' };
}

/** The first thing wrong with a new password, or null. */
export function creationProblem(password: string, confirmation: string): string | null {
  if (password === '') return 'Enter your password';
  if (password.length < MIN_PASSWORD_LENGTH) return 'Password must be at least 8 characters';
  if (password !== confirmation) return 'Passwords do not match';
  return null;
}
