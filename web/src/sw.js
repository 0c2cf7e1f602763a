// The page's service worker: the site cached under a name of this build's
// version, so that the page works offline after one visit and an update
// replaces the whole set at once; other caches deleted on activation; other
// origins' requests never touched; and downloads streamed from the page's
// worker, the way to save a file of any size where the browser has no save
// dialog for pages.
'use strict';

const CACHE = 'recconvert-@BUILD@';
const ASSETS = @ASSETS@;
const DOWNLOADS = 'download/';
const downloads = new Map();  // path -> { stream, name }

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(ASSETS)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('recconvert-') && name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// A name as Content-Disposition carries it: ASCII with the rest as UTF-8 (RFC 6266).
function disposition(name) {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(name)}`;
}

self.addEventListener('message', (event) => {
  const m = event.data;
  if (!m || m.type !== 'download') return;
  const path = DOWNLOADS + crypto.randomUUID() + '/' + encodeURIComponent(m.name);
  downloads.set(new URL(path, self.registration.scope).pathname, { stream: m.stream, name: m.name });
  m.port.postMessage({ url: path });
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (url.origin !== self.location.origin || event.request.method !== 'GET') return;
  const download = downloads.get(url.pathname);
  if (download) {
    downloads.delete(url.pathname);
    event.respondWith(new Response(download.stream, {
      headers: {
        'Content-Type': 'application/octet-stream',
        'Content-Disposition': disposition(download.name),
        'X-Content-Type-Options': 'nosniff',
      },
    }));
    return;
  }
  // caches.match, not caches.open: a worker being replaced never makes its
  // deleted cache again.
  event.respondWith(caches.match(event.request, { cacheName: CACHE, ignoreSearch: true })
    .then((cached) => cached || fetch(event.request)));
});
