// The storage meter's model: which categories it shows, how wide each segment is, its texts, and the
// refresh that keeps it current. The component only draws what this gives it.

import { formatSize } from '../state/formatSize';
import type { StorageStats } from '../state/records';

export const STORAGE_REFRESH_MS = 30_000;
/** A shown category never gets a thinner segment than this, so a few bytes stay visible. */
export const MIN_SEGMENT_PERCENT = 0.35;

export type StorageCategoryKey = 'notes' | 'photos' | 'videos' | 'audio' | 'docs' | 'other' | 'vault';

export interface StorageCategory {
  key: StorageCategoryKey;
  label: string;
  /** The icon's name; "Vault" has none. */
  icon: string | null;
  bytes: number;
  count: number;
  /** Width of its segment in per cent of the bar. */
  percent: number;
}

/** What the vault takes besides notes, files and the database (revisions, templates, the index...), never below 0. */
export function storageOverhead(stats: StorageStats): number {
  const counted =
    stats.notes_bytes +
    stats.images.bytes +
    stats.videos.bytes +
    stats.audio.bytes +
    stats.documents.bytes +
    stats.other_files.bytes +
    stats.db_bytes;
  return Math.max(stats.total_bytes - counted, 0);
}

/**
 * The categories the meter shows, in display order: those with bytes above 0. The database has no
 * segment of its own: its share is the part of the bar left uncovered. Nothing is shown while the
 * total is 0.
 */
export function storageCategories(stats: StorageStats): StorageCategory[] {
  if (!(stats.total_bytes > 0)) return [];
  const all: Array<Omit<StorageCategory, 'percent'>> = [
    { key: 'notes', label: 'Notes', icon: 'note', bytes: stats.notes_bytes, count: stats.notes_count },
    { key: 'photos', label: 'Photos', icon: 'image', bytes: stats.images.bytes, count: stats.images.count },
    { key: 'videos', label: 'Videos', icon: 'video', bytes: stats.videos.bytes, count: stats.videos.count },
    { key: 'audio', label: 'Audio', icon: 'audio', bytes: stats.audio.bytes, count: stats.audio.count },
    { key: 'docs', label: 'Docs', icon: 'doc', bytes: stats.documents.bytes, count: stats.documents.count },
    { key: 'other', label: 'Other', icon: 'dots', bytes: stats.other_files.bytes, count: stats.other_files.count },
    { key: 'vault', label: 'Vault', icon: null, bytes: storageOverhead(stats), count: 0 },
  ];
  return all
    .filter((category) => category.bytes > 0)
    .map((category) => ({
      ...category,
      percent: Math.max((category.bytes / stats.total_bytes) * 100, MIN_SEGMENT_PERCENT),
    }));
}

/** The bar's accessible name: "Storage breakdown: Notes 1.2 KB, Photos 3 MB". */
export function storageBarLabel(categories: readonly StorageCategory[]): string {
  return `Storage breakdown: ${categories.map((c) => `${c.label} ${formatSize(c.bytes)}`).join(', ')}`;
}

/** A segment's tooltip: "Photos: 3 MB (12)", the count only when above 0. */
export function segmentTitle(category: StorageCategory): string {
  const count = category.count > 0 ? ` (${category.count})` : '';
  return `${category.label}: ${formatSize(category.bytes)}${count}`;
}

/** The legend's closing summary: "{notes} notes · {files} files". */
export function storageSummary(stats: StorageStats): string {
  return `${stats.notes_count} notes · ${stats.attachments_count} files`;
}

export interface StoragePollerOptions {
  /** One read of the figures: null when it failed (the failure is already logged). */
  load: () => Promise<StorageStats | null>;
  onStats: (stats: StorageStats) => void;
  intervalMs?: number;
  /**
   * Raised when the page itself has changed what the vault stores (see `storageChanges`): each raise
   * after the first value reads the figures at once.
   */
  changes?: { subscribe: (run: (value: number) => void) => () => void };
}

/**
 * Reads the figures at once, then every interval and on each raise of `changes`, until stopped. A failed read keeps what is
 * shown. When a slow answer overlaps a newer request, the newer request's answer wins whatever the
 * order of arrival, so older figures never replace newer ones; nothing arrives after `stop`.
 */
export function startStoragePoller(options: StoragePollerOptions): () => void {
  let stopped = false;
  let requested = 0;
  let applied = 0;
  const tick = async () => {
    const ticket = ++requested;
    const stats = await options.load();
    if (stopped || stats === null || ticket < applied) return;
    applied = ticket;
    options.onStats(stats);
  };
  void tick();
  const timer = setInterval(() => void tick(), options.intervalMs ?? STORAGE_REFRESH_MS);
  let first = true;
  const unsubscribe = options.changes?.subscribe(() => {
    if (first) first = false;
    else void tick();
  });
  return () => {
    stopped = true;
    clearInterval(timer);
    unsubscribe?.();
  };
}
