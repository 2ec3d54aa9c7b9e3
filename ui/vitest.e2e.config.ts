import { defineConfig } from 'vitest/config';

// Browser journeys: Debian's Chromium through playwright-core against grix-testhost (see e2e/fixture.ts).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 60_000,
    // Each test runs its own backend and browser; key derivation keeps a core busy, so a few at once.
    maxWorkers: 3,
  },
});
