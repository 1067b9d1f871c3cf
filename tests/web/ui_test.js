// SPDX-License-Identifier: GPL-2.0-or-later AND LicenseRef-show-content
// SPDX-FileCopyrightText: 2026 The zuklombvrant developers (the code)
// SPDX-FileCopyrightText: The authors of the original show (its texts)
// The page as a player, in headless Chromium: on an emulated phone (touch, no keyboard), with
// the keyboard and Tab, for a screen reader, offline after one visit and opened as a file.
// node ui_test.js CASE SITE_DIR PROGRAM; CASE is one of the cases below.
'use strict';
const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { runCase } = require('./harness');
const { readPng } = require('./png');

const timerHz = 1193182;
const frameCycles = 19912;
const phone = { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

const [caseName, siteDir, program] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-ui-test-'));

// The headless program's frames of the first `seconds`, written once.
function headlessFrames(seconds) {
  const dir = path.join(work, `frames-${seconds}`);
  if (!fs.existsSync(dir)) execFileSync(program, ['--headless', '--seconds', String(seconds), '--frames', dir]);
  return (frame) => readPng(path.join(dir, `${String(frame).padStart(6, '0')}.png`)).pixels;
}

function assertSamePicture(actual, expected, what) {
  const first = actual.findIndex((value, i) => value !== expected[i]);
  assert.equal(first, -1, `${what}: pixel (${first % 320}, ${Math.floor(first / 320)}) is ` +
    `${actual[first]} in the page, ${expected[first]} headless`);
}

const pixelsOf = async (page) => Uint8Array.from(await page.evaluate(() => Array.from(zkv.pixels())));

// Waits for fn (run in the page) to be true, up to a minute; says where the page stood if not.
async function waitFor(page, what, fn, arg) {
  await page.waitForFunction(fn, { timeout: 60000, polling: 100 }, arg).catch(async () => {
    const state = await page.evaluate(() => JSON.stringify({ state: zkv.state(), paused: zkv.paused(),
      frame: zkv.frame(), hash: location.hash, notice: document.getElementById('notice').textContent }));
    assert.fail(`${what}: not within a minute; the page: ${state}`);
  });
}

// The centre of an element, for a tap.
async function centreOf(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  assert.ok(box, `${selector} is on show`);
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

async function tap(page, selector) {
  const { x, y } = await centreOf(page, selector);
  await page.touchscreen.tap(x, y);
}

// The frame a link's #t= opens at.
const frameOfLink = (hash) => {
  const seconds = Number(/t=([0-9.]+)/.exec(hash)[1]);
  return Math.floor(Math.round(seconds * timerHz) / frameCycles);
};

const cases = {
  // On a phone, with taps only: the controls are 44 px targets; a tap on the black around the
  // picture starts the show and one on the picture pauses it; the timeline seeks where tapped;
  // each scene button lands on its scene's first frame; mute, the keys panel and full screen
  // work; a swipe leaves neither the page nor the moment; the address names the paused moment;
  // the controls hide while the show plays and come back on a tap.
  async phone(session) {
    const page = await session.open('');
    const { marks, passCycles } = await page.evaluate(() => zkv.passScenes());
    assert.deepEqual(marks.map((m) => m.name), ['crowd', 'grow', 'title', 'runner', 'interlude', 'swarm']);
    // Every control on show (a small frame's "more" is not, here).
    const small = await page.evaluate(() => [...document.querySelectorAll('#controls button, #controls input')]
      .filter((e) => e.getClientRects().length > 0).map((e) => ({ id: e.id || e.textContent, ...e.getBoundingClientRect().toJSON() }))
      .filter((r) => r.width < 44 || r.height < 44).map((r) => `${r.id} ${r.width}x${r.height}`));
    assert.deepEqual(small, [], 'touch targets under 44 px');
    for (const selector of ['#timeline', '#play', '#mute', '#volume', '#share', '#help-button', '#scenes button']) {
      const { box } = await centreOf(page, selector);
      assert.ok(box.y + box.height <= phone.height && box.x >= 0 && box.x + box.width <= phone.width, `${selector} on screen`);
    }
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'play', 'before the start: play');

    // The letterbox above the picture starts the show.
    const screen = (await centreOf(page, '#screen')).box;
    assert.ok(screen.y > 100, 'a portrait phone has black above the picture');
    await page.touchscreen.tap(phone.width / 2, screen.y / 2);
    await waitFor(page, 'a tap on the letterbox starts the show', () => zkv.state() === 'playing' && zkv.frame() > 30);
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'pause', 'playing: pause');
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'playing');
    assert.equal(await page.evaluate(() => navigator.mediaSession.metadata.title), 'ZU KLOMB VRANT');

    // The controls hide while it plays, and a tap on the picture pauses and shows them.
    await waitFor(page, 'the controls hide while the show plays', () => document.body.classList.contains('idle') &&
      getComputedStyle(document.getElementById('controls')).opacity === '0');
    await page.touchscreen.tap(screen.x + screen.width / 2, screen.y + screen.height / 2);
    await waitFor(page, 'a tap on the picture pauses', () => zkv.paused());
    assert.ok(!(await page.evaluate(() => document.body.classList.contains('idle'))), 'the tap shows the controls');
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'play', 'paused: play');
    await waitFor(page, 'the address names the paused moment', () => /^#t=[0-9.]+&paused$/.test(location.hash) &&
      Math.floor(Math.round(Number(/t=([0-9.]+)/.exec(location.hash)[1]) * 1193182) / 19912) === zkv.frame());
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), 'paused');

    // A swipe across the picture: still this page, this moment, paused.
    const before = await page.evaluate(() => [location.href, history.length, zkv.frame()]);
    await page.touchscreen.touchStart(20, screen.y + 50);
    for (let x = 40; x <= 380; x += 40) await page.touchscreen.touchMove(x, screen.y + 50);
    await page.touchscreen.touchEnd();
    await page.touchscreen.touchStart(370, screen.y + 60);
    for (let x = 330; x >= 10; x -= 40) await page.touchscreen.touchMove(x, screen.y + 60);
    await page.touchscreen.touchEnd();
    assert.deepEqual(await page.evaluate(() => [location.href, history.length, zkv.frame()]), before, 'a swipe');
    assert.ok(await page.evaluate(() => zkv.paused()), 'a swipe is no tap');

    // The timeline: a tap at a quarter of its length lands a quarter into the first pass.
    const frames = headlessFrames(Math.ceil(passCycles / timerHz) + 1);
    const timeline = (await centreOf(page, '#timeline')).box;
    await page.touchscreen.tap(timeline.x + timeline.width / 4, timeline.y + timeline.height / 2);
    const passFrames = Math.ceil(passCycles / frameCycles);
    await waitFor(page, 'the timeline seeks', (f) => Math.abs(zkv.frame() - f) < f * 0.1, passFrames / 4);
    const seeked = await page.evaluate(() => zkv.frame());
    assert.ok(await page.evaluate(() => zkv.paused()), 'a seek keeps the pause');
    assertSamePicture(await pixelsOf(page), frames(seeked), `the timeline to frame ${seeked}`);
    assert.match(await page.$eval('#timeline', (e) => e.getAttribute('aria-valuetext')), /^[0-9]:[0-9]{2}\.[0-9], [a-z]+$/);

    // Each scene's button lands on the scene's first frame.
    for (const mark of marks) {
      const button = await page.evaluateHandle((name) =>
        [...document.querySelectorAll('#scenes button')].find((b) => b.textContent === name), mark.name);
      await button.evaluate((b) => b.scrollIntoView({ inline: 'nearest' }));
      const box = await button.boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      const expected = Math.ceil(mark.cycle / frameCycles);
      await waitFor(page, `the ${mark.name} button`, (f) => zkv.frame() === f, expected);
      assertSamePicture(await pixelsOf(page), frames(expected), `the ${mark.name} button: frame ${expected}`);
      assert.equal(await page.evaluate(() => zkv.scene().name), mark.name);
      await waitFor(page, `the ${mark.name} button is the current one`, (name) =>
        [...document.querySelectorAll('#scenes button')].find((b) => b.textContent === name)
          .getAttribute('aria-current') === 'true', mark.name);
    }

    // The link of the paused moment opens that frame.
    await waitFor(page, 'the address follows the scene jumps', () =>
      Math.floor(Math.round(Number(/t=([0-9.]+)/.exec(location.hash)[1]) * 1193182) / 19912) === zkv.frame());
    const link = await page.evaluate(() => location.hash);
    const linked = await session.open(link);
    await waitFor(linked, `the link ${link} opens frame ${frameOfLink(link)}`, (f) => zkv.frame() === f, frameOfLink(link));
    await linked.close();

    // Mute and the volume.
    await tap(page, '#mute');
    assert.ok(await page.evaluate(() => zkv.muted()), 'mute');
    await waitFor(page, 'the mute button says it is pressed', () =>
      document.getElementById('mute').getAttribute('aria-pressed') === 'true');
    await tap(page, '#mute');
    assert.ok(!(await page.evaluate(() => zkv.muted())), 'unmute');
    const volume = (await centreOf(page, '#volume')).box;
    await page.touchscreen.tap(volume.x + 4, volume.y + volume.height / 2);
    await waitFor(page, 'the volume slider', () => zkv.volume() === 0);

    // The keys panel lists the player's keys and closes.
    await tap(page, '#help-button');
    await waitFor(page, 'the keys panel opens', () => document.getElementById('help').open);
    const help = await page.$eval('#help', (e) => e.textContent);
    for (const key of ['Pause', 'Alt+P', 'Alt+Right', 'Alt+Shift+Right', 'Alt+PageDown', 'Alt+PageUp', 'Alt+Home',
      'Alt+M', 'Alt+Up', 'F11', 'F12', 'Alt+F', 'Ctrl+C']) {
      assert.ok(help.includes(key), `the keys panel names ${key}`);
    }
    // Every key of the C++ key table, each in a row's keys.
    const listed = await page.$$eval('#help th', (cells) => cells.flatMap((cell) => cell.textContent.split(', ')));
    const table = await page.evaluate(async () => (await import('./zkv-facts.js')).hostKeyActions.map((entry) => entry.keys));
    assert.ok(table.length >= 10, `the key table has ${table.length} keys`);
    assert.deepEqual(table.filter((keys) => !listed.includes(keys)), [], 'keys of the table missing from the panel');
    await tap(page, '#help button[type=submit]');
    await waitFor(page, 'the keys panel closes', () => !document.getElementById('help').open);

    // Full screen, and back.
    await tap(page, '#fullscreen');
    await waitFor(page, 'full screen', () => document.fullscreenElement !== null);
    await waitFor(page, 'the full screen button says it is pressed', () =>
      document.getElementById('fullscreen').getAttribute('aria-pressed') === 'true');
    await tap(page, '#fullscreen');
    await waitFor(page, 'out of full screen', () => document.fullscreenElement === null);

    // Play on with the button: it plays from the moment on show.
    const at = await page.evaluate(() => zkv.frame());
    await tap(page, '#play');
    await waitFor(page, 'the play button', (f) => zkv.frame() > f + 20, at);
    await waitFor(page, 'the address follows playback', () => /^#t=[0-9.]+$/.test(location.hash));
    assert.ok(await page.evaluate(() => history.length) <= before[1], 'no history entry per moment');
  },

  // With a keyboard: Tab leaves the picture for the controls while the show plays, keys on a
  // control never reach the show, and keys on the picture do.
  async focus(session) {
    const page = await session.open('');
    await page.keyboard.press('KeyA');  // the start
    await waitFor(page, 'a key starts the show', () => zkv.state() === 'playing' && zkv.frame() > 30);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the picture has the focus');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'timeline', 'Tab: the timeline');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    const focused = await page.evaluate(() => document.activeElement.textContent);
    assert.ok(await page.evaluate(() => document.getElementById('controls').contains(document.activeElement)), focused);
    await page.keyboard.press('KeyB');
    await page.keyboard.press('Digit7');
    assert.deepEqual(await page.evaluate(() => zkv.typedKeys()), [], 'no key into the show from a control');
    assert.ok(!(await page.evaluate(() => document.body.classList.contains('idle'))), 'focus shows the controls');
    await page.focus('#screen');
    await page.keyboard.press('KeyC');
    await waitFor(page, 'a key on the picture goes into the show', () => zkv.typedKeys().some((k) => k.key === 'c'));
    // The play button says what it will do, and Space on it does that.
    await page.focus('#play');
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'pause');
    await page.keyboard.press('Space');
    await waitFor(page, 'Space on the pause button', () => zkv.paused());
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'play');
  },

  // A screen reader hears the scene's name as it changes, each title line once typed and the
  // credits as they scroll, in phrases, not letter by letter.
  async words(session) {
    const page = await session.open('#t=18');
    await page.mouse.click(400, 300);
    await waitFor(page, 'the title lines', () => zkv.words().includes('VRANT'));
    const title = await page.evaluate(() => zkv.words());
    // Each line once typed (a line typed slowly may come in two parts, never letter by letter).
    const from = title.indexOf('scene: title');
    assert.ok(from >= 0, `the words: ${JSON.stringify(title)}`);
    assert.equal(title.slice(from + 1).join(' '), 'Guess what? ZU KLOMB VRANT', `the words: ${JSON.stringify(title)}`);
    assert.equal(await page.$eval('#words', (e) => e.getAttribute('aria-live')), 'polite');
    await page.evaluate(() => zkv.seek(53));
    await waitFor(page, 'the credits', () => zkv.words().join(' ').includes('This demo was coded in 48 hours'));
    const spoken = await page.evaluate(() => zkv.words());
    assert.ok(spoken.includes('scene: runner'), JSON.stringify(spoken));
    const credits = spoken.slice(spoken.indexOf('scene: runner') + 1);
    assert.ok(credits.every((w) => w.length >= 20 || w.startsWith('scene: ')), `phrases: ${JSON.stringify(credits)}`);
  },

  // After one visit, the page plays with its server stopped; the service worker kept its files.
  async offline(session, server) {
    const page = await session.open('');
    await waitFor(page, 'the service worker', () => navigator.serviceWorker.controller !== null);
    // Every file of the site is kept (source maps are for developer tools, never fetched by the page).
    const files = fs.readdirSync(siteDir).filter((name) => name !== 'zkv-sw.js' && !name.endsWith('.map'));
    await page.waitForFunction(async (count) => {
      const names = await caches.keys();
      return names.length === 1 && (await (await caches.open(names[0])).keys()).length === count + 1;
    }, { timeout: 60000, polling: 200 }, files.length);
    await server.close();
    await page.reload();
    await page.waitForFunction(() => window.zkv && zkv.state() === 'ready', { timeout: 60000 }).catch(async () =>
      assert.fail(`offline: the page did not load: ${session.errors.join('; ')}; ` +
        `kept: ${await page.evaluate(async () => (await (await caches.open((await caches.keys())[0])).keys()).map((r) => r.url).join(' '))}`));
    await page.mouse.click(400, 300);
    await waitFor(page, 'offline, it plays', () => zkv.state() === 'playing' && zkv.frame() > 60);
  },

  // Opened as a file, the page says in words how to serve it.
  async file(session) {
    const page = await session.browser.newPage();
    page.on('pageerror', (error) => session.errors.push(error.message));
    page.on('console', (message) => { if (message.type() === 'error') session.errors.push(message.text()); });
    await page.goto(`file://${path.resolve(siteDir)}/index.html`);
    const notice = await page.$eval('#notice', (e) => e.textContent);
    assert.match(notice, /bash web\.sh/);
    assert.match(notice, /web server/);
    assert.ok(await page.$eval('#notice', (e) => e.getBoundingClientRect().height > 0), 'the notice is on show');
  },
};

runCase('ui', cases, caseName, siteDir, work, {
  viewport: caseName === 'phone' ? phone : { width: 800, height: 600 },
  expectedErrors: caseName === 'offline' ? /failed|ERR_CONNECTION_REFUSED/ : null,
});
