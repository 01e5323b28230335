// The web edition in headless Chromium: the offline copy (web/offline.js,
// web/service-worker.js) and serving: web/serve.mjs, nginx, sub-folders.
//   node --test tests/web/offline_and_hosting_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createServer } from 'node:net';
import { server, baseUrl, browser, root, site, kNginx, work, waitFor, waitForPrompt, typeText, answer, ended } from './driver.mjs';

// A server of the test's own, ended however the test ends.
async function ownServer(folder, t) {
  const own = spawn('node', [join(root, 'web/serve.mjs'), folder, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => own.kill());
  const url = await new Promise((resolveUrl) => own.stdout.once('data', (d) => resolveUrl(String(d).trim())));
  return { own, url };
}

// The site on Debian's nginx, configured with web/nginx-site.conf as the README's hosting
// notes say: the compressed copies with their types and the policy, a retry after a failed
// download, and the offline copy once the server is gone.
async function nginxServer(folder, t) {
  const dir = mkdtempSync(join(work, 'nginx-'));
  const port = await new Promise((resolvePort) => {
    const probe = createServer().listen(0, '127.0.0.1', () => {
      const { port: free } = probe.address();
      probe.close(() => resolvePort(free));
    });
  });
  writeFileSync(join(dir, 'nginx.conf'), `daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
load_module /usr/lib/nginx/modules/ngx_http_brotli_static_module.so;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${folder};
    include ${join(root, 'web/nginx-site.conf')};
  }
}
`);
  // The lines as the README gives them pass nginx's own check without a warning.
  const checked = spawnSync(kNginx, ['-t', '-p', dir, '-e', join(dir, 'error.log'), '-c', join(dir, 'nginx.conf')], { encoding: 'utf8' });
  assert.equal(checked.status, 0, checked.stderr);
  assert.doesNotMatch(checked.stderr, /\[(warn|emerg|alert|crit|error)\]/, checked.stderr);
  const nginx = spawn(kNginx, ['-p', dir, '-e', join(dir, 'error.log'), '-c', join(dir, 'nginx.conf')], { stdio: ['ignore', 'inherit', 'inherit'] });
  let exited = null;
  nginx.once('exit', (code, signal) => { exited = `nginx ended: ${code ?? signal}`; });
  t.after(() => nginx.kill());
  const url = `http://127.0.0.1:${port}/`;
  for (const deadline = Date.now() + 10000; ;) {
    assert.equal(exited, null);
    if (await fetch(url).then((r) => r.ok, () => false)) break;
    assert.ok(Date.now() < deadline, 'nginx did not answer');
    await new Promise((r) => setTimeout(r, 50));
  }
  return { nginx, url };
}

test('the offline copy is registered only once the page has loaded', async () => {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.registeredAfterLoad = null;
    const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
    navigator.serviceWorker.register = (...args) => {
      window.registeredAfterLoad ??= document.readyState === 'complete';  // the first call
      return register(...args);
    };
  });
  await page.goto(`${baseUrl}guess.html`);
  await waitForPrompt(page, 'J/N');
  await page.waitForFunction(() => window.registeredAfterLoad !== null);
  assert.equal(await page.evaluate(() => window.registeredAfterLoad), true);
  await page.close();
});

test('the start page links the licenses of everything the site ships', async () => {
  const page = await browser.newPage();
  await page.goto(`${baseUrl}index.html`);
  await Promise.all([page.waitForNavigation(), page.click('a[href="licenses.html"]')]);
  const text = await page.evaluate(() => document.body.innerText);
  for (const words of ['Permission is hereby granted', 'console programs project',
    'Bitstream Vera', 'DejaVu changes are in public domain']) {
    assert.ok(text.includes(words), `licenses.html does not say: ${words}`);
  }
  // The page draws its own screen: no terminal emulator is shipped, nor licensed.
  assert.ok(!/xterm/i.test(text), 'licenses.html names xterm');
  assert.ok(!readdirSync(site).some((name) => /xterm/i.test(name)), 'the site ships xterm');
  await page.close();
});

test('opened from a file, the page says it must be served', async () => {
  for (const file of ['lotto.html', 'index.html']) {
    const page = await browser.newPage();
    await page.goto(`file://${site}/${file}`);
    await page.waitForFunction(() => !document.getElementById('problem').hidden);
    assert.match(await page.$eval('#problem', (e) => e.innerText), /Webserver.*\.\/run web/s);
    await page.close();
  }
});

test('offline after one visit: a restart and another program play without the server', async (t) => {
  const { own, url } = await ownServer(site, t);
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const wasmRequests = [];
  page.on('request', (r) => r.url().endsWith('.wasm') && wasmRequests.push(r.url()));
  await page.goto(`${url}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  // The worker has kept every file of the site once it is active.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null || navigator.serviceWorker.getRegistration()
    .then((r) => r?.active?.state === 'activated'), { timeout: 20000 });
  await page.waitForFunction(async () => (await caches.keys()).some((k) => k.startsWith('console-programs-')));
  own.kill();
  await new Promise((r) => own.once('exit', r));
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  await page.click('#again');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  assert.equal(wasmRequests.length, 1, wasmRequests.join(' '));  // the module is fetched once
  await page.goto(`${url}guess.html`);
  await answer(page, 'J/N', 'J');
  await waitForPrompt(page, 'WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN');
  // A retry without the server is a network failure (the page says so), not a new version.
  assert.equal(await page.evaluate(() => fetch('guess.wasm', { cache: 'reload' }).then((r) => `status ${r.status}`, () => 'no network')), 'no network');
  await context.close();
});

test('hosted on nginx as the README says: compressed, typed, retried, then offline', async (t) => {
  const { nginx, url } = await nginxServer(site, t);
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  const responses = new Map();
  page.on('response', (r) => responses.set(new URL(r.url()).pathname, r.headers()));
  await page.setRequestInterception(true);
  let failWasm = true;
  page.on('request', (r) => (failWasm && r.url().endsWith('.wasm') ? r.abort() : r.continue()));
  await page.goto(`${url}transfer.html`);
  await page.waitForFunction(() => !document.getElementById('problem').hidden);
  assert.match(await page.$eval('#problem', (e) => e.innerText), /konnte nicht geladen werden/);
  failWasm = false;
  await page.click('#problem button');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  await typeText(page, 'Müller');
  await waitFor(page, (rows) => rows.includes('NACHNAME? Müller'), 'the name on nginx');
  for (const [path, type] of [['/transfer.html', 'text/html'], ['/program-page.js', 'application/javascript'],
    ['/transfer.wasm', 'application/wasm'], ['/site.css', 'text/css']]) {
    const headers = responses.get(path);
    assert.ok(headers, `${path} was not fetched`);
    assert.equal(headers['content-encoding'], 'br', path);
    assert.match(headers['content-type'], new RegExp(`^${type}`), path);
    if (!type.endsWith('wasm')) assert.match(headers['content-type'], /; charset=utf-8$/i, path);
    assert.match(headers['vary'] ?? '', /Accept-Encoding/i, path);
    assert.match(headers['content-security-policy'] ?? '', /default-src 'none'/, path);
  }
  assert.equal(responses.get('/cp437-mono.woff2')?.['content-type'], 'font/woff2');
  // The offline copy: once it is kept, the server goes and another program still plays.
  await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated' &&
    (await caches.keys()).some((k) => k.startsWith('console-programs-')), { timeout: 20000 });
  nginx.kill();
  await new Promise((r) => nginx.once('exit', r));
  const offline = await context.newPage();
  await offline.goto(`${url}guess.html`);
  await answer(offline, 'J/N', 'J');
  await waitForPrompt(offline, 'WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN');
});

// A new version installs while a page of the old one is open: that page goes on with its own
// version's files (a file the server has changed since is refused, not mixed in), a page
// opened later gets the new version, and the old version's copy goes once no page uses it.
test('one version per page: an open page keeps its version while a new one takes over', async (t) => {
  const served = join(work, 'site-versions');
  cpSync(site, served, { recursive: true });
  const { url } = await ownServer(served, t);
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const first = await context.newPage();
  await first.goto(`${url}lotto.html`);
  await first.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated', { timeout: 20000 });
  const old = await context.newPage();
  await old.goto(`${url}lotto.html`);
  await waitForPrompt(old, 'NOCHMALS (J/N)');
  assert.ok(await old.evaluate(() => navigator.serviceWorker.controller !== null), 'the page is the worker\'s');
  const versions = (page) => page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('console-programs-')).sort());
  const [oldVersion] = await versions(old);

  // The next version on the server: another page script, a worker that names it.
  for (const name of readdirSync(served)) if (/\.(br|gz)$/.test(name)) rmSync(join(served, name));
  appendFileSync(join(served, 'program-page.js'), '\nwindow.siteEdition = 2;\n');
  const stamped = spawnSync('python3', [join(root, 'web/build_site.py'), '--service-worker', served]);
  assert.equal(stamped.status, 0, String(stamped.stderr));
  await old.evaluate(() => navigator.serviceWorker.addEventListener('controllerchange', () => { window.newWorker = true; }));
  await old.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
  await old.waitForFunction(() => window.newWorker === true, { timeout: 30000 });
  await old.waitForFunction(() => navigator.serviceWorker.controller?.state === 'activated', { timeout: 30000 });

  // The old page: its files, its program, its copy kept.
  assert.doesNotMatch(await old.evaluate(() => fetch('program-page.js').then((r) => r.text())), /siteEdition/);
  assert.equal(await old.evaluate(() => fetch('program-page.js', { cache: 'reload' }).then((r) => r.status)), 409);
  assert.equal(await old.evaluate(() => fetch('lotto.wasm', { cache: 'reload' }).then((r) => r.status)), 200);
  // A server that fails is a failure the page says in its words, not a new version.
  for (const name of readdirSync(served)) if (name.startsWith('guess.wasm')) rmSync(join(served, name));
  assert.equal(await old.evaluate(() => fetch('guess.wasm', { cache: 'reload' }).then((r) => r.status)), 404);
  await typeText(old, 'N');
  await old.keyboard.press('Enter');
  assert.equal(await ended(old), 0);
  await old.click('#again');
  await waitForPrompt(old, 'NOCHMALS (J/N)');
  assert.equal((await versions(old)).length, 2);
  assert.ok((await versions(old)).includes(oldVersion));

  // A page opened now: the new version. Once the old page is closed, its copy goes.
  await old.close();
  const later = await context.newPage();
  await later.goto(`${url}lotto.html`);
  await waitForPrompt(later, 'NOCHMALS (J/N)');
  assert.equal(await later.evaluate(() => window.siteEdition), 2);
  await later.waitForFunction(async (gone) => !(await caches.keys()).includes(gone), { timeout: 10000 }, oldVersion);
  assert.equal((await versions(later)).length, 1);
});

// ./run web with its port taken (a second ./run web, say): one line that names PORT, status
// 1, no stack trace, and no word that the site is served.
test('./run web says in one line that its port is in use', async (t) => {
  const taken = createServer();
  await new Promise((r) => taken.listen(0, '127.0.0.1', r));
  t.after(() => taken.close());
  const port = taken.address().port;
  const run = spawn(join(root, 'run'), ['web'], { env: { ...process.env, PORT: String(port) }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  run.stdout.on('data', (d) => { out += d; });
  run.stderr.on('data', (d) => { err += d; });
  const status = await new Promise((r) => run.once('exit', (code) => r(code)));
  assert.equal(status, 1, err);
  assert.equal(out, '');
  assert.equal(err, `web/serve.mjs: the site cannot be served: port ${port} on 127.0.0.1 is in use (another port: PORT=8080 ./run web)\n`);
});

// A site rebuilt while it is served (a second ./run web rebuilds the folder the first one
// serves): every request is answered in full, with the file as it was or as it is now; an
// unchanged file keeps its time (the browsers' copies stay valid), and what the new build no
// longer makes is gone.
test('a site rebuilt while it is served answers every request in full', async (t) => {
  const { get } = await import('node:http');
  const served = join(work, 'site-rebuilt');
  cpSync(site, served, { recursive: true, preserveTimestamps: true });
  // The older build: two files with other bytes, one the new build no longer makes.
  appendFileSync(join(served, 'lotto.wasm'), 'older');
  appendFileSync(join(served, 'lotto.html'), '<!-- older -->');
  writeFileSync(join(served, 'old-part.js'), '');
  const files = ['lotto.wasm', 'lotto.html', 'program-page.js', 'service-worker.js', 'index.html'];
  const before = Object.fromEntries(files.map((f) => [f, readFileSync(join(served, f))]));
  const unchangedTime = statSync(join(served, 'index.html')).mtimeMs;
  const { url } = await ownServer(served, t);
  const fetchPlain = (file) => new Promise((resolveBody, reject) => {
    get(`${url}${file}`, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolveBody({ file, status: response.statusCode, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });

  const build = spawn('/usr/bin/python3', [join(root, 'web/build_site.py'), dirname(site), served], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  build.stderr.on('data', (d) => { errors += d; });
  let building = true;
  const status = new Promise((r) => build.once('exit', (code) => { building = false; r(code); }));
  const answers = [];
  while (building) answers.push(...await Promise.all(files.map(fetchPlain)));
  assert.equal(await status, 0, errors);

  const after = Object.fromEntries(files.map((f) => [f, readFileSync(join(served, f))]));
  assert.ok(!after['lotto.wasm'].equals(before['lotto.wasm']), 'the changed file is replaced');
  const broken = answers.filter(({ file, status: code, body }) => code !== 200 || !(body.equals(before[file]) || body.equals(after[file])));
  assert.deepEqual(broken.map(({ file, status: code, body }) => `${file}: ${code}, ${body.length} bytes`), [],
    `of ${answers.length} answers during the build`);
  assert.equal(statSync(join(served, 'index.html')).mtimeMs, unchangedTime);
  assert.ok(!existsSync(join(served, 'old-part.js')));
  assert.deepEqual(readdirSync(work).filter((name) => name.startsWith('.site-')), []);
});

// A build that fails (here: a build folder without the programs) leaves the site it would
// have replaced as it was, and nothing of itself beside it.
test('a failed rebuild leaves the served site as it was', async () => {
  const served = join(work, 'site-kept');
  cpSync(site, served, { recursive: true });
  const built = spawnSync('/usr/bin/python3', [join(root, 'web/build_site.py'), join(work, 'no-build'), served], { encoding: 'utf8' });
  assert.notEqual(built.status, 0, 'the build without programs failed');
  assert.deepEqual(readdirSync(served).sort(), readdirSync(site).sort());
  for (const name of readdirSync(site)) assert.ok(readFileSync(join(served, name)).equals(readFileSync(join(site, name))), name);
  assert.deepEqual(readdirSync(work).filter((name) => name.startsWith('.site-')), []);
});

test('the server answers a broken address with 400 and serves on', async () => {
  for (const address of ['/100%', '/%E0%A4%A', '/lotto.html%']) {
    const response = await fetch(`${baseUrl.replace(/\/$/, '')}${address}`);
    assert.equal(response.status, 400, address);
  }
  assert.equal((await fetch(`${baseUrl}lotto.html`)).status, 200);
});

test('the server sends each file as the browser accepts it, compressed where it can', async () => {
  const { gunzipSync, brotliDecompressSync } = await import('node:zlib');
  const { get } = await import('node:http');
  const fetchRaw = (path, accept) => new Promise((resolveBody, reject) => {
    get(`${baseUrl}${path}`, { headers: accept ? { 'Accept-Encoding': accept } : {} }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => resolveBody({ headers: response.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  for (const file of ['lotto.wasm', 'program-page.js', 'lotto.html']) {
    const original = readFileSync(join(site, file));
    const cases = [
      ['br', 'br', brotliDecompressSync],
      ['gzip, deflate', 'gzip', gunzipSync],
      ['br;q=0, gzip', 'gzip', gunzipSync],
      ['', undefined, (b) => b],
    ];
    for (const [accept, encoding, decode] of cases) {
      const { headers, body } = await fetchRaw(file, accept);
      assert.equal(headers['content-encoding'], encoding, `${file} for "${accept}"`);
      assert.equal(headers.vary, 'Accept-Encoding');
      assert.ok(decode(body).equals(original), `${file} for "${accept}" decodes to the file`);
    }
  }
});

// A site served from a folder of a larger site gets its offline copy there too.
test('served from a sub-folder, the site keeps its offline copy in that folder', async (t) => {
  const { url } = await ownServer(dirname(site), t);
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.goto(`${url}site/lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration())?.active?.state === 'activated', { timeout: 20000 });
  assert.equal(await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).scope), `${url}site/`);
  assert.ok(await page.evaluate(async () => (await caches.keys()).some((k) => k.startsWith('console-programs-'))));
  await context.close();
});

// Where the offline copy cannot be made, the page says so instead of promising offline use,
// and the program still plays: a server without the worker, and one whose files are not all
// of the worker's version (half way through an update): no cache keeps a mix.
test('without an offline copy the page says so, and the program still plays', async (t) => {
  const cases = [
    { what: 'no worker', leave: (path) => path.includes('service-worker.js') },
    { what: 'a file of another version', leave: (path) => /lotto\.js\.(br|gz)$/.test(path), change: 'lotto.js' },
  ];
  for (const { what, leave, change } of cases) {
    const copy = join(work, `site-without-offline-copy-${cases.findIndex((c) => c.what === what)}`);
    cpSync(site, copy, { recursive: true, filter: (path) => !leave(path) });
    if (change) appendFileSync(join(copy, change), '\n// changed on the server\n');
    const { url } = await ownServer(copy, t);
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.goto(`${url}lotto.html`);
    await page.waitForFunction(() => document.getElementById('offline-note') !== null, { timeout: 20000 });
    assert.match(await page.$eval('#offline-note', (e) => e.textContent), /ohne Netz.*nicht angelegt/, what);
    assert.deepEqual(await page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('console-programs-'))), [], what);
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    await context.close();
  }
});
