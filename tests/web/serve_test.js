// SPDX-License-Identifier: GPL-2.0-or-later
// The page's own server, web/serve.js, against a small folder: every request gets an answer
// and the server goes on; files come with their types, nosniff and the encoding the request
// accepts; a bad command line ends in one line. node serve_test.js (no browser needed).
'use strict';
const assert = require('assert/strict');
const { spawn, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const serveJs = path.join(__dirname, '../../web/serve.js');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-serve-test-'));
const site = path.join(work, 'site');
// As root, the server runs as nobody, so that a file without read rights is one it cannot read.
const asUser = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : {};

const page = '<!doctype html><title>x</title>' + '<p>the show</p>'.repeat(200);
const files = {
  'index.html': page,
  'zkv-page.js': 'console.log(1);\n'.repeat(100),
  'zuklombvrant.wasm': Buffer.alloc(4000, 7),
  'zuklombvrant.svg': '<svg xmlns="http://www.w3.org/2000/svg"/>',
  'manifest.webmanifest': '{"name":"x"}',
  'sub/index.html': 'sub',
  'locked.js': 'secret',
  'a b.txt': 'spaced',
};

function request(target, { method = 'GET', headers = {}, raw = false } = {}) {
  return new Promise((resolve, reject) => {
    const options = { ...target, method, headers: { 'Accept-Encoding': '', ...headers } };
    const req = http.request(options, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
        body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.setTimeout(30000, () => req.destroy(new Error(`${method} ${options.path}: no answer in 30 s`)));
    if (raw) req.end(raw); else req.end();
  });
}

// A request line Node's client would refuse to send: written on a socket as it is.
function rawRequest(port, text) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.end(text));
    let answer = '';
    socket.on('data', (data) => { answer += data; });
    socket.on('end', () => resolve(answer));
    socket.on('error', reject);
    socket.setTimeout(30000, () => socket.destroy(new Error('no answer in 30 s')));
  });
}

function decoded(answer) {
  const encoding = answer.body.length ? answer.headers['content-encoding'] : undefined;
  if (encoding === 'br') return zlib.brotliDecompressSync(answer.body);
  if (encoding === 'gzip') return zlib.gunzipSync(answer.body);
  return answer.body;
}

async function main() {
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(site, name)), { recursive: true });
    fs.writeFileSync(path.join(site, name), content);
  }
  fs.chmodSync(path.join(site, 'locked.js'), 0o000);
  fs.symlinkSync('/etc/hostname', path.join(site, 'outside'));
  fs.chmodSync(work, 0o755);
  fs.chmodSync(site, 0o755);
  fs.chmodSync(path.join(site, 'sub'), 0o755);

  // A bad command line: one line on stderr, exit 2, no stack trace.
  const badLines = [
    { args: [path.join(work, 'missing')], says: /^serve\.js: .*missing: no such folder$/ },
    { args: [path.join(site, 'index.html')], says: /^serve\.js: .*index\.html: not a folder$/ },
    { args: [site, '99999'], says: /^serve\.js: 99999: not a port number from 0 to 65535$/ },
    { args: [site, 'http'], says: /^serve\.js: http: not a port number/ },
    { args: [], says: /^serve\.js: usage: node serve\.js DIR \[PORT\] \[HOST\]$/ },
  ];
  for (const { args, says } of badLines) {
    const run = spawnSync(process.execPath, [serveJs, ...args], { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.status, 2, `serve.js ${args.join(' ')}: exit ${run.status}, stderr ${run.stderr}`);
    assert.match(run.stderr.trimEnd(), says, `serve.js ${args.join(' ')}`);
    assert.equal(run.stderr.trimEnd().split('\n').length, 1, `serve.js ${args.join(' ')}: one line`);
  }

  // At a descriptor limit as low as many systems give a server, so that a flood of connections
  // would use it up.
  const server = spawn('bash', ['-c', 'ulimit -n 1024 && exec "$0" "$@"', process.execPath, serveJs, site, '0'],
    { stdio: ['ignore', 'pipe', 'pipe'], ...asUser });
  let stderr = '';
  server.stderr.on('data', (data) => { stderr += data; });
  const url = await new Promise((resolve, reject) => {
    server.stdout.once('data', (data) => resolve(/http:\/\/[^ \n]+/.exec(String(data))[0]));
    server.once('exit', (code) => reject(new Error(`serve.js ended with ${code}: ${stderr}`)));
  });
  const { hostname, port } = new URL(url);
  const at = (p) => ({ host: hostname, port, path: p });
  try {
    // Every request gets an answer, and the server answers the next one.
    const cases = [
      { path: '/', status: 200, type: 'text/html; charset=utf-8', body: page },
      { path: '/index.html', accept: 'gzip, deflate, br', status: 200, encoding: 'br', body: page },
      { path: '/index.html', accept: 'gzip', status: 200, encoding: 'gzip', body: page },
      { path: '/index.html', accept: 'br;q=0, gzip;q=0.5', status: 200, encoding: 'gzip', body: page },
      { path: '/index.html', accept: '*', status: 200, encoding: 'br', body: page },
      { path: '/index.html', accept: 'identity', status: 200, encoding: undefined, body: page },
      { path: '/zkv-page.js', accept: 'br', status: 200, type: 'text/javascript; charset=utf-8', encoding: 'br' },
      { path: '/zuklombvrant.wasm', accept: 'gzip', status: 200, type: 'application/wasm', encoding: 'gzip' },
      { path: '/zuklombvrant.svg', status: 200, type: 'image/svg+xml' },
      { path: '/manifest.webmanifest', status: 200, type: 'application/manifest+json' },
      { path: '/sub/', status: 200, body: 'sub' },
      { path: '/a%20b.txt', status: 200, body: 'spaced' },
      { path: '/index.html', method: 'HEAD', accept: 'br', status: 200, encoding: 'br', body: '' },
      { path: '/%00', status: 400 },
      { path: '/index.html%00.js', status: 400 },
      { path: '/%E0%A4%A', status: 400 },
      { path: '/%zz', status: 400 },
      { path: '/missing.js', status: 404 },
      { path: '/sub', status: 404 },
      { path: '/../../etc/hostname', status: 404 },
      { path: '/%2e%2e/%2e%2e/etc/hostname', status: 404 },
      { path: '/sub%2f..%2f..%2fetc%2fhostname', status: 404 },
      { path: '/outside', status: 404 },
      { path: '/index.html', method: 'POST', status: 405 },
    ];
    if (asUser.uid !== undefined || process.getuid?.() !== 0) cases.push({ path: '/locked.js', status: 403 });
    for (const c of cases) {
      const what = `${c.method || 'GET'} ${c.path} (Accept-Encoding: ${c.accept || 'none'})`;
      const answer = await request(at(c.path), { method: c.method, headers: c.accept ? { 'Accept-Encoding': c.accept } : {} });
      assert.equal(answer.status, c.status, `${what}: ${answer.status} ${answer.body}`);
      assert.equal(answer.headers['x-content-type-options'], 'nosniff', `${what}: nosniff`);
      if (c.type) assert.equal(answer.headers['content-type'], c.type, what);
      if ('encoding' in c) assert.equal(answer.headers['content-encoding'], c.encoding, `${what}: encoding`);
      if (c.body !== undefined) assert.equal(String(decoded(answer)), c.body, `${what}: body`);
      // Any site may embed the page, a sandboxed frame (an opaque origin) included.
      if (c.status === 200) {
        assert.equal(answer.headers['access-control-allow-origin'], '*', `${what}: any origin may read it`);
        assert.equal(answer.headers['cross-origin-resource-policy'], 'cross-origin', `${what}: any site may embed it`);
      }
      if (c.status === 200 && c.method !== 'HEAD') {
        assert.equal(Number(answer.headers['content-length']), answer.body.length, `${what}: length`);
      }
      if (c.encoding) assert.ok(answer.body.length < Buffer.byteLength(c.body || files[c.path.slice(1)] || '') || c.method === 'HEAD', `${what}: smaller`);
    }
    // A revalidation with the file's tag is a 304 with no body.
    const first = await request(at('/zkv-page.js'));
    const again = await request(at('/zkv-page.js'), { headers: { 'If-None-Match': first.headers.etag } });
    assert.equal(again.status, 304);
    assert.equal(again.headers['access-control-allow-origin'], '*', '304: any origin');
    assert.equal(again.body.length, 0);
    // A request line no client should send is still answered.
    assert.match(await rawRequest(port, 'GET /\0 HTTP/1.1\r\nHost: x\r\n\r\n'), /^HTTP\/1\.1 400/);
    assert.match(await rawRequest(port, 'NONSENSE\r\n\r\n'), /^HTTP\/1\.1 400/);
    // A large file compressed on the first request keeps no one else waiting: the page is
    // answered again and again while the large file's compression runs.
    const bigSource = crypto.randomBytes(6 * 1024 * 1024).toString('hex');
    fs.writeFileSync(path.join(site, 'big.js'), bigSource);
    let bigDone = false;
    const big = request(at('/big.js'), { headers: { 'Accept-Encoding': 'br' } }).finally(() => { bigDone = true; });
    let answeredMeanwhile = 0;
    while (!bigDone) {
      const meanwhile = await request(at('/index.html'));
      assert.equal(meanwhile.status, 200);
      if (!bigDone) answeredMeanwhile += 1;
    }
    const bigAnswer = await big;
    assert.equal(bigAnswer.headers['content-encoding'], 'br');
    assert.equal(String(decoded(bigAnswer)), bigSource, 'the large file, compressed, is whole');
    assert.ok(answeredMeanwhile >= 3, `only ${answeredMeanwhile} requests were answered while a large file was compressed`);
    // Many connections that never finish their headers, from one client, leave the others
    // served: one client's connections are bounded, and slow ones time out.
    const stalled = [];
    for (let i = 0; i < 1100; i += 1) {
      const socket = net.connect({ port, host: '127.0.0.1', localAddress: '127.0.0.2' });
      socket.on('error', () => {});
      socket.on('connect', () => socket.write('GET / HTTP/1.1\r\nHost: x\r\n'));
      stalled.push(socket);
    }
    await Promise.all(stalled.map((socket) => new Promise((resolve) => {
      socket.once('connect', resolve);
      socket.once('close', resolve);
    })));
    const beside = await request(at('/index.html'));
    assert.equal(beside.status, 200, 'another client is served beside a flood of half-open connections');
    for (const socket of stalled) socket.destroy();
    const last = await request(at('/'));
    assert.equal(last.status, 200, 'the server answers after all of the above');
    assert.equal(server.exitCode, null, `the server is still running (stderr: ${stderr})`);
    assert.equal(stderr, '', 'the server wrote nothing on stderr');
  } finally {
    server.kill();
  }
}

main().then(() => console.log('serve: ok'), (error) => {
  console.error(`serve: ${error.stack || error}`);
  process.exitCode = 1;
}).finally(() => fs.rmSync(work, { recursive: true, force: true }));
