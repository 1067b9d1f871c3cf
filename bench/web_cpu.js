// SPDX-License-Identifier: GPL-2.0-or-later
// The web page's cost: the CPU time of headless Chromium's processes while the page plays the
// show, as a share of one core, split by process type and by thread, with each thread's
// wakeups; the page's underruns; and how long a fast-forward of 100 emulated seconds takes.
// Each run is a fresh browser, measured after a warm-up; the figures are the median of the
// runs, with their spread. With VIDEO (a recording of the show, zuklombvrant --record), the
// same measure of a page that plays that file in a <video> filling the viewport, instead of
// the show's page, for comparison; with `floor`, a page that does no more than any page
// showing the show must (see floorPage), for the browser's own share of the cost.
//   node bench/web_cpu.js [SITE_DIR] [SECONDS] [RUNS] [WIDTHxHEIGHT] [VIDEO|floor]
//   (defaults: build-web/site, 60, 3, 800x600, none)
// Needs the built page and npm ci in tests/web. Not a test: it asserts nothing, it prints.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, startPage } = require('../tests/web/harness');
const { servePage } = require('../tests/web/page_server');

const root = path.join(__dirname, '..');
const site = process.argv[2] || path.join(root, 'build-web/site');
const seconds = Number(process.argv[3] || 60);
const runs = Number(process.argv[4] || 3);
const [width, height] = (process.argv[5] || '800x600').split('x').map(Number);
const video = process.argv[6];
const warmUpMs = 3000;
const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const statFields = (text) => text.slice(text.lastIndexOf(')') + 2).split(' ');

// Every thread of every process under pid: its process's type (browser, renderer,
// gpu-process, utility (audio), ...), its name, its CPU ticks and its context switches so far.
function threadTree(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    try {
      const parent = Number(statFields(fs.readFileSync(`/proc/${entry}/stat`, 'utf8'))[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch { /* gone */ }
  }
  const threads = new Map();
  const visit = (p) => {
    try {
      const cmdline = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      const type = /--type=([a-z-]+)/.exec(cmdline)?.[1] ?? (p === pid ? 'browser' : 'other');
      const subtype = /--utility-sub-type=[a-z]+\.mojom\.([A-Za-z]+)/.exec(cmdline)?.[1] ?? '';
      const processType = subtype ? `${type} (${subtype})` : type;
      for (const task of fs.readdirSync(`/proc/${p}/task`)) {
        try {
          const stat = fs.readFileSync(`/proc/${p}/task/${task}/stat`, 'utf8');
          const status = fs.readFileSync(`/proc/${p}/task/${task}/status`, 'utf8');
          const fields = statFields(stat);
          const switches = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(status)[1]);
          threads.set(`${p}/${task}`, {
            processType, name: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')),
            ticks: Number(fields[11]) + Number(fields[12]),
            switches: switches('voluntary_ctxt_switches') + switches('nonvoluntary_ctxt_switches'),
          });
        } catch { /* gone */ }
      }
    } catch { /* gone */ }
    for (const child of children.get(p) || []) visit(child);
  };
  visit(pid);
  return threads;
}

// The CPU share (% of one core) and wakeups a second of each process type and of each thread
// (by process type and name) between two snapshots.
function usage(before, after, wall) {
  const byType = new Map();
  const byThread = new Map();
  let total = 0;
  for (const [id, thread] of after) {
    const earlier = before.get(id) || { ticks: 0, switches: 0 };
    const share = (100 * (thread.ticks - earlier.ticks)) / hz / wall;
    const wakeups = (thread.switches - earlier.switches) / wall;
    total += share;
    byType.set(thread.processType, (byType.get(thread.processType) || 0) + share);
    const key = `${thread.processType}: ${thread.name}`;
    const sum = byThread.get(key) || { share: 0, wakeups: 0 };
    byThread.set(key, { share: sum.share + share, wakeups: sum.wakeups + wakeups });
  }
  return { total, byType, byThread };
}

// A page that plays `file` in a <video>, looped, from the first click; its zkv gives what the
// measure reads (the state, a frame count from the video's clock, no underruns).
const videoPage = `<!doctype html><html><body style="margin:0;background:#000;overflow:hidden">
<video src="show.mp4" loop playsinline style="display:block;width:100vw;height:100vh;background:#000"></video>
<script>
  const video = document.querySelector('video');
  document.body.onclick = () => video.play();
  window.zkv = { state: () => 'ready', frame: () => Math.floor(video.currentTime * 1193182 / 19912), underruns: () => 0 };
</script></body></html>`;

// The least a page showing the show must do, for a floor: a square wave played at 48 kHz in
// blocks of 50 ms, and a 320x200 canvas scaled by CSS to 4:3 whose changed rectangle (a
// figure's worth, 40x60) is drawn 12 times a second from a timer, as often as the show's
// picture changes on average over its first minute. No emulation, no controls.
const floorPage = `<!doctype html><html><body style="margin:0;background:#000;overflow:hidden;display:grid;place-items:center;height:100vh">
<canvas width="320" height="200" style="height:100vh;aspect-ratio:4/3;image-rendering:pixelated"></canvas>
<script>
  const painter = document.querySelector('canvas').getContext('2d', { alpha: false, desynchronized: true });
  const images = [85, 255].map((level) => new ImageData(new Uint8ClampedArray(320 * 200 * 4).fill(level), 320, 200));
  let pictures = 0;
  const draw = () => {
    const x = (pictures * 37) % 280, y = (pictures * 23) % 140;
    painter.putImageData(images[pictures % 2], 0, 0, x, y, 40, 60);
    pictures++;
    setTimeout(draw, 1000 / 12);
  };
  document.body.onclick = () => {
    const context = new AudioContext({ sampleRate: 48000, latencyHint: 0.05 });
    const wave = new OscillatorNode(context, { type: 'square', frequency: 440 });
    wave.connect(context.destination);
    wave.start();
    draw();
  };
  window.zkv = { state: () => 'ready', frame: () => Math.round(pictures * 59.92 / 12), underruns: () => 0 };
</script></body></html>`;

async function measureOnce(server) {
  const session = await startPage(server.url, { width, height });
  try {
    const page = await session.open('');
    await page.mouse.click(width / 2, height / 2);
    await sleep(warmUpMs);  // past the start-up
    const browserPid = session.browser.process().pid;
    const before = threadTree(browserPid);
    const [frame0, underruns0] = await page.evaluate(() => [zkv.frame(), zkv.underruns()]);
    const t0 = process.hrtime.bigint();
    await sleep(seconds * 1000);
    const t1 = process.hrtime.bigint();
    const after = threadTree(browserPid);
    const [frame1, underruns1] = await page.evaluate(() => [zkv.frame(), zkv.underruns()]);
    const wall = Number(t1 - t0) / 1e9;
    return { ...usage(before, after, wall), wall, frames: frame1 - frame0, underruns0,
      underruns: underruns1 - underruns0 };
  } finally {
    await session.close();
  }
}

async function fastForwardMs(server) {
  const session = await startPage(server.url);
  try {
    const page = await session.open('#t=0&paused');
    const times = [];
    for (let i = 0; i < 5; i++) {
      times.push(await page.evaluate(() => {
        zkv.seek(0);
        const began = performance.now();
        zkv.seek(100);
        return performance.now() - began;
      }));
    }
    return times.sort((a, b) => a - b);
  } finally {
    await session.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const percent = (value) => `${value.toFixed(2)}%`;

(async () => {
  const server = video === 'floor' ? await servePage(floorPage)
    : video ? await servePage(videoPage, { file: video, at: '/show.mp4' }) : await serve(site);
  try {
    const seekMs = video ? null : await fastForwardMs(server);
    const results = [];
    for (let i = 0; i < runs; i++) results.push(await measureOnce(server));
    const totals = results.map((r) => r.total);
    const middleRun = results[totals.indexOf(median(totals))] ||
      results.reduce((a, b) => (Math.abs(a.total - median(totals)) < Math.abs(b.total - median(totals)) ? a : b));
    const what = video === 'floor' ? 'the floor page' : video ? `<video> of ${path.basename(video)}` : 'web page';
    console.log(`${what}, ${runs} runs of ${seconds} s in headless Chromium (${width}x${height}, ` +
      'software drawing), fake audio output, each after a warm-up of 3 s');
    console.log(`  CPU, all of Chromium's processes: median ${percent(median(totals))} of one core ` +
      `(runs: ${totals.map(percent).join(', ')}; spread ${(Math.max(...totals) - Math.min(...totals)).toFixed(2)} points)`);
    const types = new Set(results.flatMap((r) => [...r.byType.keys()]));
    for (const type of [...types].sort()) {
      console.log(`    ${type}: ${percent(median(results.map((r) => r.byType.get(type) || 0)))}`);
    }
    console.log(`  the threads of the median run (${percent(middleRun.total)}), above 0.1%: share, wakeups a second`);
    const threads = [...middleRun.byThread].filter(([, t]) => t.share > 0.1).sort((a, b) => b[1].share - a[1].share);
    for (const [name, t] of threads) {
      console.log(`    ${percent(t.share).padStart(6)} ${t.wakeups.toFixed(0).padStart(5)}/s  ${name}`);
    }
    const rates = results.map((r) => (r.frames / r.wall).toFixed(2));
    console.log(`  frames shown a second: ${rates.join(', ')}`);
    console.log(`  underruns: ${results.map((r) => r.underruns).join(', ')} ` +
      `(in the warm-ups: ${results.map((r) => r.underruns0).join(', ')})`);
    if (seekMs) console.log(`  fast-forward 0 to 100 s: median ${seekMs[2].toFixed(1)} ms, best ${seekMs[0].toFixed(1)} ms`);
  } finally {
    server.close();
  }
})();
