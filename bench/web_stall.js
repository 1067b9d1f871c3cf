// SPDX-License-Identifier: GPL-2.0-or-later
// The page's sound under a stalled main thread: while the show plays, the page's main thread
// is kept busy STALL_MS (default 100) once a second, and the output's underruns (render quanta
// of 128 samples that found nothing queued) are counted over SECONDS (default 10), in RUNS
// (default 3) fresh browsers, each after a warm-up. Also the same with no stall, as a baseline.
//   node bench/web_stall.js [SITE_DIR] [SECONDS] [RUNS] [STALL_MS]
// Needs the built page and npm ci in tests/web. Not a test: it asserts nothing, it prints.
'use strict';
const path = require('path');
const { serve, startPage } = require('../tests/web/harness');

const root = path.join(__dirname, '..');
const site = process.argv[2] || path.join(root, 'build-web/site');
const seconds = Number(process.argv[3] || 10);
const runs = Number(process.argv[4] || 3);
const stallMs = Number(process.argv[5] || 100);
const warmUpMs = 3000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The underruns over `seconds` of play with the main thread blocked `blockMs` once a second
// (none when 0), and the longest task the page saw.
async function measureOnce(server, blockMs) {
  const session = await startPage(server.url, { width: 1280, height: 720 });
  try {
    const page = await session.open('');
    await page.mouse.click(640, 360);
    await page.waitForFunction(() => zkv.state() === 'playing' && zkv.frame() > 10, { timeout: 60000 });
    await sleep(warmUpMs);
    const before = await page.evaluate(() => zkv.underruns());
    await page.evaluate((ms) => {
      window.zkvStalls = [];
      window.zkvStallTimer = setInterval(() => {
        const began = performance.now();
        while (performance.now() - began < ms) { /* the main thread held up */ }
        window.zkvStalls.push(performance.now() - began);
      }, 1000);
    }, blockMs);
    await sleep(seconds * 1000);
    return await page.evaluate((b) => {
      clearInterval(window.zkvStallTimer);
      return { underruns: zkv.underruns() - b, stalls: window.zkvStalls.length,
        longestMs: Math.max(0, ...window.zkvStalls), frame: zkv.frame() };
    }, before);
  } finally {
    await session.close();
  }
}

(async () => {
  const server = await serve(site);
  try {
    console.log(`web page's sound, ${runs} runs of ${seconds} s in headless Chromium (1280x720), ` +
      'fake audio output, each after a warm-up of 3 s');
    for (const blockMs of [0, stallMs]) {
      const results = [];
      for (let i = 0; i < runs; i++) results.push(await measureOnce(server, blockMs));
      const what = blockMs ? `main thread blocked ${blockMs} ms once a second` : 'no stall';
      console.log(`  ${what}: underruns ${results.map((r) => r.underruns).join(', ')}` +
        (blockMs ? ` (stalls ${results.map((r) => `${r.stalls} of up to ${r.longestMs.toFixed(0)} ms`).join(', ')})` : ''));
    }
  } finally {
    server.close();
  }
})();
