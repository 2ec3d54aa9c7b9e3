import { defineConfig } from 'vitest/config';

// Page benchmarks (make bench-page): figures printed, nothing asserted.
export default defineConfig({
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    testTimeout: 600_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    // The benchmarks that measure memory drive Chromium over its DevTools socket (bench/cdpPage.ts).
    execArgv: ['--experimental-websocket'],
  },
});
