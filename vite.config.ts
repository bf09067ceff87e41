import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import path from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The SDK reads its XML answers (EC2, S3, SNS, SQS, CloudWatch, IAM, ...) with
// one of two parsers of its own: in a browser build, the document parser of the
// page followed by a walk over the DOM it made; elsewhere, a parser over the
// text. The walk over the DOM is the slow part (at 10,000 EC2 instances, some
// 1.3 s against 0.7 s over the text in the web view): the page uses the text
// parser, which gives the same objects.
function sdkTextXmlParser(): Plugin {
  const builder = /[\\/]@aws-sdk[\\/]xml-builder[\\/]dist-(es|cjs)[\\/]/;
  return {
    name: 'sdk-text-xml-parser',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source !== './xml-parser' || !importer || !builder.test(importer)) return null;
      return path.join(path.dirname(importer.split('?')[0]), 'xml-parser.js');
    }
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [sdkTextXmlParser(), tailwindcss(), sveltekit(), svelteTesting({ resolveBrowser: false })],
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
    setupFiles: ['web/core/testing/freshModules.ts', 'web/core/testing/waitBound.ts'],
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
