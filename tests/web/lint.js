// SPDX-License-Identifier: GPL-2.0-or-later
// ESLint over the page's JavaScript, its tests, its server and its benchmark, with the rules
// of eslint.config.mjs: node lint.js SOURCE_DIR. Prints each problem as file:line:column.
'use strict';
const path = require('path');

let ESLint;
try {
  ({ ESLint } = require('eslint'));
} catch {
  console.error('eslint is missing: run npm ci in tests/web (PUPPETEER_SKIP_DOWNLOAD=1)');
  process.exit(2);
}

(async () => {
  const root = path.resolve(process.argv[2] || path.join(__dirname, '../..'));
  const eslint = new ESLint({ cwd: root, overrideConfigFile: path.join(__dirname, 'eslint.config.mjs') });
  const results = await eslint.lintFiles(['web', 'tests/web', 'bench']);
  const problems = results.flatMap((result) => result.messages.map((message) =>
    `${path.relative(root, result.filePath)}:${message.line}:${message.column}: ${message.message}` +
    ` (${message.ruleId || 'syntax'})`));
  if (problems.length > 0) {
    console.log(problems.join('\n'));
    process.exitCode = 1;
  } else {
    console.log(`eslint: ${results.length} files, no problems`);
  }
})().catch((error) => {
  console.error(`lint.js: ${error.message}`);
  process.exitCode = 2;
});
