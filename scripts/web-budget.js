// SPDX-License-Identifier: GPL-2.0-or-later
// Sums the gzipped sizes (level 9) of the files a first visit to a built site fetches and fails
// when they pass the budget. Source maps are left out: the page never fetches them, only
// developer tools do; the LATER files (parts fetched only when used, files for link previews)
// are listed apart.
//
//   node scripts/web-budget.js SITE BUDGET_BYTES REPORT_FILE [LATER...]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const [site, budgetText, report, ...laterNames] = process.argv.slice(2);
const later = new Set(laterNames);
const budget = Number(budgetText);
if (!site || !report || !Number.isInteger(budget) || budget <= 0) {
  console.error('usage: node web-budget.js SITE BUDGET_BYTES REPORT_FILE [LATER...]');
  process.exit(2);
}
const lines = [];
const laterLines = [];
let total = 0;
for (const name of fs.readdirSync(site).sort()) {
  const file = path.join(site, name);
  if (name.endsWith('.map') || !fs.statSync(file).isFile()) continue;
  const size = zlib.gzipSync(fs.readFileSync(file), { level: 9 }).length;
  if (later.has(name)) {
    laterLines.push(`${String(size).padStart(7)}  ${name}`);
    continue;
  }
  total += size;
  lines.push(`${String(size).padStart(7)}  ${name}`);
}
lines.push(`${String(total).padStart(7)}  in all, gzipped (budget ${budget})`);
if (laterLines.length) lines.push('fetched only when used, or by link previews:', ...laterLines);
fs.writeFileSync(report, lines.join('\n') + '\n');
console.error(`web page: ${site}, ${total} bytes gzipped`);
if (total > budget) {
  fs.unlinkSync(report);
  console.error(`web-budget.js: the page is ${total} bytes gzipped, more than ${budget}`);
  process.exit(1);
}
