// SPDX-License-Identifier: GPL-2.0-or-later
// A small static web server for the built page: node serve.js DIR [PORT] [HOST]. Serves the
// files of DIR (no listings, nothing outside it) on http://HOST:PORT/, by default
// 127.0.0.1:8000. The page needs no special headers; only the types are set right.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
};

const [dirArgument, portArgument = '8000', host = '127.0.0.1'] = process.argv.slice(2);
if (!dirArgument || !/^[0-9]+$/.test(portArgument)) {
  console.error('usage: node serve.js DIR [PORT] [HOST]');
  process.exit(2);
}
const root = fs.realpathSync(dirArgument);

const server = http.createServer((request, response) => {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
  } catch {
    response.writeHead(400).end();
    return;
  }
  if (name.endsWith('/')) name += 'index.html';
  const file = path.join(root, path.normalize(name));
  fs.realpath(file, (error, real) => {
    const inside = !error && (real === root || real.startsWith(root + path.sep));
    if (!inside) {
      response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    fs.stat(real, (statError, stat) => {
      if (statError || !stat.isFile()) {
        response.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'Content-Type': types[path.extname(real)] || 'application/octet-stream',
        'Content-Length': stat.size,
        'Cache-Control': 'no-cache',
      });
      if (request.method === 'HEAD') response.end();
      else fs.createReadStream(real).pipe(response);
    });
  });
});
server.on('error', (error) => {
  console.error(`serve.js: ${error.message}`);
  process.exit(1);
});
server.listen(Number(portArgument), host, () => {
  const { port } = server.address();
  console.log(`serving ${root} on http://${host === '0.0.0.0' ? 'localhost' : host}:${port}/`);
});
