// SPDX-License-Identifier: GPL-2.0-or-later
// The pieces the web tests and the benchmark share: the page served from a free port, and the
// system's Chromium (or, with ZKV_BROWSER=firefox, Firefox ESR through WebDriver BiDi),
// headless, with a new empty profile, driven through puppeteer-core.
'use strict';
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch {
  console.error('puppeteer-core is missing: run npm ci in tests/web (PUPPETEER_SKIP_DOWNLOAD=1)');
  process.exit(2);
}

const browserName = process.env.ZKV_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(browserName)) {
  console.error(`ZKV_BROWSER=${browserName}: not chromium or firefox`);
  process.exit(2);
}
const chromium = process.env.ZKV_CHROMIUM || '/usr/bin/chromium';
const firefox = process.env.ZKV_FIREFOX || '/usr/bin/firefox-esr';

// Serves the built page on 127.0.0.1 at a free port, with the page's own small server.
function serve(siteDir) {
  if (!fs.existsSync(path.join(siteDir, 'index.html'))) {
    console.error(`${siteDir}: no web page here; build it with bash scripts/build-web.sh`);
    process.exit(2);
  }
  const server = spawn(process.execPath, [path.join(__dirname, '../../web/serve.js'), siteDir, '0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => {
      const match = /http:\/\/[^ \n]+/.exec(String(data));
      if (!match) reject(new Error(`serve.js said: ${data}`));
      else resolve({ url: match[0], close: () => server.kill() });
    });
    server.once('exit', (code) => reject(new Error(`serve.js ended with ${code}`)));
  });
}

// Chromium sandboxes its renderers in user namespaces, or else through its setuid helper
// (chromium-sandbox). In a chroot or container that refuses user namespaces and lacks the
// helper it cannot start sandboxed; the tests then run it without, and say so once.
let sandboxChecked = null;
function sandboxUsable() {
  if (sandboxChecked !== null) return sandboxChecked;
  const namespaces = spawnSync('unshare', ['--user', 'true'], { stdio: 'ignore' }).status === 0;
  // The setuid helper works only where setuid works: not under no_new_privs.
  let helper = false;
  try {
    const stat = fs.statSync('/usr/lib/chromium/chrome-sandbox');
    const status = fs.readFileSync('/proc/self/status', 'utf8');
    helper = stat.uid === 0 && (stat.mode & 0o4000) !== 0 && !/^NoNewPrivs:\s*1$/m.test(status);
  } catch {
    // no helper installed
  }
  sandboxChecked = namespaces || helper;
  if (!sandboxChecked) {
    console.error('chromium: no user namespaces here and no usable setuid sandbox (chromium-sandbox): ' +
      'running it with --no-sandbox');
  }
  return sandboxChecked;
}

// A browser with one page at a time (of viewport size, 800x600 unless given); every console
// error and page error is collected.
async function startPage(url, viewport = { width: 800, height: 600 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `zkv-${browserName}-`));
  let browser;
  if (browserName === 'firefox') {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: firefox, headless: true, userDataDir: profile,
      defaultViewport: viewport,
    });
  } else {
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'];
    if (process.getuid?.() === 0 || !sandboxUsable()) args.push('--no-sandbox');
    browser = await puppeteer.launch({
      executablePath: chromium, headless: true, userDataDir: profile, args,
      defaultViewport: viewport,
    });
  }
  const session = {
    browser,
    browserName,
    errors: [],
    log: [],
    // whileLoading(page), if given, runs while the page loads: the module's .wasm is held back
    // until it is done. beforeLoad(page), if given, runs before the page is opened.
    async open(hash, whileLoading, beforeLoad) {
      const page = await browser.newPage();
      if (beforeLoad) await beforeLoad(page);
      page.on('console', (message) => {
        session.log.push(`${message.type()}: ${message.text()}`);
        if (message.type() === 'error') session.errors.push(message.text());
      });
      page.on('pageerror', (error) => session.errors.push(error.message));
      page.on('requestfailed', (request) => session.errors.push(`${request.url()}: failed`));
      let loading = null;
      if (whileLoading) {
        await page.setRequestInterception(true);
        page.on('request', (request) => {
          if (!new URL(request.url()).pathname.endsWith('.wasm')) {
            request.continue();
            return;
          }
          loading = loading || whileLoading(page);
          const go = () => request.continue();
          loading.then(go, go);
        });
      }
      await page.goto(url + hash);
      if (whileLoading) {
        await page.waitForFunction(() => window.zkv, { timeout: 60000 });
        await (loading || whileLoading(page));
      }
      await page.waitForFunction(() => window.zkv && zkv.state() !== 'loading', { timeout: 60000 });
      return page;
    },
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
  return session;
}

// Runs the case `caseName` of `cases` in a fresh browser on the served site, fails it on any
// console error, and says ok or why not; `work`, the test's own folder, goes at the end.
// Options: viewport; expectedErrors, a pattern of console errors the case expects; run(case,
// session, server), how a case is called (by default with the session and the server);
// onFailure(), more words on a failure.
async function runCase(label, cases, caseName, siteDir, work, options = {}) {
  if (!cases[caseName]) {
    console.error(`${label}_test.js: no case ${caseName}; cases: ${Object.keys(cases).join(', ')}`);
    process.exit(2);
  }
  const { viewport, expectedErrors, run = (test, session, server) => test(session, server), onFailure } = options;
  const server = await serve(siteDir);
  let session;
  try {
    session = await startPage(server.url, viewport);
    await run(cases[caseName], session, server);
    const errors = expectedErrors ? session.errors.filter((e) => !expectedErrors.test(e)) : session.errors;
    if (errors.length) throw new Error(`console errors: ${errors.join('; ')}`);
    console.log(`${label} ${caseName}: ok`);
  } catch (error) {
    console.error(`${label} ${caseName}: ${error.stack || error}`);
    if (onFailure) onFailure();
    if (session) console.error(`console: ${session.log.join('\n')}`);
    process.exitCode = 1;
  } finally {
    if (session) await session.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
}

module.exports = { browserName, runCase, serve, startPage };
