// Keeps every file of the site, under a cache named after this version of it, and answers
// from there: the site works offline after one visit. A new version's worker fills its own
// cache, then deletes only the caches of older versions of this site; pages opened from then
// on (the next visit) get the new version.
'use strict';

const kCachePrefix = 'console-programs-';
const kVersion = '@VERSION@';
const kCache = kCachePrefix + kVersion;
const kFiles = @FILES@;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches.open(kCache)
      .then((cache) => cache.addAll(kFiles.map((file) => new Request(file, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys().then((names) =>
      Promise.all(names.filter((name) => name.startsWith(kCachePrefix) && name !== kCache).map((name) => caches.delete(name)))),
  );
});

self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(
    caches.open(kCache).then(async (cache) => {
      // A page that retries after damaged bytes asks past every cache: the network's answer
      // also mends the kept copy.
      if (event.request.cache === 'reload') {
        const fresh = await fetch(event.request);
        const kept = new URL(event.request.url);
        kept.search = '';
        if (fresh.ok) await cache.put(kept.href, fresh.clone());
        return fresh;
      }
      const kept = await cache.match(event.request, { ignoreSearch: true });
      return kept ?? fetch(event.request);
    }),
  );
});
