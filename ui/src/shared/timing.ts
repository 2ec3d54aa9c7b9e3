// Timings of the page's own work for the benchmarks.

/**
 * Records the time since `start` under `name` for a PerformanceObserver (the benchmarks watch for
 * these), and drops the entry from the page's timeline at once: kept there, one would pile up per
 * save for the whole life of the page, across locks.
 */
export function measureSince(name: string, start: number): void {
  performance.measure(name, { start });
  performance.clearMeasures(name);
}
