import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig(({ mode }) => ({
  plugins: [tailwindcss(), sveltekit(), svelteTesting({ resolveBrowser: false })],
  // Tests run the browser builds of everything (Svelte's client runtime, the SDK's
  // browser entry points), as the web view does.
  resolve: mode === 'test' ? { conditions: ['browser', 'module', 'import', 'development|production'] } : {},
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true
  },
  build: {
    target: 'safari16',
    chunkSizeWarningLimit: 2048
  },
  test: {
    include: ['web/**/*.test.ts'],
    environment: 'jsdom',
    // The files of a worker share it: the document and the libraries (the SDK
    // clients above all) are loaded once per worker, not once per file. Each
    // file still starts with the project's modules, its mocks and the page
    // afresh (freshModules.ts).
    isolate: false,
    setupFiles: ['web/core/testing/freshModules.ts'],
    restoreMocks: true,
    // The first test of a file also pays for importing the SDK clients, which on
    // a busy or two-core machine can take longer than the default five seconds.
    testTimeout: 30000,
    server: {
      deps: {
        // Their browser entry points are ES modules without file extensions in
        // their imports: Vite has to resolve them, not Node.
        inline: [/@aws-sdk\//, /@smithy\//]
      }
    }
  }
}));
