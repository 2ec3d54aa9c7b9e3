import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { writable } from 'svelte/store';
import type { StorageStats } from '../state/records';
import {
  STORAGE_REFRESH_MS,
  segmentTitle,
  startStoragePoller,
  storageBarLabel,
  storageCategories,
  storageOverhead,
  storageSummary,
} from './storageMeter';

function stats(fields: Partial<StorageStats> = {}): StorageStats {
  const none = { bytes: 0, count: 0 };
  return {
    total_bytes: 0, notes_bytes: 0, attachments_bytes: 0, db_bytes: 0, notes_count: 0, attachments_count: 0,
    images: none, videos: none, audio: none, documents: none, other_files: none,
    ...fields,
  };
}

const rows = (s: StorageStats) => storageCategories(s).map((c) => [c.label, c.bytes, Number(c.percent.toFixed(4))]);

describe('storage categories', () => {
  it('shows the categories with bytes, in display order, with the overhead as "Vault" and the database uncovered', () => {
    const s = stats({
      total_bytes: 10_000, notes_bytes: 1000, db_bytes: 2000, notes_count: 3, attachments_count: 4,
      images: { bytes: 4000, count: 2 }, documents: { bytes: 500, count: 1 }, other_files: { bytes: 500, count: 1 },
    });
    expect(rows(s)).toEqual([
      ['Notes', 1000, 10],
      ['Photos', 4000, 40],
      ['Docs', 500, 5],
      ['Other', 500, 5],
      ['Vault', 2000, 20],
    ]);
    expect(storageOverhead(s)).toBe(2000);
    expect(storageSummary(s)).toBe('3 notes · 4 files');
  });

  it('gives a tiny category a visible sliver of 0.35 %', () => {
    const s = stats({ total_bytes: 1024 ** 3, notes_bytes: 1024 ** 3 - 10, audio: { bytes: 10, count: 1 } });
    expect(rows(s)).toEqual([
      ['Notes', 1024 ** 3 - 10, 100],
      ['Audio', 10, 0.35],
    ]);
  });

  it('shows no Vault segment when the parts add up to more than the total', () => {
    const s = stats({ total_bytes: 100, notes_bytes: 80, db_bytes: 50 });
    expect(storageOverhead(s)).toBe(0);
    expect(rows(s)).toEqual([['Notes', 80, 80]]);
  });

  it.each([0, -5])('shows nothing while the total is %d', (total) => {
    expect(storageCategories(stats({ total_bytes: total, notes_bytes: 10 }))).toEqual([]);
  });

  it('labels the bar and the segments', () => {
    const categories = storageCategories(
      stats({ total_bytes: 4096, notes_bytes: 1536, notes_count: 2, db_bytes: 2048, videos: { bytes: 512, count: 1 } }),
    );
    expect(storageBarLabel(categories)).toBe('Storage breakdown: Notes 1.5 KB, Videos 512 B');
    expect(categories.map(segmentTitle)).toEqual(['Notes: 1.5 KB (2)', 'Videos: 512 B (1)']);
    const vault = storageCategories(stats({ total_bytes: 100, notes_bytes: 10, notes_count: 0 }));
    expect(vault.map(segmentTitle)).toEqual(['Notes: 10 B', 'Vault: 90 B']);
    expect(vault[1]?.icon).toBeNull();
  });
});

describe('startStoragePoller', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('reads at once and every 30 s, keeps the figures after a failure, and stops', async () => {
    const load = vi.fn<() => Promise<StorageStats | null>>()
      .mockResolvedValueOnce(stats({ total_bytes: 1 }))
      .mockResolvedValueOnce(null)
      .mockResolvedValueOnce(stats({ total_bytes: 3 }));
    const shown: number[] = [];
    const stop = startStoragePoller({ load, onStats: (s) => shown.push(s.total_bytes) });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([1]);
    await vi.advanceTimersByTimeAsync(STORAGE_REFRESH_MS);
    expect(shown).toEqual([1]);
    await vi.advanceTimersByTimeAsync(STORAGE_REFRESH_MS);
    expect(shown).toEqual([1, 3]);
    stop();
    await vi.advanceTimersByTimeAsync(STORAGE_REFRESH_MS * 3);
    expect(load).toHaveBeenCalledTimes(3);
  });

  it('reads again at once when the page changes storage, not only on its timer', async () => {
    let total = 0;
    const load = vi.fn(async () => stats({ total_bytes: ++total }));
    const changes = writable(0);
    const shown: number[] = [];
    const stop = startStoragePoller({ load, onStats: (s) => shown.push(s.total_bytes), changes });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([1]);
    changes.update((n) => n + 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([1, 2]);
    stop();
    changes.update((n) => n + 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(load).toHaveBeenCalledTimes(2);
  });

  it('never lets a slow older answer replace a newer one, nor apply anything after stop', async () => {
    const answers: Array<(s: StorageStats | null) => void> = [];
    const load = () => new Promise<StorageStats | null>((resolve) => answers.push(resolve));
    const shown: number[] = [];
    const stop = startStoragePoller({ load, onStats: (s) => shown.push(s.total_bytes), intervalMs: 10 });
    await vi.advanceTimersByTimeAsync(10);
    answers[1]!(stats({ total_bytes: 2 }));
    await vi.advanceTimersByTimeAsync(0);
    answers[0]!(stats({ total_bytes: 1 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([2]);
    await vi.advanceTimersByTimeAsync(10);
    expect(answers).toHaveLength(3);
    stop();
    answers[2]!(stats({ total_bytes: 9 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([2]);
  });
});
