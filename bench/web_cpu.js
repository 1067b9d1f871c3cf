// The web page's cost: the CPU time of headless Chromium's processes while the page plays the
// show, as a share of one core, split by process type; the page's underruns; and how long
// a fast-forward of 100 emulated seconds takes in the page.
//   node bench/web_cpu.js [SITE_DIR] [SECONDS]   (defaults: build-web/site, 60)
// Needs the built page and npm ci in tests/web. Not a test: it asserts nothing, it prints.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, startPage } = require('../tests/web/harness');

const root = path.join(__dirname, '..');
const site = process.argv[2] || path.join(root, 'build-web/site');
const seconds = Number(process.argv[3] || 60);
const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Every process under pid, with its type (browser, renderer, gpu-process, utility, ...) and
// its CPU ticks so far.
function processTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  const found = [];
  const visit = (p) => {
    try {
      const stat = fs.readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const type = (/--type=([a-z-]+)/.exec(cmdline) || [, p === pid ? 'browser' : 'other'])[1];
      const subtype = (/--utility-sub-type=([A-Za-z.]+)/.exec(cmdline) || [, ''])[1];
      found.push({ pid: p, type: subtype ? `${type} (${subtype})` : type,
        ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* gone */ }
    for (const child of children.get(p) || []) visit(child);
  };
  visit(pid);
  return found;
}

function ticksByType(tree) {
  const byType = new Map();
  for (const { type, ticks } of tree) byType.set(type, (byType.get(type) || 0) + ticks);
  return byType;
}

(async () => {
  const server = await serve(site);
  const session = await startPage(server.url);
  try {
    // A fast-forward: from a fresh run at 0 to 100 s, in the page.
    const page0 = await session.open('#t=0&paused');
    const seekMs = [];
    for (let i = 0; i < 5; i++) {
      seekMs.push(await page0.evaluate(() => {
        zkv.seek(0);
        const began = performance.now();
        zkv.seek(100);
        return performance.now() - began;
      }));
    }
    await page0.close();

    const page = await session.open('');
    await page.mouse.click(200, 150);
    await sleep(3000);  // past the start-up
    const browserPid = session.browser.process().pid;
    const before = ticksByType(processTree(browserPid));
    const underruns0 = await page.evaluate(() => zkv.underruns());
    const frame0 = await page.evaluate(() => zkv.frame());
    const t0 = process.hrtime.bigint();
    await sleep(seconds * 1000);
    const t1 = process.hrtime.bigint();
    const after = ticksByType(processTree(browserPid));
    const frame1 = await page.evaluate(() => zkv.frame());
    const underruns1 = await page.evaluate(() => zkv.underruns());
    const wall = Number(t1 - t0) / 1e9;
    const share = (ticks) => `${((100 * ticks) / hz / wall).toFixed(2)}%`;
    let total = 0;
    const lines = [];
    for (const [type, ticks] of after) {
      const used = ticks - (before.get(type) || 0);
      total += used;
      lines.push(`    ${type}: ${share(used)}`);
    }
    console.log(`web page, ${seconds} s in headless Chromium (800x600, software drawing), fake audio output`);
    console.log(`  CPU, all of Chromium's processes: ${share(total)} of one core`);
    console.log(lines.join('\n'));
    console.log(`  frames shown: ${frame1 - frame0} in ${wall.toFixed(1)} s (${((frame1 - frame0) / wall).toFixed(2)} a second)`);
    console.log(`  underruns: ${underruns1 - underruns0} (before: ${underruns0})`);
    seekMs.sort((a, b) => a - b);
    console.log(`  fast-forward 0 to 100 s: median ${seekMs[2].toFixed(1)} ms, best ${seekMs[0].toFixed(1)} ms`);
  } finally {
    await session.close();
    server.close();
  }
})();
