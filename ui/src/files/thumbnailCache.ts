// The small pictures of the files page, kept while the vault is open, so that a file is read and
// decrypted for its card once: a list refresh, a filter, the other view mode or a return to the page
// shows the picture made before instead of reading the file again.
//
// Only a picture that a card shows holds a blob: URL, and with it a decoded image in the page; the
// others are kept as their small encoded bytes, within a budget, the least recently shown going
// first. A picture on screen is never dropped. The lock empties the cache.

import { onFileLibraryLock } from '../state/files';
import { createObjectUrl, revokeObjectUrl } from '../state/objectUrls';

/** The encoded bytes kept for pictures no card shows (a 384-pixel photo is some 20-150 KB). */
export const THUMBNAIL_CACHE_BYTES = 24 * 1024 * 1024;

interface Entry {
  blob: Blob;
  url: string | null;
  /** Cards showing it now. */
  users: number;
}

export interface ThumbnailUrls {
  create(blob: Blob, mimeType: string): string;
  revoke(url: string): void;
}

const pageUrls: ThumbnailUrls = { create: createObjectUrl, revoke: revokeObjectUrl };

/** A picture belongs to one file as it is typed: a new MIME type makes a new picture. */
function keyOf(fileId: string, mimeType: string): string {
  return `${fileId}\n${mimeType}`;
}

export class ThumbnailCache {
  /** In the order last shown, least recent first. */
  private readonly entries = new Map<string, Entry>();
  private bytes = 0;
  private clears = 0;

  constructor(
    private readonly budget = THUMBNAIL_CACHE_BYTES,
    private readonly urls: ThumbnailUrls = pageUrls,
  ) {}

  has(fileId: string, mimeType: string): boolean {
    return this.entries.has(keyOf(fileId, mimeType));
  }

  /**
   * Keeps the picture made for a file and gives its URL for one more card, as `acquire` does. A
   * file's contents never change, so a picture already kept for it (and perhaps shown) stays as it
   * is and `blob` is dropped.
   */
  keep(fileId: string, mimeType: string, blob: Blob): string {
    const key = keyOf(fileId, mimeType);
    if (!this.entries.has(key)) {
      this.entries.set(key, { blob, url: null, users: 0 });
      this.bytes += blob.size;
    }
    const url = this.acquire(fileId, mimeType)!;
    this.trim();
    return url;
  }

  /**
   * The URL of the file's picture for one more card, or null when no picture is kept. Each URL
   * given out is handed back with `release` when that card lets go of it.
   */
  acquire(fileId: string, mimeType: string): string | null {
    const key = keyOf(fileId, mimeType);
    const entry = this.entries.get(key);
    if (!entry) return null;
    this.entries.delete(key);
    this.entries.set(key, entry); // now the most recently shown
    entry.users += 1;
    entry.url ??= this.urls.create(entry.blob, entry.blob.type);
    return entry.url;
  }

  /** One card stops showing the picture; the last one out revokes its URL. */
  release(fileId: string, mimeType: string): void {
    const entry = this.entries.get(keyOf(fileId, mimeType));
    if (!entry || entry.users === 0) return;
    entry.users -= 1;
    if (entry.users === 0 && entry.url) {
      this.urls.revoke(entry.url);
      entry.url = null;
    }
    this.trim();
  }

  /** Drops every picture and revokes every URL (the vault is being locked). */
  clear(): void {
    for (const entry of this.entries.values()) if (entry.url) this.urls.revoke(entry.url);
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

  /** Pictures shown now (holding a URL). */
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
onFileLibraryLock(() => thumbnailCache.clear());
