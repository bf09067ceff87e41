import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';

// The SDK reads its XML answers (EC2, S3, SNS, SQS, CloudWatch, IAM, ...) with
// one of two parsers of its own: in a browser build, the document parser of the
// page followed by a walk over the DOM it made; elsewhere, a parser over the
// text that builds each name and text a character at a time. The page reads
// them with its own reader (web/core/aws/xmlReader.ts), which gives the text
// parser's objects exactly in a fraction of its time (at 10,000 EC2
// instances, the walk over the DOM took some 1.3 s in the web view, the text
// parser 0.7 s). Tests run every client's answers through it as well.
function xmlReader(): Plugin {
  const builder = /[\\/]@aws-sdk[\\/]xml-builder[\\/]dist-(es|cjs)[\\/]/;
  const reader = fileURLToPath(new URL('./web/core/aws/xmlReader.ts', import.meta.url));
  return {
    name: 'aws-xml-reader',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source !== './xml-parser' || !importer || !builder.test(importer)) return null;
      return reader;
    }
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [xmlReader(), tailwindcss(), sveltekit(), svelteTesting({ resolveBrowser: false })],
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
    setupFiles: ['web/core/testing/xmlReader.ts', 'web/core/testing/freshModules.ts'],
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
