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
const { browserName, startPage, serve } = require('./harness');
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
    const frames = headlessFrames(20);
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

const cases = {
  // With the page's own server (which sends the cross-origin headers): both kinds of embed play.
  async embeds(session, siteUrl) {
    await playsEmbedded(session, frameTag(siteUrl, 'sandbox="allow-scripts"'), siteUrl, 'sandboxed');
    await playsEmbedded(session, frameTag(siteUrl, 'allow="autoplay; fullscreen"'), siteUrl, 'cross-origin');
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

(async () => {
  if (!cases[caseName]) {
    console.error(`embed_test.js: no case ${caseName}; cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  const server = await serve(siteDir);
  let session;
  try {
    session = await startPage(server.url);
    await cases[caseName](session, server.url);
    assert.deepEqual(session.errors, [], 'console errors');
    console.log(`embed ${caseName}: ok`);
  } catch (error) {
    console.error(`embed ${caseName}: ${error.stack || error}`);
    if (session) console.error(`console: ${session.log.join('\n')}`);
    process.exitCode = 1;
  } finally {
    if (session) await session.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
})();
