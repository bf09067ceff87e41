import { sveltekit } from '@sveltejs/kit/vite';
import tailwindcss from '@tailwindcss/vite';
import { svelteTesting } from '@testing-library/svelte/vite';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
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
