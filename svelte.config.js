import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // A static single-page application: every path that is not a file is
    // answered with index.html by the shell, and the router takes it from there.
    adapter: adapter({
      pages: 'build',
      assets: 'build',
      fallback: 'index.html',
      strict: false
    }),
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
      base: ''
    }
  }
};

export default config;
