import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [tailwindcss(), sveltekit(), svelteTesting()],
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
    restoreMocks: true
  }
});
