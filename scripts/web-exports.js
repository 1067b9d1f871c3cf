// SPDX-License-Identifier: GPL-2.0-or-later
// Checks that every function of the module that the page's scripts call is one the module
// exports (an EMSCRIPTEN_KEEPALIVE function, or the allocator): a function left out would
// only fail in the browser, when the page first calls it.
//
//   node scripts/web-exports.js MODULE_LOADER_JS STAMP_FILE PAGE_SCRIPT...
'use strict';
const fs = require('fs');

const [loader, stamp, ...scripts] = process.argv.slice(2);
if (!loader || !stamp || scripts.length === 0) {
  console.error('usage: node web-exports.js MODULE_LOADER_JS STAMP_FILE PAGE_SCRIPT...');
  process.exit(2);
}
const exported = new Set([...fs.readFileSync(loader, 'utf8').matchAll(/Module\["(_\w+)"\]\s*=/g)]
  .map((match) => match[1]));
const missing = [];
for (const script of scripts) {
  const text = fs.readFileSync(script, 'utf8');
  for (const [, name] of text.matchAll(/\.(_zkv_\w+|_malloc|_free)\b/g)) {
    if (!exported.has(name)) missing.push(`${script}: ${name}`);
  }
}
if (missing.length > 0) {
  console.error(`web-exports.js: the module does not export what the page calls:\n  ${
    [...new Set(missing)].join('\n  ')}`);
  process.exit(1);
}
fs.writeFileSync(stamp, `${exported.size} functions exported\n`);
