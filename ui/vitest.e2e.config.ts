import { defineConfig } from 'vitest/config';
import { allow } from './e2e/slowdown';

// Browser journeys: Debian's Chromium through playwright-core against grix-testhost (see e2e/fixture.ts).
export default defineConfig({
  test: {
    include: ['e2e/**/*.e2e.ts'],
    environment: 'node',
    testTimeout: allow(90_000),
    hookTimeout: allow(60_000),
    // A poll ends as soon as the screen shows what it waits for; one second (the default) is shorter
    // than a loaded machine may take to answer a command of the sanitizer build and draw the result.
    expect: { poll: { timeout: allow(10_000) } },
    // Each test runs its own backend and browser; key derivation keeps a core busy, so a few at once.
    maxWorkers: 3,
  },
});
