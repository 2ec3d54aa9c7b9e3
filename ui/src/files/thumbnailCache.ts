// The small pictures of the files page, kept while the vault is open, so that a file is read and
// decrypted for its card once: a list refresh, a filter, the other view mode or a return to the page
// shows the picture made before instead of reading the file again.
//
// What is kept is each picture's small encoded copy, within a budget, the least recently shown
// going first; a picture some card shows is never dropped. A card decodes the copy when it comes
// near the screen and lets the decoded pixels go when it moves away, so the page holds decoded
// pictures only for the cards around the visible part. The lock empties the cache.

import { onVaultLock } from '../state/session';

/** The encoded bytes kept for pictures no card shows (a 384-pixel photo is some 20-150 KB). */
export const THUMBNAIL_CACHE_BYTES = 24 * 1024 * 1024;

interface Entry {
  blob: Blob;
  /** Cards showing it now. */
  users: number;
}

/** A picture belongs to one file as it is typed: a new MIME type makes a new picture. */
function keyOf(fileId: string, mimeType: string): string {
  return `${fileId}\n${mimeType}`;
}

export class ThumbnailCache {
  /** In the order last shown, least recent first. */
  private readonly entries = new Map<string, Entry>();
  private bytes = 0;
  private clears = 0;

  constructor(private readonly budget = THUMBNAIL_CACHE_BYTES) {}

  has(fileId: string, mimeType: string): boolean {
    return this.entries.has(keyOf(fileId, mimeType));
  }

  /**
   * Keeps the picture made for a file and gives it for one more card, as `acquire` does. A file's
   * contents never change, so a picture already kept for it stays and `blob` is dropped.
   */
  keep(fileId: string, mimeType: string, blob: Blob): Blob {
    const key = keyOf(fileId, mimeType);
    if (!this.entries.has(key)) {
      this.entries.set(key, { blob, users: 0 });
      this.bytes += blob.size;
    }
    const kept = this.acquire(fileId, mimeType)!;
    this.trim();
    return kept;
  }

  /**
   * The file's picture for one more card, or null when none is kept. Each picture given out is
   * handed back with `release` when that card lets go of it.
   */
  acquire(fileId: string, mimeType: string): Blob | null {
    const key = keyOf(fileId, mimeType);
    const entry = this.entries.get(key);
    if (!entry) return null;
    this.entries.delete(key);
    this.entries.set(key, entry); // now the most recently shown
    entry.users += 1;
    return entry.blob;
  }

  /** One card stops showing the picture. */
  release(fileId: string, mimeType: string): void {
    const entry = this.entries.get(keyOf(fileId, mimeType));
    if (!entry || entry.users === 0) return;
    entry.users -= 1;
    this.trim();
  }

  /** Drops every picture (the vault is being locked). */
  clear(): void {
    this.entries.clear();
    this.bytes = 0;
    this.clears += 1;
  }

  /**
   * Changes with every `clear`: a picture whose read began before the lock is not kept after it
   * (the caller compares the epoch from before its read with the one after).
   */
  get epoch(): number {
    return this.clears;
  }

  /** How many pictures are kept, and how many bytes they take (for tests and measurements). */
  get count(): number {
    return this.entries.size;
  }

  get totalBytes(): number {
    return this.bytes;
  }

  /** Pictures some card shows now. */
  get shownCount(): number {
    let shown = 0;
    for (const entry of this.entries.values()) if (entry.users > 0) shown += 1;
    return shown;
  }

  /** Drops the least recently shown pictures no card shows until the kept bytes fit the budget. */
  private trim(): void {
    if (this.bytes <= this.budget) return;
    for (const [key, entry] of this.entries) {
      if (this.bytes <= this.budget) return;
      if (entry.users > 0) continue;
      this.entries.delete(key);
      this.bytes -= entry.blob.size;
    }
  }
}

/** The page's one cache of card pictures. */
export const thumbnailCache = new ThumbnailCache();
onVaultLock(() => thumbnailCache.clear());
