import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A static single-page application whose start page ("/", index.html) is
    // drawn at build time; every other path that is not a file is answered with
    // the empty page 200.html by the shell, and the router takes it from there.
    adapter: adapter({
      pages: 'build',
      assets: 'build',
      fallback: '200.html',
      strict: false
    }),
    // The styles come with the first answer, not as a file of their own.
    inlineStyleThreshold: 1 << 20,
    files: {
      routes: 'web/consoles',
      lib: 'web/core',
      appTemplate: 'web/app.html',
      assets: 'web/static',
      hooks: {
        client: 'web/core/hooks.client',
        server: 'web/core/hooks.server',
        universal: 'web/core/hooks'
      },
      params: 'web/core/params',
      serviceWorker: 'web/core/service-worker'
    },
    typescript: {
      // The end-to-end suite under tests/ is a package of its own with its own checks.
      config: (tsconfig) => {
        tsconfig.include = tsconfig.include.filter((p) => !p.startsWith('../tests/'));
        return tsconfig;
      }
    },
    paths: {
      base: '',
      // The start page is drawn at build time for "/" alone: its addresses are absolute.
      relative: false
    }
  }
};

export default config;
