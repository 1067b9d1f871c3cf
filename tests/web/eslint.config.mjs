// SPDX-License-Identifier: GPL-2.0-or-later
// The checks on the page's JavaScript, its tests, its server and its benchmark: ESLint's
// recommended rules and a few habits of this code. Run from the top of the source tree:
// node tests/web/node_modules/eslint/bin/eslint.js -c tests/web/eslint.config.mjs
import js from '@eslint/js';
import globals from 'globals';

const habits = {
  eqeqeq: 'error',
  'no-var': 'error',
  'prefer-const': 'error',
  'no-shadow': 'error',
  'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
};

export default [
  { ignores: ['**/node_modules/**', 'build*/**'] },
  js.configs.recommended,
  { rules: habits },
  // The page's modules, in the browser.
  {
    files: ['web/zkv-*.js'],
    languageOptions: { sourceType: 'module', globals: { ...globals.browser } },
  },
  // The service worker runs in its own scope.
  {
    files: ['web/zkv-sw.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.serviceworker } },
  },
  // Linked into the wasm module by emscripten, with the names its library code sees.
  {
    files: ['web/zkv_library.js'],
    languageOptions: {
      sourceType: 'script',
      globals: { mergeInto: 'readonly', LibraryManager: 'readonly', Asyncify: 'readonly', Module: 'readonly' },
    },
  },
  // Node.js: the page's server, its tests and its benchmark (whose functions for the page run
  // in the browser, where the page's window.zkv stands).
  {
    files: ['web/serve.js', 'tests/web/**/*.js', 'bench/**/*.js'],
    languageOptions: {
      sourceType: 'commonjs',
      globals: { ...globals.node, ...globals.browser, zkv: 'readonly' },
    },
  },
];
