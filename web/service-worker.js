// Keeps every file of the site, under a cache named after this version of it, and answers
// from there: the site works offline after one visit.
//
// One version per page: a page gets every file from the cache that served its HTML, also
// after a newer version's worker took over while it was open (a new worker takes over at
// once). A version's cache is deleted once no open page uses it. A cache only ever holds
// its version's bytes: each file is checked against the digest the build wrote here, so a
// server half way through an update, or a damaged download, fills no cache.
'use strict';

const kCachePrefix = 'console-programs-';
const kVersion = '@VERSION@';
const kCache = kCachePrefix + kVersion;
// Each file of this version, with its SHA-256.
const kFiles = @FILES@;
// Which version each page was served: one entry per page, read by every later worker.
const kPagesCache = 'console-programs.pages';
// Inside a version's cache, the digests of its files, for a page of that version asking
// for a file again after a newer worker took over.
const kDigestsEntry = '.digests.json';
// A page that was just served may not be listed among the open pages yet: its entry
// counts as open until the page is first seen open, or for this long.
const kPageOpeningMs = 5 * 60 * 1000;

async function digestOf(response) {
  const bytes = new Uint8Array(await crypto.subtle.digest('SHA-256', await response.arrayBuffer()));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// The file from the network, past the browser's cache, if it is the one with `digest`.
async function fetchChecked(request, digest) {
  const response = await fetch(request, { cache: 'reload' });
  if (!response.ok) throw new Error(`${request.url}: ${response.status}`);
  if ((await digestOf(response.clone())) !== digest) throw new Error(`${request.url}: not this version's file`);
  return response;
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(kCache);
    try {
      await Promise.all(Object.entries(kFiles).map(async ([name, digest]) => {
        await cache.put(name, await fetchChecked(new Request(name), digest));
      }));
      await cache.put(kDigestsEntry, new Response(JSON.stringify(kFiles)));
    } catch (error) {
      // Half a version is no offline copy: the next visit tries again.
      await caches.delete(kCache);
      throw error;
    }
    await self.skipWaiting();
  })());
});

// --- Which page uses which version -------------------------------------------------------
function pageKey(clientId) {
  return new URL(`.pages/${encodeURIComponent(clientId)}`, self.registration.scope).href;
}

async function notePage(clientId) {
  if (!clientId) return;
  const pages = await caches.open(kPagesCache);
  await pages.put(pageKey(clientId), new Response(JSON.stringify({ version: kVersion, servedAt: Date.now() })));
}

// The version a page was served; a page this worker knows nothing of gets this version.
// A page that asks for a file is open: from then on its entry goes when the page is no
// longer among the open ones.
// Kept in memory too (a page's version never changes): a page's many requests cost one
// lookup in the cache while this worker runs.
const knownPages = new Map();
async function versionOfPage(event) {
  if (!event.clientId) return kVersion;
  if (knownPages.has(event.clientId)) return knownPages.get(event.clientId);
  const key = pageKey(event.clientId);
  const stored = await caches.match(key, { cacheName: kPagesCache });
  // Not remembered: its entry may still be on its way from the worker that served it.
  if (!stored) return kVersion;
  const entry = await stored.json();
  knownPages.set(event.clientId, entry.version);
  if (!entry.seenOpen) {
    event.waitUntil(caches.open(kPagesCache).then((pages) => pages.put(key, new Response(JSON.stringify({ ...entry, seenOpen: true })))));
  }
  return entry.version;
}

// Forgets the pages that were closed and deletes the caches of versions no open page uses.
async function forgetClosedPages() {
  const open = new Set((await self.clients.matchAll({ type: 'window', includeUncontrolled: true })).map((c) => c.id));
  const pages = await caches.open(kPagesCache);
  const used = new Set([kVersion]);
  for (const key of await pages.keys()) {
    const stored = await pages.match(key);
    if (!stored) continue;  // gone with another worker's clean-up
    const entry = await stored.json();
    const id = decodeURIComponent(key.url.slice(key.url.lastIndexOf('/') + 1));
    if (open.has(id)) {
      used.add(entry.version);
    } else if (!entry.seenOpen && Date.now() - entry.servedAt < kPageOpeningMs) {
      used.add(entry.version);
    } else {
      await pages.delete(key);
      knownPages.delete(id);
    }
  }
  const names = await caches.keys();
  await Promise.all(names.filter((name) => name.startsWith(kCachePrefix) && !used.has(name.slice(kCachePrefix.length)))
    .map((name) => caches.delete(name)));
}

self.addEventListener('activate', (event) => {
  event.waitUntil(forgetClosedPages());
});

// --- Answers --------------------------------------------------------------------------------
// A page that asks past every cache (its retry after a failure) gets the network's bytes if
// they are its version's, and the kept copy is mended with them; if the server has another
// version by now, the answer is 409, and the page offers to load itself anew. No network, or
// a server error, reaches the page as it is: it says so in its own words.
async function fetchAgain(request, cacheName) {
  const digests = await caches.match(kDigestsEntry, { cacheName });
  const name = new URL(request.url).pathname.split('/').pop();
  const digest = digests ? (await digests.json())[name] : undefined;
  const fresh = await fetch(request, { cache: 'reload' });
  if (digest === undefined || !fresh.ok) return fresh;
  if ((await digestOf(fresh.clone())) !== digest) {
    console.warn(`${request.url}: not this page's version of the file`);
    return new Response('', { status: 409, statusText: 'Another version on the server' });
  }
  const kept = new URL(request.url);
  kept.search = '';
  await (await caches.open(cacheName)).put(kept.href, fresh.clone());
  return fresh;
}

async function answer(request, version) {
  const cacheName = kCachePrefix + version;
  // A page itself always comes from the cache (a newer version arrives with the next
  // worker), so that it matches the files it asks for.
  if (request.cache === 'reload' && request.mode !== 'navigate') return fetchAgain(request, cacheName);
  const kept = await caches.match(request, { cacheName, ignoreSearch: true });
  return kept ?? fetch(request);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  if (request.mode === 'navigate') {
    // A page is served this worker's version, and uses it for as long as it is open.
    event.waitUntil(notePage(event.resultingClientId).then(forgetClosedPages));
    event.respondWith(answer(request, kVersion));
  } else {
    event.respondWith(versionOfPage(event).then((version) => answer(request, version)));
  }
});
