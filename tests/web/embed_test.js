// SPDX-License-Identifier: GPL-2.0-or-later
// The page embedded in another site's page: in <iframe sandbox="allow-scripts"> (an opaque
// origin: every file of the page a cross-origin request) and in a plain cross-origin frame, it
// starts on a click and plays, every frame the headless one; served without the cross-origin
// headers, the sandboxed frame says in words what failed and why. The share dialog's snippet,
// pasted into a page, plays. node embed_test.js CASE SITE_DIR PROGRAM.
'use strict';
const assert = require('assert/strict');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { browserName, runCase } = require('./harness');
const { readPng } = require('./png');

const [caseName, siteDir, program] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-embed-test-'));

// An HTTP server on 127.0.0.1 at a free port that answers every path with answer(path).
function listen(answer) {
  const server = http.createServer((request, response) => {
    const { status = 200, type = 'text/html; charset=utf-8', body = '' } = answer(request.url);
    response.writeHead(status, { 'Content-Type': type }).end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({
    port: server.address().port, close: () => server.close(),
  })));
}

// The built site as a static server without any cross-origin header: a host that sends none.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
const serveBare = async () => {
  const server = await listen((url) => {
    const name = path.join(path.resolve(siteDir), path.normalize(new URL(url, 'http://x').pathname.replace(/\/$/, '/index.html')));
    if (!name.startsWith(path.resolve(siteDir)) || !fs.existsSync(name)) return { status: 404, body: 'not found' };
    return { type: types[path.extname(name)] || 'application/octet-stream', body: fs.readFileSync(name) };
  });
  return { url: `http://127.0.0.1:${server.port}/`, close: server.close };
};

// The embedding page, on another origin than the show's (localhost, not 127.0.0.1).
async function hostPage(html) {
  const server = await listen(() => ({ body: `<!doctype html><title>a forum post</title><body style="margin:0">${html}` }));
  return { url: `http://localhost:${server.port}/`, close: server.close };
}

const frameTag = (siteUrl, attributes) =>
  `<iframe ${attributes} src="${siteUrl}" width="640" height="400" style="border:0" title="the show"></iframe>`;

// The headless program's frames of the first `seconds`, written once.
function headlessFrames(seconds) {
  const dir = path.join(work, `frames-${seconds}`);
  if (!fs.existsSync(dir)) execFileSync(program, ['--headless', '--seconds', String(seconds), '--frames', dir]);
  return (frame) => readPng(path.join(dir, `${String(frame).padStart(6, '0')}.png`)).pixels;
}

// The show's frame inside the host page, once it has loaded.
async function showFrame(page, siteUrl) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const frame = page.frames().find((f) => f.url().startsWith(siteUrl));
    if (frame) return frame;
    assert.ok(Date.now() < deadline, `no frame of ${siteUrl} in the host page`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const whereItIs = (frame) => frame.evaluate(() => JSON.stringify({
  state: window.zkv ? zkv.state() : 'no zkv', frame: window.zkv ? zkv.frame() : null,
  notice: document.getElementById('notice').textContent,
})).catch((error) => `not answering (${error.message})`);

async function waitInFrame(frame, what, condition, timeout = 60000, ...args) {
  await frame.waitForFunction(condition, { timeout, polling: 100 }, ...args)
    .catch(async () => assert.fail(`${what}: not within ${timeout / 1000} s; the frame: ${await whereItIs(frame)}`));
}

// The embedded show starts on a click, plays (with sound where the browser has an output) and
// shows the headless frames.
async function playsEmbedded(session, hostHtml, siteUrl, what) {
  const host = await hostPage(hostHtml);
  try {
    const page = await session.browser.newPage();
    await page.goto(host.url);
    const frame = await showFrame(page, siteUrl);
    await waitInFrame(frame, `${what}: the show loads`, () => window.zkv && zkv.state() === 'ready');
    const box = await (await page.$('iframe')).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await waitInFrame(frame, `${what}: a click starts it`, () => zkv.state() === 'playing' && zkv.frame() > 90);
    if (browserName === 'chromium') {
      assert.ok(await frame.evaluate(() => zkv.soundOutput()), `${what}: it plays with sound`);
    }
    const frames = headlessFrames(60);
    for (let i = 0; i < 2; i++) {
      const shown = await frame.evaluate(() => {
        zkv.pause();
        return zkv.frame();
      });
      const pixels = Uint8Array.from(await frame.evaluate(() => Array.from(zkv.pixels())));
      const expected = frames(shown);
      const first = pixels.findIndex((value, j) => value !== expected[j]);
      assert.equal(first, -1, `${what}: frame ${shown}: pixel (${first % 320}, ${Math.floor(first / 320)})`);
      await frame.evaluate(() => zkv.resume());
      await waitInFrame(frame, `${what}: it plays on`, (f) => zkv.frame() > f + 30, 60000, shown);
    }
    await page.close();
  } finally {
    host.close();
  }
}

// Where the controls stand in a frame (the page's own window or a frame in a host page), paused:
// the boxes of the buttons and sliders on show that lie outside the frame or under 44 px, whether
// the page scrolls sideways, and the share of the picture (sampled on a 24 x 24 grid) that no
// control covers; with more: the same with "more" opened, where a small frame has it.
const layoutOf = (frame, more) => frame.evaluate((openMore) => {
  const button = document.getElementById('more');
  if (openMore && button.getClientRects().length && button.getAttribute('aria-expanded') === 'false') button.click();
  const controls = [...document.querySelectorAll('#controls button, #controls input')]
    .filter((e) => e.getClientRects().length > 0);
  const outside = [], small = [];
  for (const control of controls) {
    control.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = control.getBoundingClientRect();
    const name = control.id || control.textContent;
    if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
      outside.push(`${name} at ${Math.round(r.left)},${Math.round(r.top)} to ${Math.round(r.right)},${Math.round(r.bottom)}`);
    }
    if (r.width < 44 || r.height < 44) small.push(`${name} ${r.width}x${r.height}`);
  }
  const screen = document.getElementById('screen');
  const r = screen.getBoundingClientRect();
  let uncovered = 0;
  for (let i = 0; i < 24; i++) {
    for (let j = 0; j < 24; j++) {
      const x = r.left + ((i + 0.5) * r.width) / 24, y = r.top + ((j + 0.5) * r.height) / 24;
      if (document.elementFromPoint(x, y) === screen) uncovered++;
    }
  }
  return { outside, small, count: controls.length, sideways: document.documentElement.scrollWidth > innerWidth,
    uncovered: uncovered / 576 };
}, more);

function assertLayout(layout, what, picture) {
  assert.deepEqual(layout.outside, [], `${what}: controls outside the frame`);
  assert.deepEqual(layout.small, [], `${what}: touch targets under 44 px`);
  assert.ok(!layout.sideways, `${what}: the page scrolls sideways`);
  if (picture) assert.ok(layout.uncovered >= 2 / 3, `${what}: ${Math.round(layout.uncovered * 100)}% of the paused picture uncovered`);
}

const cases = {
  // With the page's own server (which sends the cross-origin headers): both kinds of embed play.
  async embeds(session, { url: siteUrl }) {
    await playsEmbedded(session, frameTag(siteUrl, 'sandbox="allow-scripts"'), siteUrl, 'sandboxed');
    await playsEmbedded(session, frameTag(siteUrl, 'allow="autoplay; fullscreen"'), siteUrl, 'cross-origin');
  },

  // In small frames and on phones, paused: every control lies within the frame (the scene
  // buttons wrap, a small frame's are behind "more"), at least 44 px, and the controls leave at
  // least two thirds of the picture uncovered.
  async sizes(session, { url: siteUrl }) {
    for (const [width, height] of [[320, 200], [400, 300], [640, 400], [640, 480]]) {
      const host = await hostPage(`<iframe src="${siteUrl}#t=30&paused" width="${width}" height="${height}" ` +
        'style="border:0" title="the show"></iframe>');
      const page = await session.browser.newPage();
      await page.goto(host.url);
      const frame = await showFrame(page, siteUrl);
      await waitInFrame(frame, `${width}x${height}: the show loads`, () => window.zkv && zkv.state() === 'ready');
      const what = `a ${width}x${height} frame`;
      const layout = await layoutOf(frame, false);
      assert.ok(layout.count >= 3, `${what}: ${layout.count} controls on show`);
      assertLayout(layout, what, true);
      assertLayout(await layoutOf(frame, true), `${what}, more`, false);
      await page.close();
      host.close();
    }
    if (browserName !== 'chromium') return;  // phones are emulated in Chromium only
    const phones = [[360, 640], [390, 844], [844, 390]];
    for (const [width, height] of phones) {
      const page = await session.browser.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
      await page.goto(`${siteUrl}#t=30&paused`);
      await waitInFrame(page.mainFrame(), `${width}x${height}: the show loads`, () => window.zkv && zkv.state() === 'ready');
      const what = `a ${width}x${height} phone`;
      const layout = await layoutOf(page.mainFrame(), false);
      assert.ok(layout.count >= 3, `${what}: ${layout.count} controls on show`);
      assertLayout(layout, what, true);
      assertLayout(await layoutOf(page.mainFrame(), true), `${what}, more`, false);
      await page.close();
    }
  },

  // The share dialog gives the link to the paused moment, which opens that frame, and a snippet
  // that, pasted into another site's page, plays; the link preview names a PNG of the site.
  async share(session, { url: siteUrl }) {
    const page = await session.browser.newPage();
    await page.goto(`${siteUrl}#t=41.5&paused`);
    const frame = page.mainFrame();
    await waitInFrame(frame, 'the show loads', () => window.zkv && zkv.state() === 'ready');
    await page.click('#share');
    await waitInFrame(frame, 'the share dialog opens', () => document.getElementById('share-dialog')?.open);
    const link = await page.$eval('#share-link', (e) => e.value);
    const snippet = await page.$eval('#share-embed', (e) => e.value);
    const shown = await page.evaluate(() => zkv.frame());
    assert.equal(link, await page.evaluate(() => zkv.link()), 'the link is the moment on show');
    assert.match(snippet, /^<iframe src="[^"]+" width="640" height="480" title="ZU KLOMB VRANT" allow="autoplay; fullscreen"/);
    await page.click('#share-dialog button[type=submit]');
    await waitInFrame(frame, 'the share dialog closes', () => !document.getElementById('share-dialog').open);
    const linked = await session.browser.newPage();
    await linked.goto(link);
    await waitInFrame(linked.mainFrame(), `the link ${link} opens frame ${shown}`, (f) => window.zkv && zkv.frame() === f, 60000, shown);
    await linked.close();
    await playsEmbedded(session, snippet, siteUrl, 'the snippet');

    const preview = await page.$eval('meta[property="og:image"]', (e) => e.content);
    const size = await page.$$eval('meta[property^="og:image:"]', (metas) =>
      Object.fromEntries(metas.map((m) => [m.getAttribute('property'), m.content])));
    const png = readPng(await (await fetch(new URL(preview, siteUrl))).arrayBuffer().then(Buffer.from));
    assert.deepEqual([png.width, png.height], [Number(size['og:image:width']), Number(size['og:image:height'])],
      `${preview}: its size as the page says`);
    assert.equal(size['og:image:type'], 'image/png');
    for (const property of ['og:title', 'og:description']) {
      assert.ok(await page.$eval(`meta[property="${property}"]`, (e) => e.content.length > 5), property);
    }
    await page.close();
  },

  // From a server that sends no cross-origin headers: the sandboxed frame says within 10 s which
  // file failed and that the host must allow cross-origin requests, in an error state; a plain
  // cross-origin frame needs no header and plays.
  async no_headers(session) {
    const bare = await serveBare();
    const host = await hostPage(frameTag(bare.url, 'sandbox="allow-scripts"'));
    try {
      const page = await session.browser.newPage();
      await page.goto(host.url);
      const frame = await showFrame(page, bare.url);
      await waitInFrame(frame, 'the words', () => window.zkv && zkv.state() === 'error', 10000);
      const notice = await frame.evaluate(() => document.getElementById('notice').textContent);
      assert.match(notice, /could not load .*zkv-page\.js/, notice);
      assert.match(notice, /sandboxed frame/, notice);
      assert.match(notice, /Access-Control-Allow-Origin: \*/, notice);
      assert.ok(await frame.$eval('#notice', (e) => e.getBoundingClientRect().height > 0), 'the words are on show');
      await page.close();
      await playsEmbedded(session, frameTag(bare.url, 'allow="autoplay; fullscreen"'), bare.url, 'cross-origin, no headers');
    } finally {
      host.close();
      bare.close();
    }
    // The browser's own report of the refused files, and the page's, are expected here.
    session.errors.length = 0;
  },
};

runCase('embed', cases, caseName, siteDir, work);
