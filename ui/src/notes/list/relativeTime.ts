// How long ago something happened, in the note list's short form.

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
export const DAY_MS = 86_400_000;

/**
 * "just now" under a minute (and for times in the future), then "{m}m ago", "{h}h ago", "{d}d ago"
 * up to a week, and after that the local date in the user's short date format.
 */
export function relativeTime(unixSeconds: number, nowMs: number = Date.now()): string {
  if (!Number.isFinite(unixSeconds)) return '';
  const elapsed = nowMs - unixSeconds * 1000;
  const minutes = Math.floor(elapsed / MINUTE_MS);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(elapsed / HOUR_MS);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(elapsed / DAY_MS);
  if (days < 7) return `${days}d ago`;
  return new Date(unixSeconds * 1000).toLocaleDateString();
}
