// SPDX-License-Identifier: GPL-2.0-or-later
// The page's service worker: it keeps the page's few files, so that after one visit the show
// plays with no network and the page can be installed. While the server answers, every file
// comes from it (a new build is never mixed with an old one) and the copy kept is renewed;
// when it does not, the kept copy is used.
'use strict';

// The build writes both lines: the build's own name (a new build is a new worker, which keeps
// its files afresh) and every file of the page.
const version = 'source';
const pageFiles = ['./', 'index.html'];
const cacheName = `zuklombvrant-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(cacheName).then((cache) => cache.addAll(pageFiles)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== cacheName).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      event.waitUntil(caches.open(cacheName).then((cache) => cache.put(request, copy)));
    }
    return response;
  }, () => caches.match(request, { ignoreSearch: true, ignoreVary: true }).then((kept) => kept || Response.error())));
});
