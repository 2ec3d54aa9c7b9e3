/// <reference types="vitest/config" />
import { availableParallelism } from 'node:os';
import { defineConfig } from 'vite';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';

// Font files keep a readable family name in front of the content hash, so the embedded asset table
// says which face it holds.
const FONT_NAMES: Record<string, string> = {
  'space-grotesk-latin-wght-normal.woff2': 'SpaceGrotesk',
  'jetbrains-mono-latin-wght-normal.woff2': 'JetBrainsMono',
};

export default defineConfig({
  base: '/',
  plugins: [tailwindcss(), svelte(), ...(process.env.VITEST ? [svelteTesting()] : [])],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every file is embedded into the executable; an inlined data URL would hide a font or picture
    // inside the script and bypass the asset table.
    assetsInlineLimit: 0,
    // The page never runs in a browser without module support, so the polyfill would only add an
    // inline-capable code path the content-security policy has no use for.
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        assetFileNames: (asset) => {
          const original = asset.originalFileNames?.[0] ?? asset.names?.[0] ?? '';
          const base = original.split('/').pop() ?? '';
          const font = FONT_NAMES[base];
          return font ? `assets/${font}-[hash][extname]` : 'assets/[name]-[hash][extname]';
        },
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    // Component tests choose happy-dom in their first line; the rest runs in plain node.
    environment: 'node',
    setupFiles: ['src/testing/setup.ts'],
    // Component tests render and wait on timers; a loaded CI machine can take several seconds.
    testTimeout: 20_000,
    // One test file per core: the default leaves one core idle, half the machine on two cores.
    maxWorkers: availableParallelism(),
  },
});
