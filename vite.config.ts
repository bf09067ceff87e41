import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { fileURLToPath } from 'node:url';
import type { Plugin, Rollup } from 'vite';
import { defineConfig } from 'vitest/config';

// The SDK reads its XML answers (EC2, S3, SNS, SQS, CloudWatch, IAM, ...) in
// two steps, both replaced here by the page's own:
//   - the XML into objects: in a browser build the SDK uses the document parser
//     of the page and a walk over the DOM it made, elsewhere a parser over the
//     text that builds each name and text a character at a time; the page's
//     reader (web/core/aws/xmlReader.ts) gives the text parser's objects
//     exactly, in a fraction of its time (at 10,000 EC2 instances the walk over
//     the DOM took some 1.3 s in the web view, the text parser 0.7 s);
//   - those objects into the output shapes: XmlShapeDeserializer gets a reading
//     planned once per shape (web/core/aws/xmlShapes.ts), with the same result.
// Tests, which load the SDK's Node build, get both from a setup file
// (web/core/testing/xmlReading.ts).
function xmlReading(): Plugin {
  const builder = /[\\/]@aws-sdk[\\/]xml-builder[\\/]dist-(es|cjs)[\\/]/;
  const deserializer = /[\\/]@aws-sdk[\\/]core[\\/]dist-es[\\/]submodules[\\/]protocols[\\/]xml[\\/]XmlShapeDeserializer\.js$/;
  const reader = fileURLToPath(new URL('./web/core/aws/xmlReader.ts', import.meta.url));
  const shapes = fileURLToPath(new URL('./web/core/aws/xmlShapes.ts', import.meta.url));
  return {
    name: 'aws-xml-reading',
    enforce: 'pre',
    resolveId(source, importer) {
      if (source !== './xml-parser' || !importer || !builder.test(importer)) return null;
      return reader;
    },
    transform(code, id) {
      if (!deserializer.test(id.split('?')[0])) return null;
      return { code: `${code}\nimport { installXmlShapeReading } from ${JSON.stringify(shapes)};\ninstallXmlShapeReading(XmlShapeDeserializer);\n`, map: null };
    }
  };
}

// The start page's code in one chunk: the router's start, the route table, and
// the root layout and page with all they import statically. All of it is loaded
// before anything else, so no console loads more for it; the start page, whose
// code is the whole of its wait once drawn, takes a few files instead of some
// thirty (measured: the sign-in screen is ready some 10 % sooner).
function startChunk(): Rollup.GetManualChunk {
  const root =
    /(?:[\\/]web[\\/]consoles[\\/]\+(?:layout|page)\.(?:svelte|ts)|[\\/]client-optimized[\\/]app\.js|[\\/]@sveltejs[\\/]kit[\\/]src[\\/]runtime[\\/]client[\\/]entry\.js)$/;
  let start: Set<string> | null = null;
  return (id, { getModuleInfo, getModuleIds }) => {
    if (!start) {
      const found = new Set<string>();
      const queue = [...getModuleIds()].filter((m) => root.test(m));
      for (let m = queue.pop(); m !== undefined; m = queue.pop()) {
        if (found.has(m)) continue;
        found.add(m);
        queue.push(...(getModuleInfo(m)?.importedIds ?? []));
      }
      start = found;
    }
    // The entries keep their own files (the router loads them by name).
    return start.has(id) && !getModuleInfo(id)?.isEntry ? 'start' : undefined;
  };
}

export default defineConfig(({ mode }) => ({
  plugins: [xmlReading(), tailwindcss(), sveltekit(), svelteTesting({ resolveBrowser: false })],
  // Tests run the browser builds of everything (Svelte's client runtime, the SDK's
  // browser entry points), as the web view does; the SDK's core still comes from
  // its Node build (see xmlReading above).
  resolve: mode === 'test' ? { conditions: ['browser', 'module', 'import', 'development|production'] } : {},
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true
  },
  build: {
    target: 'safari16',
    chunkSizeWarningLimit: 2048,
    rollupOptions: { output: { manualChunks: startChunk() } }
  },
  test: {
    include: ['web/**/*.test.ts'],
    environment: 'jsdom',
    // The files of a worker share it: the document and the libraries (the SDK
    // clients above all) are loaded once per worker, not once per file. Each
    // file still starts with the project's modules, its mocks and the page
    // afresh (freshModules.ts).
    isolate: false,
    setupFiles: ['web/core/testing/xmlReading.ts', 'web/core/testing/freshModules.ts', 'web/core/testing/waitBound.ts'],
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
