// SPDX-License-Identifier: GPL-2.0-or-later
// The web page in headless Chromium against the headless program: the same frames, sound and
// trace. node web_test.js CASE SITE_DIR PROGRAM; CASE is one of the cases below.
'use strict';
const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { browserName, runCase } = require('./harness');
const { readPng } = require('./png');

const timerHz = 1193182;
const frameCycles = 19912;
const sampleRateHz = 48000;
const cycleAtSeconds = (seconds) => Math.round(seconds * timerHz);
// The frame that sample n belongs to: the last to start at or before its cycle.
const frameOfSample = (n) => Math.floor(Math.floor((n * timerHz) / sampleRateHz) / frameCycles);
const firstSampleAt = (cycle) => Math.ceil((cycle * sampleRateHz) / timerHz);
const firstFrameAtOrAfter = (cycle) => Math.ceil(cycle / frameCycles);
// The frames the show plays in `ms` milliseconds of emulated time.
const framesIn = (ms) => Math.round((ms * timerHz) / (1000 * frameCycles));
// The page waits for these many milliseconds at most for what a test waits on.
const deadlineMs = 60000;

const [caseName, siteDir, program] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-web-test-'));

// A small seeded generator (mulberry32) for whatever a case varies: its seed is ZKV_TEST_SEED
// when given, told on failure so that the run can be had again.
let seedUsed = null;
function seeded() {
  seedUsed = process.env.ZKV_TEST_SEED !== undefined ? Number(process.env.ZKV_TEST_SEED) >>> 0
    : Math.floor(Math.random() * 2 ** 32);
  let state = seedUsed;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}

// The headless program's frames, written once per test into the test's own folder.
function headlessFrames(seconds, frameStep = 1) {
  const dir = path.join(work, `frames-${seconds}-${frameStep}`);
  if (!fs.existsSync(dir)) {
    execFileSync(program, ['--headless', '--seconds', String(seconds), '--frames', dir,
      '--frame-step', String(frameStep)]);
  }
  return (frame) => readPng(path.join(dir, `${String(frame).padStart(6, '0')}.png`)).pixels;
}

// Pictures compare as pictures: the first differing pixel and the region around it.
function assertSamePicture(actual, expected, what) {
  for (let i = 0; i < 64000; i++) {
    if (actual[i] === expected[i]) continue;
    const x = i % 320, y = Math.floor(i / 320);
    const rows = [];
    for (let yy = Math.max(0, y - 3); yy <= Math.min(199, y + 3); yy++) {
      let page = '', headless = '';
      for (let xx = Math.max(0, x - 8); xx <= Math.min(319, x + 8); xx++) {
        page += actual[yy * 320 + xx];
        headless += expected[yy * 320 + xx];
      }
      rows.push(`  ${page}   ${headless}`);
    }
    assert.fail(`${what}: pixel (${x}, ${y}) is ${actual[i]} in the page, ${expected[i]} ` +
      `headless\n  page${' '.repeat(15)}headless\n${rows.join('\n')}`);
  }
}

// A headless run with keys ({cycle, key} as zkv.typedKeys() gives them) at cycle / 1193182
// seconds, its frames from `start` to `seconds` and its whole trace.
function headlessRunWithKeys(keys, seconds, start = 0) {
  const dir = fs.mkdtempSync(path.join(work, 'keyed-'));
  const list = keys.map(({ cycle, key }) => `${(cycle / timerHz).toFixed(9)}:${key}`).join(',');
  const args = ['--headless', '--seconds', String(seconds), '--start', String(start),
    '--frames', path.join(dir, 'frames'), '--trace', path.join(dir, 'trace.jsonl')];
  if (list) args.push('--keys', list);
  execFileSync(program, args);
  return {
    frame: (n) => readPng(path.join(dir, 'frames', `${String(n).padStart(6, '0')}.png`)).pixels,
    trace: fs.readFileSync(path.join(dir, 'trace.jsonl'), 'utf8').trim().split('\n'),
  };
}

// The page's trace lines before `cycle` are the headless run's.
function assertSameTraceBefore(inPage, headless, cycle, what) {
  const before = (lines) => lines.filter((line) => JSON.parse(line).cycle < cycle);
  const a = before(inPage), b = before(headless);
  const first = b.findIndex((line, i) => line !== a[i]);
  assert.ok(first < 0 && a.length === b.length,
    `${what}: trace line ${first + 1}: page ${a[first]}, headless ${b[first]} (${a.length} and ${b.length} lines)`);
}

// Alt held down around a key, as the window's player keys are typed.
async function altPress(page, key, shift = false) {
  await page.keyboard.down('Alt');
  if (shift) await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  if (shift) await page.keyboard.up('Shift');
  await page.keyboard.up('Alt');
}

const waitForFrame = (page, frame, what) =>
  page.waitForFunction((f) => zkv.frame() === f, { timeout: 30000 }, frame)
    .catch(async () => assert.fail(`${what}: frame ${await page.evaluate(() => zkv.frame())}, not ${frame}`));

// Where the page stands, for a wait that ran out.
const whereThePageIs = (page) => page.evaluate(() => (window.zkv ? JSON.stringify({
  state: zkv.state(), paused: zkv.paused(), frame: zkv.frame(), cycle: zkv.cycle(),
  seekProgress: zkv.state() === 'loading' ? null : zkv.seekProgress(), underruns: zkv.underruns(),
  typedKeys: zkv.typedKeys(),
}) : 'not loaded')).catch((error) => `not answering (${error.message})`);

// Waits until `condition` (a function run in the page, with args) holds; past the deadline,
// fails with `what` and where the page stands.
const waitInPage = (page, what, condition, ...args) =>
  page.waitForFunction(condition, { timeout: deadlineMs }, ...args)
    .catch(async (error) => assert.fail(`${what}: ${error.message}; the page: ${await whereThePageIs(page)}`));

// The browser has drawn n frames of the page's display: a page that should stand still has
// had these turns of its own loop to move in. (A count of the display's frames, not a time.)
const displayFrames = (page, n, what) => waitInPage(page, `${what}: ${n} display frames`,
  (count) => {
    if (!window.zkvDisplayFrames) {
      window.zkvDisplayFrames = { left: count };
      const next = () => {
        if (--window.zkvDisplayFrames.left > 0) requestAnimationFrame(next);
      };
      requestAnimationFrame(next);
    }
    if (window.zkvDisplayFrames.left > 0) return false;
    delete window.zkvDisplayFrames;
    return true;
  }, n);

// Plays on until the frame on show is `frame` or later (no seek running) and pauses there, in
// the same turn of the page, so that the show stands at most a frame or two past it.
const pauseAtFrame = (page, frame, what) => waitInPage(page, `${what}: pause at frame ${frame}`,
  (f) => {
    if (zkv.state() !== 'playing' || zkv.seekProgress() !== null || zkv.frame() < f) return false;
    zkv.pause();
    return true;
  }, frame);

// The show has taken the count-th key typed into it and played `gap` frames on past it.
const keyTaken = (page, count, gap, what) => waitInPage(page, `${what}: key ${count} taken, ${gap} frames on`,
  (n, g, cycles) => {
    const keys = zkv.typedKeys();
    return keys.length >= n && zkv.frame() >= Math.floor(keys[n - 1].cycle / cycles) + g;
  }, count, gap, frameCycles);

// Keys typed into the playing show, each 120 ms of the show after the one before.
async function typeKeys(page, keys) {
  for (const key of keys) {
    const count = (await page.evaluate(() => zkv.typedKeys().length)) + 1;
    await page.keyboard.press(key);
    await keyTaken(page, count, framesIn(120), key);
  }
}

const pixelsOf = async (page) => Uint8Array.from(await page.evaluate(() => Array.from(zkv.pixels())));
// The canvas is the frame on show (`expected`, its headless picture), the status line's text
// row aside while the page shows one (a "no sound output"): each paint draws only the rectangle
// that changed, so the canvas is the picture only if every change reached it.
async function assertCanvasShows(page, expected, what) {
  // Read in one go: the status line comes and goes with a paint of its own.
  const { pixels, status } = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const rgba = canvas.getContext('2d').getImageData(0, 0, 320, 200).data;
    const colours = ['0,0,0', '85,255,255', '255,85,255', '255,255,255'];
    return {
      status: zkv.status(),
      pixels: Array.from({ length: 64000 }, (_, i) => {
        const colour = colours.indexOf(`${rgba[4 * i]},${rgba[4 * i + 1]},${rgba[4 * i + 2]}`);
        return colour < 0 ? 255 : colour;
      }),
    };
  });
  const canvas = Uint8Array.from(pixels);
  if (status !== '') canvas.set(expected.subarray(0, 8 * 320));
  assertSamePicture(canvas, expected, `${what} on the canvas`);
}

const cases = {
  // The page loads without console errors, shows frame 0 and waits for a click; then plays.
  async load(page) {
    assert.equal(await page.evaluate(() => zkv.state()), 'ready');
    assert.equal(await page.evaluate(() => zkv.frame()), 0);
    assertSamePicture(await pixelsOf(page), headlessFrames(0.1)(0), 'frame 0 before the start');
    await displayFrames(page, framesIn(500), 'before the start');
    assert.equal(await page.evaluate(() => zkv.frame()), 0, 'the show waits for a click');
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 60, { timeout: 60000 });
    assert.equal(await page.evaluate(() => zkv.state()), 'playing');
  },

  // After the start, the frame on show at any moment is the headless frame of that number.
  async frames(page) {
    const frames = headlessFrames(14);
    await page.mouse.click(200, 150);
    const seen = [];
    for (const waitMs of [300, 1100, 2000, 1500, 2600]) {
      const from = Math.max(0, await page.evaluate(() => zkv.frame()));
      await pauseAtFrame(page, from + framesIn(waitMs), `${waitMs} ms on from frame ${from}`);
      await page.evaluate(() => zkv.pause());
      const frame = await page.evaluate(() => zkv.frame());
      assert.ok(frame > 0 && frame < 14 * 59, `frame ${frame} after the start`);
      assertSamePicture(await pixelsOf(page), frames(frame), `frame ${frame}`);
      await assertCanvasShows(page, frames(frame), `frame ${frame}`);
      seen.push(frame);
      await displayFrames(page, framesIn(200), `paused at frame ${frame}`);
      assert.equal(await page.evaluate(() => zkv.frame()), frame, 'a paused page stays put');
      await page.evaluate(() => zkv.resume());
    }
    for (let i = 1; i < seen.length; i++) assert.ok(seen[i] > seen[i - 1], `frames ${seen}`);
  },

  // #t=S&paused shows the frame on screen at emulated second S and waits; links and seek()
  // move on or back.
  async paused_link(page, open) {
    const frames = headlessFrames(101);
    const moves = [
      { how: 'load', seconds: 17.25 },
      { how: 'hash', seconds: 100.3 },
      { how: 'hash', seconds: 0.5 },
      { how: 'seek', seconds: 63.01 },
      { how: 'seek', seconds: 40 },
    ];
    page = await open('#t=17.25&paused');
    for (const { how, seconds } of moves) {
      if (how === 'hash') await page.evaluate((s) => { location.hash = `#t=${s}&paused`; }, seconds);
      if (how === 'seek') await page.evaluate((s) => zkv.seek(s), seconds);
      const expected = Math.floor(cycleAtSeconds(seconds) / frameCycles);
      await page.waitForFunction((f) => zkv.frame() === f, { timeout: deadlineMs }, expected)
        .catch(async () => assert.fail(`${how} ${seconds}: frame ${await page.evaluate(() => zkv.frame())}, not ${expected}`));
      assertSamePicture(await pixelsOf(page), frames(expected), `${how} to ${seconds} s`);
      await displayFrames(page, framesIn(300), `${how} ${seconds}`);
      assert.equal(await page.evaluate(() => zkv.frame()), expected, `${how} ${seconds}: stays paused`);
      assert.ok(await page.evaluate(() => zkv.paused()));
    }
    // A key ends the pause and the show plays on from there.
    await page.keyboard.press('KeyX');
    await page.waitForFunction((f) => zkv.frame() > f + 30, { timeout: 60000 },
      Math.floor(cycleAtSeconds(40) / frameCycles));
  },

  // zkv.pause() while the page loads is carried out once it has, as a link's &paused is: the
  // page then shows the frame it opens at and waits, and a click plays on.
  async load_pause(page, open) {
    const frames = headlessFrames(21);
    const frameAt = (seconds) => Math.floor(cycleAtSeconds(seconds) / frameCycles);
    page = await open('#t=20', async (loading) => {
      await loading.waitForFunction(() => window.zkv, { timeout: deadlineMs });
      assert.equal(await loading.evaluate(() => zkv.state()), 'loading');
      await loading.evaluate(() => zkv.pause());
      assert.ok(await loading.evaluate(() => zkv.paused()), 'paused while loading');
    });
    assert.equal(await page.evaluate(() => zkv.state()), 'ready');
    assert.ok(await page.evaluate(() => zkv.paused()), 'loaded: paused');
    assert.equal(await page.evaluate(() => zkv.frame()), frameAt(20));
    assertSamePicture(await pixelsOf(page), frames(frameAt(20)), 'the frame at #t=20, paused');
    await page.mouse.click(200, 150);
    await waitInPage(page, 'after the click', (f) => zkv.frame() > f + 20, frameAt(20));
  },

  // #t=S opens at that moment and plays from there on a click; seek() while playing moves on
  // and back, and the frames stay the headless ones.
  async seek(page, open) {
    const frames = headlessFrames(53);
    const frameAt = (seconds) => Math.floor(cycleAtSeconds(seconds) / frameCycles);
    page = await open('#t=30');
    assert.equal(await page.evaluate(() => zkv.state()), 'ready');
    assert.equal(await page.evaluate(() => zkv.frame()), frameAt(30));
    assertSamePicture(await pixelsOf(page), frames(frameAt(30)), 'the frame at #t=30');
    await page.mouse.click(200, 150);
    await page.waitForFunction((f) => zkv.frame() > f + 20, { timeout: 60000 }, frameAt(30))
      .catch(async () => assert.fail(`after the click: ${await page.evaluate(() =>
        JSON.stringify({ state: zkv.state(), paused: zkv.paused(), frame: zkv.frame(),
          underruns: zkv.underruns() }))}`));
    for (const seconds of [50, 10]) {
      await page.evaluate((s) => zkv.seek(s), seconds);
      await pauseAtFrame(page, frameAt(seconds) + framesIn(400), `seek(${seconds})`);
      await page.evaluate(() => zkv.pause());
      const frame = await page.evaluate(() => zkv.frame());
      assert.ok(frame >= frameAt(seconds) && frame < frameAt(seconds) + 120,
        `seek to ${seconds} s while playing: frame ${frame}`);
      assertSamePicture(await pixelsOf(page), frames(frame), `frame ${frame} after seek(${seconds})`);
      await assertCanvasShows(page, frames(frame), `frame ${frame} after seek(${seconds})`);
      await page.evaluate(() => zkv.resume());
    }
  },

  // Keys typed in the browser, Ctrl+C last, give the trace of a headless run with the same
  // keys at the same cycles; the page then shows the end and plays again on a click.
  async keys(page) {
    // The space bar as ' ', the one name of it that WebDriver BiDi and Chromium's protocol share.
    await page.keyboard.press(' ');  // the start: this key is not the show's
    await page.waitForFunction(() => zkv.frame() > 30);
    const typed = ['KeyA', ' ', 'ArrowLeft', 'Enter', 'Digit7', 'F3', 'Escape', 'ShiftLeft'];
    const random = seeded();
    for (const [i, key] of typed.entries()) {
      await page.keyboard.press(key);
      await keyTaken(page, i + 1, framesIn(150 + Math.floor(random() * 200)), key);
    }
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => zkv.state() === 'ended', { timeout: 30000 });
    const keys = await page.evaluate(() => zkv.typedKeys());
    assert.deepEqual(keys.map((k) => k.key),
      ['a', 'space', 'left', 'enter', '7', 'f3', 'esc', 'shift', 'ctrl', 'ctrl+c']);
    const list = keys.map(({ cycle, key }) => {
      const seconds = (cycle / timerHz).toFixed(9);
      assert.equal(cycleAtSeconds(Number(seconds)), cycle);
      return `${seconds}:${key}`;
    });
    const traceFile = path.join(work, 'trace.jsonl');
    execFileSync(program, ['--headless', '--keys', list.join(','), '--trace', traceFile]);
    const headless = fs.readFileSync(traceFile, 'utf8').trim().split('\n');
    const inPage = await page.evaluate(() => zkv.traceLines());
    const firstDiffering = headless.findIndex((line, i) => line !== inPage[i]);
    assert.ok(firstDiffering < 0 && inPage.length === headless.length,
      `trace line ${firstDiffering + 1}: page ${inPage[firstDiffering]}, headless ${headless[firstDiffering]}`);
    assert.equal(JSON.parse(inPage[inPage.length - 1]).event, 'exit');
    const frame = await page.evaluate(() => zkv.frame());
    await displayFrames(page, framesIn(300), 'the end');
    assert.equal(await page.evaluate(() => zkv.frame()), frame, 'an ended show stays put');
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.state() === 'playing' && zkv.frame() > 10 && zkv.frame() < 1000);
    assert.equal(JSON.parse((await page.evaluate(() => zkv.traceLines()))[0]).cycle, 540);
  },

  // What the page queues on the sound output is the headless --wav, sample for sample, in
  // buffers laid end to end on the output's clock. A main thread held up past the lead runs the
  // output dry: that is counted as underruns, and the sound goes on after the gap with not a
  // sample lost, the frames shown still the headless ones.
  async sound(page, open) {
    const seconds = 4;
    const wavFile = path.join(work, 'tune.wav');
    execFileSync(program, ['--headless', '--seconds', String(seconds + 1), '--wav', wavFile]);
    const wav = fs.readFileSync(wavFile);
    const data = wav.indexOf('data', 12, 'latin1') + 8;
    const expected = new Int16Array(wav.buffer.slice(wav.byteOffset + data,
      wav.byteOffset + data + 2 * seconds * sampleRateHz));
    page = await open('', null, (opening) => opening.evaluateOnNewDocument(() => {
      // Every buffer queued on the output: the output's frame it starts at, and its samples.
      window.zkvQueued = [];
      const start = AudioBufferSourceNode.prototype.start;
      AudioBufferSourceNode.prototype.start = function (when, ...rest) {
        window.zkvQueued.push({ frame: Math.round(when * this.context.sampleRate),
          samples: Array.from(this.buffer.getChannelData(0), (f) => Math.round(f * 32768)) });
        return start.call(this, when, ...rest);
      };
    }));
    await page.mouse.click(200, 150);
    // Firefox on a machine with no sound device plays silent (the case silent covers it).
    await waitInPage(page, 'after the click', () => zkv.frame() > 60);
    if (browserName === 'firefox' && !(await page.evaluate(() => zkv.soundOutput()))) {
      console.log('web sound: this Firefox has no sound output here: no samples to compare');
      return;
    }
    // Held up 600 ms: more than the 250 ms queued at most.
    await page.evaluate(() => {
      for (const until = performance.now() + 600; performance.now() < until;);
    });
    await waitInPage(page, `${seconds} s of sound queued`,
      (n) => window.zkvQueued.reduce((sum, buffer) => sum + buffer.samples.length, 0) >= n,
      seconds * sampleRateHz);
    assert.ok(await page.evaluate(() => zkv.underruns()) > 0, 'the stall ran the output dry');
    const queued = await page.evaluate(() => window.zkvQueued);
    let gaps = 0;
    for (let i = 1; i < queued.length; i++) {
      const end = queued[i - 1].frame + queued[i - 1].samples.length;
      assert.ok(queued[i].frame >= end, `buffer ${i} starts at ${queued[i].frame}, before ${end}`);
      if (queued[i].frame > end) gaps++;
    }
    // The stall's gap, and on a loaded machine perhaps a late timer's too.
    assert.ok(gaps >= 1, 'a gap in the sound where the stall was');
    const played = queued.flatMap((buffer) => buffer.samples).slice(0, expected.length);
    const first = played.findIndex((sample, i) => sample !== expected[i]);
    assert.equal(first, -1, `sample ${first}: ${played[first]} in the page, ${expected[first]} headless`);
    assert.ok(expected.some((sample) => sample !== 0), 'the sound is not silent');
    await pauseAtFrame(page, (await page.evaluate(() => zkv.frame())) + framesIn(300), 'after the stall');
    const frame = await page.evaluate(() => zkv.frame());
    assertSamePicture(await pixelsOf(page), headlessFrames(10)(frame), `frame ${frame} after the stall`);
  },

  // A sound output that does not start (no sound device, a sound server down: here a context
  // kept suspended) leaves the page on the wall clock: it says so, plays on, and every frame is
  // the headless one; once the output starts, the sound clock takes over where the show is.
  async silent(page, open) {
    const frames = headlessFrames(20);
    page = await open('', null, (opening) => opening.evaluateOnNewDocument(() => {
      const Output = window.AudioContext;
      window.zkvOutputStarts = false;
      window.AudioContext = class extends Output {
        constructor(options) {
          super(options);
          this.suspend();
        }
        resume() { return window.zkvOutputStarts ? super.resume() : new Promise(() => {}); }
      };
    }));
    await page.mouse.click(200, 150);
    await waitInPage(page, 'the page says it has no sound output', () => zkv.status() === 'no sound output');
    assert.equal(await page.evaluate(() => zkv.soundOutput()), false);
    const checkFrames = async (what) => {
      for (const waitMs of [700, 1500]) {
        const from = Math.max(0, await page.evaluate(() => zkv.frame()));
        await pauseAtFrame(page, from + framesIn(waitMs), `${what}: ${waitMs} ms on from frame ${from}`);
        const frame = await page.evaluate(() => zkv.frame());
        assertSamePicture(await pixelsOf(page), frames(frame), `${what}: frame ${frame}`);
        await displayFrames(page, framesIn(200), `${what}: paused at frame ${frame}`);
        assert.equal(await page.evaluate(() => zkv.frame()), frame, `${what}: a paused page stays put`);
        await page.evaluate(() => zkv.resume());
      }
    };
    await checkFrames('on the wall clock');
    assert.equal(await page.evaluate(() => zkv.soundOutput()), false, 'still no output');
    await page.evaluate(() => {
      zkv.pause();
      window.zkvOutputStarts = true;
      zkv.resume();
    });
    // Firefox here has no sound device at all: its output never starts.
    if (browserName === 'firefox') return;
    await waitInPage(page, 'the output starts', () => zkv.soundOutput());
    await checkFrames('on the sound clock again');
    assert.equal(await page.evaluate(() => zkv.underruns()), 0, 'no underrun');
  },

  // A seek back (zkv.seek, a changed #t= link, Alt+Left) replays the keys typed before its
  // target at their cycles and forgets the later ones: the picture and the trace are those of
  // a headless run with those keys.
  async replay(page, open) {
    page = await open('#t=12');
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 12 * 59.9 + 20, { timeout: 60000 });
    await typeKeys(page, ['KeyA', 'Space', 'Digit7']);
    await keyTaken(page, 3, framesIn(120 + 400), 'a pause in the typing');
    await typeKeys(page, ['KeyB', 'Enter']);
    await page.evaluate(() => zkv.pause());
    const typed = await page.evaluate(() => zkv.typedKeys());
    assert.deepEqual(typed.map((k) => k.key), ['a', 'space', '7', 'b', 'enter']);
    const between = (a, b) => Math.floor((typed[a].cycle + typed[b].cycle) / 2);
    const seeks = [
      { how: 'seek', target: between(2, 3), kept: 3 },
      { how: 'hash', target: between(0, 1), kept: 1 },
      { how: 'Alt+Left', kept: 0 },
    ];
    for (const { how, target, kept } of seeks) {
      let expected;
      if (how === 'seek') {
        await page.evaluate((s) => zkv.seek(s), target / timerHz);
        expected = Math.floor(target / frameCycles);
      } else if (how === 'hash') {
        await page.evaluate((s) => { location.hash = `#t=${s}&paused`; }, target / timerHz);
        expected = Math.floor(target / frameCycles);
      } else {
        const from = await page.evaluate(() => zkv.frame());
        await altPress(page, 'ArrowLeft');
        expected = Math.ceil((from * frameCycles - 10 * timerHz) / frameCycles);
      }
      await waitForFrame(page, expected, how);
      const keys = await page.evaluate(() => zkv.typedKeys());
      assert.deepEqual(keys, typed.slice(0, kept), `${how}: the keys before the target`);
      const headless = headlessRunWithKeys(keys, expected * frameCycles / timerHz + 0.5,
        0);
      assertSamePicture(await pixelsOf(page), headless.frame(expected), `${how}: frame ${expected}`);
      assertSameTraceBefore(await page.evaluate(() => zkv.traceLines()), headless.trace,
        expected * frameCycles, how);
      assert.ok(await page.evaluate(() => zkv.paused()), `${how}: still paused`);
    }
  },

  // Alt+P pauses and resumes; Alt+. and Alt+, step while paused; Alt+PageDown lands on the first
  // frame at or after the trace's next scene start, Alt+PageUp on this scene's start (or the
  // one before within its first 2 s); the player's line shows over the picture only.
  async player(page) {
    const headless = headlessRunWithKeys([], 60);
    const scenes = headless.trace.map((line) => JSON.parse(line)).filter((e) => e.event === 'scene');
    const firstFrameOf = (cycle) => Math.ceil(cycle / frameCycles);
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 40);
    await altPress(page, 'KeyP');
    await page.waitForFunction(() => zkv.paused());
    const paused = await page.evaluate(() => zkv.frame());
    await displayFrames(page, framesIn(400), 'Alt+P');
    assert.equal(await page.evaluate(() => zkv.frame()), paused, 'Alt+P: the frame stands');
    assert.match(await page.evaluate(() => zkv.status()), /^paused \u00b7 crowd \u00b7 0:0[0-9]\.[0-9]$/);
    assertSamePicture(await pixelsOf(page), headless.frame(paused), 'the paused frame, line and all');
    for (const [key, by] of [['Period', 1], ['Period', 1], ['Comma', -1]]) {
      const from = await page.evaluate(() => zkv.frame());
      await altPress(page, key);
      await waitForFrame(page, from + by, `Alt+${key}`);
      assertSamePicture(await pixelsOf(page), headless.frame(from + by), `Alt+${key} to ${from + by}`);
    }
    const steps = [['PageDown', 'grow'], ['PageDown', 'title'], ['PageUp', 'grow'], ['PageUp', 'crowd'],
      ['PageDown', 'grow'], ['PageDown', 'title'], ['PageDown', 'runner']];
    for (const [key, name] of steps) {
      const scene = scenes.find((e) => e.name === name);
      await altPress(page, key);
      await waitForFrame(page, firstFrameOf(scene.cycle), `Alt+${key} to ${name}`);
      assertSamePicture(await pixelsOf(page), headless.frame(firstFrameOf(scene.cycle)), `Alt+${key}: ${name}`);
      assert.equal((await page.evaluate(() => zkv.scene())).name, name);
      assert.ok(await page.evaluate(() => zkv.paused()), `Alt+${key}: still paused`);
    }
    const at = await page.evaluate(() => zkv.frame());
    await altPress(page, 'KeyP');
    await page.waitForFunction((f) => zkv.frame() > f + 20, { timeout: 60000 }, at);
    assert.ok(!(await page.evaluate(() => zkv.paused())), 'Alt+P again: playing');
  },

  // The player's Alt keys send nothing into the show, not even the Alt; an Alt before a key
  // of the show's, or on its own, reaches it.
  async host_keys(page) {
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 40);
    for (const key of ['KeyP', 'KeyP', 'KeyM', 'KeyM', 'ArrowDown', 'ArrowUp', 'KeyF', 'BracketRight', 'ArrowRight']) {
      await altPress(page, key);
      await displayFrames(page, 2, `Alt+${key}`);
    }
    await altPress(page, 'ArrowRight', true);
    await page.keyboard.press('Pause');
    await page.keyboard.press('Pause');
    await page.waitForFunction(() => zkv.frame() > 70 * 59.9, { timeout: 30000 });
    assert.match(await page.evaluate(() => zkv.status()), /^1x \u00b7 [a-z]+ \u00b7 1:[0-9]{2}\.[0-9]$/);
    assert.equal(await page.evaluate(() => zkv.volume()), 100);
    assert.deepEqual(await page.evaluate(() => zkv.typedKeys()), [], 'no key into the show');
    const keyEvents = (await page.evaluate(() => zkv.trace())).filter((e) => e.event === 'key');
    assert.deepEqual(keyEvents, [], 'no key event in the trace');
    await altPress(page, 'KeyX');
    await page.keyboard.down('Alt');
    await page.keyboard.up('Alt');
    await waitInPage(page, 'Alt+X and Alt', () => zkv.typedKeys().length >= 3);
    assert.deepEqual((await page.evaluate(() => zkv.typedKeys())).map((k) => k.key), ['alt', null, 'alt']);
  },

  // The picture stays 4:3, as large as the viewport allows, centred and crisp (only the four
  // colours and the black around them), landscape, portrait and on a HiDPI screen.
  async resize(page) {
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 120);
    const sizes = [
      { width: 1280, height: 720, deviceScaleFactor: 1 },
      { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
      { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
      { width: 1000, height: 1000, deviceScaleFactor: 1.5 },
    ];
    const palette = new Set(['0,0,0', '85,255,255', '255,85,255', '255,255,255']);
    for (const size of sizes) {
      const what = `${size.width}x${size.height}@${size.deviceScaleFactor}`;
      // A change to or from a phone's screen loads the page afresh: it waits for a click again.
      await page.setViewport(size);
      await waitInPage(page, `${what}: the page and its picture's box`, (w, h) => {
        if (!window.zkv || zkv.state() === 'loading' || innerWidth !== w || innerHeight !== h) return false;
        const r = document.getElementById('screen').getBoundingClientRect();
        return Math.abs(Math.min(innerWidth / r.width, innerHeight / r.height) - 1) < 0.01 &&
          Math.abs(r.width / r.height - 4 / 3) < 0.01;
      }, size.width, size.height);
      await displayFrames(page, 2, `${what}: laid out`);
      const box = await page.evaluate(() => {
        const r = document.getElementById('screen').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, vw: innerWidth, vh: innerHeight };
      });
      assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${what}: ${box.width}x${box.height}`);
      assert.ok(Math.abs(Math.min(box.vw / box.width, box.vh / box.height) - 1) < 0.01, `${what}: fills`);
      assert.ok(Math.abs(box.x * 2 + box.width - box.vw) < 1 && Math.abs(box.y * 2 + box.height - box.vh) < 1,
        `${what}: centred`);
      await page.evaluate(() => zkv.pause());
      // The controls stand over the picture's bottom while paused: out of the way of the shot.
      await page.evaluate(() => { document.getElementById('controls').style.visibility = 'hidden'; });
      const shot = readPng(await page.screenshot({ type: 'png' }));
      await page.evaluate(() => { document.getElementById('controls').style.visibility = ''; });
      await page.evaluate(() => zkv.resume());
      const scale = shot.width / box.vw;
      const others = new Map();
      let shown = 0;
      const x0 = Math.ceil(box.x * scale), x1 = Math.floor((box.x + box.width) * scale);
      const y0 = Math.ceil(box.y * scale), y1 = Math.floor((box.y + box.height) * scale) - 60 * scale;
      for (let y = y0; y < y1; y += 2) {
        for (let x = x0; x < x1; x += 2) {
          const at = (y * shot.width + x) * 4;
          const colour = `${shot.pixels[at]},${shot.pixels[at + 1]},${shot.pixels[at + 2]}`;
          if (palette.has(colour)) shown++;
          else others.set(colour, (others.get(colour) || 0) + 1);
        }
      }
      assert.equal(others.size, 0, `${what}: blended colours ${[...others].slice(0, 5)}`);
      assert.ok(shown > 1000, `${what}: the picture is on the screenshot`);
    }
  },

  // The sound clock held by hand: after n more samples played, the frame on show is exactly
  // the one the last sample played belongs to, and its picture is the headless frame.
  async clock(page) {
    const frames = headlessFrames(12);
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 10, { timeout: 60000 });
    let played = await page.evaluate(() => zkv.clock.hold());
    for (const n of [0, 1, 399, 400, 401, 833, 4096, 48000, 100003]) {
      played += n;
      const frame = await page.evaluate((k) => zkv.clock.advance(k), n);
      assert.equal(frame, frameOfSample(played), `${n} samples more: sample ${played}`);
      assertSamePicture(await pixelsOf(page), frames(frame), `frame ${frame}, sample ${played}`);
    }
  },

  // The sound clock held by hand, and the page's loop held up 100 ms past every sleep it means
  // to take (a main thread stalled that long, at the worst moment): the sound queued lasts
  // through every stall, and the frame on show is still the one the sound played belongs to,
  // the headless one. A stall longer than the lead runs the sound dry, and is counted.
  async stall(page) {
    const frames = headlessFrames(40);
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 10, { timeout: 60000 });
    await page.evaluate(() => zkv.clock.hold());
    for (let i = 0; i < 100; i++) {
      const { frame, played, underruns } = await page.evaluate(() => {
        const shown = zkv.clock.stall(100);
        return { frame: shown, played: zkv.clock.played(), underruns: zkv.underruns() };
      });
      assert.equal(underruns, 0, `stall ${i}, at sample ${played}: the sound ran out`);
      assert.equal(frame, frameOfSample(played), `stall ${i}: sample ${played}`);
      if (i % 10 === 0) assertSamePicture(await pixelsOf(page), frames(frame), `stall ${i}: frame ${frame}`);
    }
    const underruns = await page.evaluate(() => {
      zkv.clock.stall(400);
      return zkv.underruns();
    });
    assert.ok(underruns > 0, 'a stall of 400 ms runs the sound dry');
  },

  // The player's seeks and scene jumps, playing and paused, land on the first frame at or
  // after their target and play on from there sample for sample (the sound clock held by
  // hand), every frame the headless one.
  async plays_on(page) {
    const headless = headlessRunWithKeys([], 200);
    const scenes = headless.trace.map((line) => JSON.parse(line)).filter((e) => e.event === 'scene');
    const moves = [
      { keys: 'Alt+PageDown', key: 'PageDown', to: (cycle) => scenes.find((e) => e.cycle > cycle).cycle },
      { keys: 'Alt+Right', key: 'ArrowRight', to: (cycle) => cycle + 10 * timerHz },
      { keys: 'Shift+Alt+Right', key: 'ArrowRight', shift: true, to: (cycle) => cycle + 60 * timerHz },
      { keys: 'Alt+Left', key: 'ArrowLeft', to: (cycle) => cycle - 10 * timerHz },
      { keys: 'Shift+Alt+Left', key: 'ArrowLeft', shift: true, to: (cycle) => Math.max(0, cycle - 60 * timerHz) },
    ];
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 10, { timeout: 60000 });
    await page.evaluate(() => zkv.clock.hold());
    for (const paused of [false, true]) {
      if (paused) await altPress(page, 'KeyP');
      for (const { keys, key, shift, to } of moves) {
        const from = await page.evaluate(() => zkv.frame());
        const landing = firstFrameAtOrAfter(to(from * frameCycles));
        const what = `${keys} from frame ${from}${paused ? ', paused' : ''}`;
        await altPress(page, key, shift);
        await waitForFrame(page, landing, what);
        assertSamePicture(await pixelsOf(page), headless.frame(landing), `${what}: landing ${landing}`);
        assert.equal(await page.evaluate(() => zkv.paused()), paused, `${what}: paused as before`);
        if (paused) {
          await altPress(page, 'KeyP');
          await page.waitForFunction(() => !zkv.paused());
        }
        let played = firstSampleAt(landing * frameCycles);
        for (const n of [1000, 4000, 20000]) {
          played += n;
          const frame = await page.evaluate((k) => zkv.clock.advance(k), n);
          assert.equal(frame, frameOfSample(played), `${what}: ${n} samples more`);
          assertSamePicture(await pixelsOf(page), headless.frame(frame), `${what}: frame ${frame}`);
        }
        if (paused) await altPress(page, 'KeyP');
      }
    }
  },

  // A link #t=N, clicked while the show plays, shows the frame on screen at second N and the
  // show plays on from there, for every N from 1 to 90; every frame checked is the headless one.
  async links(page) {
    const frames = headlessFrames(95);
    const frameAt = (seconds) => Math.floor(cycleAtSeconds(seconds) / frameCycles);
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 10, { timeout: 60000 });
    for (let seconds = 1; seconds <= 90; seconds++) {
      await page.evaluate((s) => { location.hash = `#t=${s}`; }, seconds);
      await page.waitForFunction((f) => zkv.frame() > f + 6, { timeout: 60000 }, frameAt(seconds))
        .catch(async () => assert.fail(`#t=${seconds}: ${await page.evaluate(() => JSON.stringify(
          { state: zkv.state(), paused: zkv.paused(), frame: zkv.frame(), underruns: zkv.underruns() }))}`));
      await page.evaluate(() => zkv.pause());
      const frame = await page.evaluate(() => zkv.frame());
      assert.ok(frame > frameAt(seconds) && frame < frameAt(seconds) + 600, `#t=${seconds}: frame ${frame}`);
      assertSamePicture(await pixelsOf(page), frames(frame), `#t=${seconds}: frame ${frame}`);
      await page.evaluate(() => zkv.resume());
    }
  },

  // A seek of hours runs in slices (as one of a day does): the page answers meanwhile and tells
  // how far it has gone, and lands on the frame of that moment.
  async long_seek(page, open) {
    page = await open('#t=1&paused');
    const seconds = 7200;
    const target = Math.floor(cycleAtSeconds(seconds) / frameCycles);
    await page.evaluate((s) => zkv.seek(s), seconds);
    const progress = [];
    while (progress.length < 3) {
      const now = await page.evaluate(() => zkv.seekProgress());
      if (now === null) break;
      if (progress.length === 0 || now > progress[progress.length - 1]) progress.push(now);
    }
    assert.ok(progress.length >= 3, `the page answered during the seek: progress ${progress}`);
    await page.waitForFunction((f) => zkv.frame() === f && zkv.seekProgress() === null,
      { timeout: 240000, polling: 500 }, target)
      .catch(async () => assert.fail(`frame ${await page.evaluate(() => zkv.frame())}, not ${target}`));
    assert.ok(await page.evaluate(() => zkv.paused()), 'still paused');
  },

  // A hidden tab pauses the show; shown again, it goes on from where it was.
  async hidden(page) {
    await page.mouse.click(200, 150);
    await page.waitForFunction(() => zkv.frame() > 60);
    const setHidden = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await setHidden(true);
    await waitInPage(page, 'hidden', () => zkv.paused());
    await displayFrames(page, 2, 'hidden');
    const before = await page.evaluate(() => [zkv.frame(), zkv.cycle()]);
    await displayFrames(page, framesIn(1500), 'hidden');
    const during = await page.evaluate(() => [zkv.frame(), zkv.cycle()]);
    assert.deepEqual(during, before, 'hidden: neither picture nor clock moves');
    assert.ok(await page.evaluate(() => zkv.paused()));
    await setHidden(false);
    await page.waitForFunction((f) => zkv.frame() > f, {}, before[0]);
    const after = await page.evaluate(() => zkv.frame());
    assert.ok(after - before[0] < 30, `shown again at frame ${after}, hidden at ${before[0]}`);
  },
};

// Most cases start on the page opened afresh; those that open it themselves get open().
const opensItself = ['paused_link', 'load_pause', 'seek', 'replay', 'long_seek', 'silent', 'sound'];
runCase('web', cases, caseName, siteDir, work, {
  run: async (test, session) => {
    const open = (hash, whileLoading, beforeLoad) => session.open(hash, whileLoading, beforeLoad);
    await test(opensItself.includes(caseName) ? null : await session.open(''), open);
  },
  onFailure: () => {
    if (seedUsed !== null) console.error(`seed ${seedUsed} (ZKV_TEST_SEED=${seedUsed} to run this again)`);
  },
});
