// SPDX-License-Identifier: GPL-2.0-or-later
// A page of HTML on a free port of 127.0.0.1, for the checks and benchmarks that compare the
// show's page with another: the page at every address but one, and there, if given, a video
// file served with byte ranges, as a web server serves one to a <video>.
'use strict';
const fs = require('fs');
const http = require('http');

// page: the HTML; video: { file, at } (at: its address, such as '/show.mp4'), or none.
// Resolves to { url, close }.
function servePage(page, video) {
  const size = video ? fs.statSync(video.file).size : 0;
  const server = http.createServer((request, response) => {
    if (!video || request.url !== video.at) {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(page);
      return;
    }
    const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range || '');
    const start = range ? Number(range[1]) : 0;
    const end = range && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
    response.writeHead(range ? 206 : 200, {
      'Content-Type': 'video/mp4', 'Accept-Ranges': 'bytes', 'Content-Length': end - start + 1,
      ...(range ? { 'Content-Range': `bytes ${start}-${end}/${size}` } : {}),
    });
    fs.createReadStream(video.file, { start, end }).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () =>
    resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() })));
}

module.exports = { servePage };
