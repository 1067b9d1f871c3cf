// SPDX-License-Identifier: GPL-2.0-or-later
// A small static web server for the built page: node serve.js DIR [PORT] [HOST]. Serves the
// files of DIR (no listings, nothing outside it) on http://HOST:PORT/, by default
// 127.0.0.1:8000, compressed with brotli or gzip when the browser accepts it (never on the
// thread that answers: no request waits for another's compression). Every request gets an
// answer (400, 403, 404, 405, 500 when it cannot be served) and the server goes on; slow and
// surplus connections are closed.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');
const zlib = require('zlib');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.webmanifest': 'application/manifest+json',
  '.svg': 'image/svg+xml', '.ico': 'image/x-icon', '.txt': 'text/plain; charset=utf-8',
};
// Types worth compressing: text and WebAssembly, not pictures that are compressed already.
const compressible = new Set(['.html', '.js', '.wasm', '.css', '.json', '.webmanifest', '.svg', '.txt']);
// Files larger than this are sent as they are, streamed, and not kept in memory.
const maxCachedBytes = 16 * 1024 * 1024;
// Compression runs on Node's worker threads, never on the thread that answers requests; files
// up to this size get the smallest forms (brotli 11, gzip 9), larger ones a fast level, so that
// the first request after a change waits fractions of a second rather than tens.
const bestCompressionBytes = 1024 * 1024;
const fastBrotliQuality = 5;
const fastGzipLevel = 6;
// Connections: a request's headers must arrive within headersTimeoutMs and the whole request
// within requestTimeoutMs, an idle kept-alive connection closes after keepAliveTimeoutMs, and
// one client (one address) holds at most maxConnectionsPerClient at once, so that slow or
// half-open connections cannot use up the server's descriptors.
const headersTimeoutMs = 10000;
const requestTimeoutMs = 30000;
const keepAliveTimeoutMs = 5000;
const maxConnectionsPerClient = 64;

// A one-line message and the exit code: 2 for a bad command line, 1 for a server that
// cannot start.
function fail(message, code = 2) {
  console.error(`serve.js: ${message}`);
  process.exit(code);
}

const [dirArgument, portArgument = '8000', host = '127.0.0.1'] = process.argv.slice(2);
if (!dirArgument) fail('usage: node serve.js DIR [PORT] [HOST]');
if (!/^[0-9]{1,5}$/.test(portArgument) || Number(portArgument) > 65535) {
  fail(`${portArgument}: not a port number from 0 to 65535`);
}
let root;
try {
  root = fs.realpathSync(dirArgument);
  if (!fs.statSync(root).isDirectory()) fail(`${dirArgument}: not a folder`);
} catch (error) {
  fail(`${dirArgument}: ${error.code === 'ENOENT' ? 'no such folder' : error.message}`);
}

// The encoding to send, from the request's Accept-Encoding: brotli, then gzip, then none;
// an encoding given q=0 is refused.
function encodingFor(acceptEncoding) {
  const accepted = new Map();
  for (const part of String(acceptEncoding || '').split(',')) {
    const [name, ...parameters] = part.trim().toLowerCase().split(';');
    if (!name) continue;
    const q = parameters.map((p) => /^\s*q=([0-9.]+)\s*$/.exec(p)).find(Boolean);
    accepted.set(name, q ? Number(q[1]) : 1);
  }
  const wants = (name) => (accepted.has(name) ? accepted.get(name) > 0 : (accepted.get('*') || 0) > 0);
  if (wants('br')) return 'br';
  if (wants('gzip')) return 'gzip';
  return 'identity';
}

// Each file's bytes, read once while its size and time stay the same, and its compressed forms,
// each made on the first request that asks for it: promises, so that requests for one file
// share one read and one compression, and a request that asks for no compression never waits
// for one.
const cache = new Map();
function bodiesOf(file, stat) {
  const key = `${stat.size}:${stat.mtimeMs}`;
  const known = cache.get(file);
  if (known && known.key === key) return known.ready;
  const entry = { key, encoded: new Map() };
  entry.ready = fs.promises.readFile(file).then((identity) => {
    entry.identity = identity;
    entry.etag = `"${crypto.createHash('sha1').update(identity).digest('base64url')}"`;
    entry.compressible = compressible.has(path.extname(file));
    return entry;
  });
  entry.ready.catch(() => { if (cache.get(file) === entry) cache.delete(file); });
  cache.set(file, entry);
  return entry.ready;
}

// The file's body in encoding, compressed on a worker thread the first time it is asked for.
function encodedBody(entry, encoding) {
  if (encoding === 'identity') return Promise.resolve(entry.identity);
  if (!entry.encoded.has(encoding)) {
    const best = entry.identity.length <= bestCompressionBytes;
    const promise = new Promise((fulfil, reject) => {
      const done = (error, body) => (error ? reject(error) : fulfil(body));
      if (encoding === 'br') {
        zlib.brotliCompress(entry.identity, {
          params: {
            [zlib.constants.BROTLI_PARAM_QUALITY]: best ? 11 : fastBrotliQuality,
            [zlib.constants.BROTLI_PARAM_SIZE_HINT]: entry.identity.length,
          },
        }, done);
      } else {
        zlib.gzip(entry.identity, { level: best ? 9 : fastGzipLevel }, done);
      }
    });
    promise.catch(() => entry.encoded.delete(encoding));
    entry.encoded.set(encoding, promise);
  }
  return entry.encoded.get(encoding);
}

// The headers every response carries, whatever its status: the one place to add such a header.
const baseHeaders = { 'X-Content-Type-Options': 'nosniff' };
// Embeds on other sites. In <iframe sandbox="allow-scripts"> the page's origin is opaque, so its
// modules and its .wasm are cross-origin requests, which load only when the answer
// allows any origin; a page whose embedder sends Cross-Origin-Embedder-Policy loads only files
// that allow being embedded. The files are public and sent without credentials.
const embedHeaders = { 'Access-Control-Allow-Origin': '*', 'Cross-Origin-Resource-Policy': 'cross-origin' };
function answer(response, status, text, extra = {}) {
  if (response.headersSent) {
    response.destroy();
    return;
  }
  response.writeHead(status, { ...baseHeaders, 'Content-Type': 'text/plain; charset=utf-8', ...extra });
  response.end(`${text}\n`);
}

// The file a request names inside the root, or an HTTP status and why not.
function resolve(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return { status: 400, text: 'bad request' };
  }
  if (name.includes('\0')) return { status: 400, text: 'bad request' };
  if (name.endsWith('/')) name += 'index.html';
  return { file: path.join(root, path.normalize(name)) };
}

function serveFile(request, response, real, stat) {
  const type = types[path.extname(real)] || 'application/octet-stream';
  const headers = { ...baseHeaders, ...embedHeaders, 'Content-Type': type, 'Cache-Control': 'no-cache' };
  if (stat.size > maxCachedBytes) {
    headers['Content-Length'] = stat.size;
    const stream = fs.createReadStream(real);
    stream.on('error', (error) => answer(response, error.code === 'EACCES' ? 403 : 500,
      error.code === 'EACCES' ? 'forbidden' : 'cannot read the file'));
    stream.once('open', () => {
      response.writeHead(200, headers);
      if (request.method === 'HEAD') {
        stream.destroy();
        response.end();
      } else {
        stream.pipe(response);
      }
    });
    return;
  }
  bodiesOf(real, stat).then(async (bodies) => {
    headers.ETag = bodies.etag;
    if (bodies.compressible) headers.Vary = 'Accept-Encoding';
    if (request.headers['if-none-match'] === bodies.etag) {
      response.writeHead(304, headers).end();
      return;
    }
    const encoding = bodies.compressible ? encodingFor(request.headers['accept-encoding']) : 'identity';
    const body = await encodedBody(bodies, encoding);
    if (response.destroyed) return;
    if (encoding !== 'identity') headers['Content-Encoding'] = encoding;
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers);
    response.end(request.method === 'HEAD' ? undefined : body);
  }).catch((readError) => {
    if (readError.code === 'EACCES') answer(response, 403, 'forbidden');
    else if (readError.code === 'ENOENT') answer(response, 404, 'not found');
    else answer(response, 500, 'cannot read the file');
  });
}

function handle(request, response) {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    answer(response, 405, 'method not allowed', { Allow: 'GET, HEAD' });
    return;
  }
  const { file, status, text } = resolve(request.url);
  if (!file) {
    answer(response, status, text);
    return;
  }
  fs.realpath(file, (error, real) => {
    try {
      if (error && error.code === 'EACCES') return answer(response, 403, 'forbidden');
      const inside = !error && (real === root || real.startsWith(root + path.sep));
      if (!inside) return answer(response, 404, 'not found');
      fs.stat(real, (statError, stat) => {
        try {
          if (statError || !stat.isFile()) return answer(response, 404, 'not found');
          serveFile(request, response, real, stat);
        } catch (readError) {
          if (readError.code === 'EACCES') answer(response, 403, 'forbidden');
          else if (readError.code === 'ENOENT') answer(response, 404, 'not found');
          else answer(response, 500, 'cannot read the file');
        }
        return undefined;
      });
    } catch {
      answer(response, 500, 'internal error');
    }
    return undefined;
  });
}

const server = http.createServer((request, response) => {
  try {
    handle(request, response);
  } catch {
    answer(response, 500, 'internal error');
  }
});
server.headersTimeout = headersTimeoutMs;
server.requestTimeout = requestTimeoutMs;
server.keepAliveTimeout = keepAliveTimeoutMs;
// Connections open per client address; one past the bound is closed at once.
const connectionsOf = new Map();
server.on('connection', (socket) => {
  const client = socket.remoteAddress;
  const open = (connectionsOf.get(client) || 0) + 1;
  if (open > maxConnectionsPerClient) {
    socket.destroy();
    return;
  }
  connectionsOf.set(client, open);
  socket.once('close', () => {
    const left = connectionsOf.get(client) - 1;
    if (left > 0) connectionsOf.set(client, left);
    else connectionsOf.delete(client);
  });
});
// A malformed request is answered 400 by Node itself; a socket that fails is dropped.
server.on('clientError', (error, socket) => {
  if (socket.writable && !socket.writableEnded) socket.end('HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n');
  else socket.destroy();
});
server.on('error', (error) => fail(`${host}:${portArgument}: ${error.code === 'EADDRINUSE'
  ? 'the port is in use' : error.code === 'EACCES' ? 'not allowed to listen on this port' : error.message}`, 1));
server.listen(Number(portArgument), host, () => {
  const { port } = server.address();
  console.log(`serving ${root} on http://${host === '0.0.0.0' ? 'localhost' : host}:${port}/`);
});
