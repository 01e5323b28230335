// The web edition's figures: the site's bytes (gzip), by kind; the bytes of one program's
// page load; the time from navigation to the first prompt in headless Chromium, median of 11
// runs per program, cold and from the service worker's cache; and the memory a page uses.
//   node bench/web_bench.mjs [RUNS]   (builds the site first, as web/build.sh does)
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const site = join(root, 'build-web/site');
// The site as the tree stands, and the pinned packages: the project's own build steps,
// which install what is missing (as root) or name it.
const build = spawnSync('bash', ['-c', '. ./tools.sh && ensure_web_test_packages && web/build.sh'],
  { cwd: root, encoding: 'utf8' });
if (build.status !== 0) {
  process.stderr.write(`${build.stdout}${build.stderr}bench/web_bench.mjs: the site could not be built (web/build.sh, above)\n`);
  process.exit(1);
}
const require = createRequire(join(root, 'web/package.json'));
const puppeteer = require('puppeteer-core');
const runs = Number(process.argv[2] ?? 11);

const kinds = { '.wasm': 'wasm', '.js': 'JavaScript', '.css': 'CSS', '.woff2': 'font', '.html': 'HTML', '.png': 'image', '.webmanifest': 'manifest' };
const bytes = {};
for (const name of readdirSync(site)) {
  if (name.endsWith('.br') || name.endsWith('.gz')) continue;  // the compressed copies
  const kind = kinds[extname(name)] ?? 'other';
  const raw = readFileSync(join(site, name));
  bytes[kind] ??= { raw: 0, gzip: 0, files: [] };
  bytes[kind].raw += raw.length;
  bytes[kind].gzip += gzipSync(raw, { level: 9 }).length;
  bytes[kind].files.push(name);
}
const kb = (n) => (n / 1024).toFixed(1);
console.log('| kind | files | bytes | gzip |\n|---|---|---|---|');
let total = 0;
for (const [kind, b] of Object.entries(bytes)) {
  total += b.gzip;
  console.log(`| ${kind} | ${b.files.length} | ${kb(b.raw)} KiB | ${kb(b.gzip)} KiB |`);
}
console.log(`| all | | | ${kb(total)} KiB |\n`);

const server = spawn('node', [join(root, 'web/serve.mjs'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((r) => server.stdout.once('data', (d) => r(String(d).trim())));
const profile = mkdtempSync(join(tmpdir(), 'web-bench-'));
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium-headless-shell',
  headless: 'shell',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', `--user-data-dir=${profile}`],
});
const firstPrompt = {
  lotto: 'NOCHMALS (J/N)?',
  guess: 'J/N?',
  transfer: 'Weiter?  Dann bitte   RETURN   drücken?',
};
// The prompt as the page shows it, on a row of the screen.
const waitForPrompt = (page, prompt) => page.waitForFunction((text) =>
  [...document.querySelectorAll('#screen .row')].some((row) => row.textContent.trimEnd() === text), { polling: 5 }, prompt);

// Each program's page load, as a first visit downloads it: the bytes on the wire (as the
// server sends them, compressed where the browser accepts it), by kind, up to the first
// prompt; the service worker fetches the rest of the site afterwards.
for (const program of Object.keys(firstPrompt)) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Network.enable');
  const names = new Map();
  const loaded = {};
  let counting = true;
  cdp.on('Network.responseReceived', (e) => names.set(e.requestId, new URL(e.response.url).pathname.slice(1) || 'index.html'));
  cdp.on('Network.loadingFinished', (e) => {
    const name = names.get(e.requestId);
    if (!counting || !name) return;
    const kind = kinds[extname(name)] ?? 'other';
    loaded[kind] ??= { wire: 0, files: [] };
    loaded[kind].wire += e.encodedDataLength;
    loaded[kind].files.push(name);
  });
  await page.goto(`${base}${program}.html`);
  await waitForPrompt(page, firstPrompt[program]);
  counting = false;
  await context.close();
  console.log(`${program}.html, first visit, to its first prompt, on the wire (headers included):\n`);
  console.log('| kind | files | on the wire |\n|---|---|---|');
  let sum = 0;
  for (const [kind, b] of Object.entries(loaded).sort((a, b) => b[1].wire - a[1].wire)) {
    sum += b.wire;
    console.log(`| ${kind} | ${b.files.length} | ${kb(b.wire)} KiB |`);
  }
  console.log(`| all | | ${kb(sum)} KiB |\n`);
}

// A slow line, as Chromium emulates it: 1.6 Mbit/s down, 750 kbit/s up, 150 ms round trip;
// a fresh browser context each run, nothing cached.
{
  const slowRuns = Math.max(3, Math.min(runs, 5));
  console.log(`| program | first prompt on a slow line (1.6 Mbit/s, 150 ms), cold, median of ${slowRuns} |\n|---|---|`);
  for (const [program, prompt] of Object.entries(firstPrompt)) {
    const times = [];
    for (let i = 0; i < slowRuns; ++i) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setCacheEnabled(false);
      await page.emulateNetworkConditions({ download: 1.6e6 / 8, upload: 750e3 / 8, latency: 150 });
      const start = Date.now();
      await page.goto(`${base}${program}.html`);
      await waitForPrompt(page, prompt);
      times.push(Date.now() - start);
      await context.close();
    }
    times.sort((a, b) => a - b);
    console.log(`| ${program} | ${times[Math.floor(slowRuns / 2)]} ms (${times[0]}–${times[slowRuns - 1]}) |`);
  }
  console.log('');
}

// Cold: a fresh browser context each run, nothing cached. Warm: one context that visited the
// site once, so its service worker answers every request.
console.log('| program | first prompt, cold, median of ' + runs + ' | from the service worker, median of ' + runs + ' | JS heap used |\n|---|---|---|---|');
for (const [program, prompt] of Object.entries(firstPrompt)) {
  const cold = [];
  const warm = [];
  let memory = {};
  for (let i = 0; i < runs; ++i) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    await page.setCacheEnabled(false);
    const start = Date.now();
    await page.goto(`${base}${program}.html`);
    await waitForPrompt(page, prompt);
    cold.push(Date.now() - start);
    await context.close();
  }
  const context = await browser.createBrowserContext();
  const first = await context.newPage();
  await first.goto(`${base}${program}.html`);
  await waitForPrompt(first, prompt);
  await first.evaluate(() => navigator.serviceWorker.ready);
  await first.waitForFunction(async () => (await caches.keys()).length > 0);
  await first.close();
  for (let i = 0; i < runs; ++i) {
    const page = await context.newPage();
    const start = Date.now();
    await page.goto(`${base}${program}.html`);
    await waitForPrompt(page, prompt);
    warm.push(Date.now() - start);
    if (i === runs - 1) {
      // What the page holds, not what it has not collected yet.
      const cdp = await page.createCDPSession();
      await cdp.send('HeapProfiler.collectGarbage');
      const metrics = await page.metrics();
      memory = { heap: metrics.JSHeapUsedSize, total: metrics.JSHeapTotalSize };
    }
    await page.close();
  }
  await context.close();
  const median = (t) => {
    t.sort((a, b) => a - b);
    return `${t[Math.floor(runs / 2)]} ms (${t[0]}–${t[runs - 1]})`;
  };
  console.log(`| ${program} | ${median(cold)} | ${median(warm)} | ` +
    `${(memory.heap / 1048576).toFixed(1)} MiB of ${(memory.total / 1048576).toFixed(1)} MiB |`);
}
// Keydown to drawn: a key pressed on guess's page (a digit, then Backspace, in turn) until
// the screen's rows changed for it, as the page's own clock tells; median and 99th percentile
// of 200 keys.
{
  const page = await browser.newPage();
  await page.goto(`${base}guess.html`);
  await waitForPrompt(page, firstPrompt.guess);
  await page.keyboard.press('j');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#screen').textContent.includes('ZAHL'));
  await page.evaluate(() => {
    window.keyTimes = [];
    let pressed = null;
    document.addEventListener('keydown', () => { pressed = performance.now(); }, true);
    new MutationObserver(() => {
      if (pressed === null) return;
      window.keyTimes.push(performance.now() - pressed);
      pressed = null;
    }).observe(document.querySelector('#screen'), { childList: true, subtree: true, characterData: true });
  });
  const keys = 200;
  for (let i = 0; i < keys; ++i) {
    const before = await page.evaluate(() => window.keyTimes.length);
    await page.keyboard.press(i % 2 === 0 ? '7' : 'Backspace');
    await page.waitForFunction((n) => window.keyTimes.length > n, {}, before);
  }
  const times = (await page.evaluate(() => window.keyTimes)).sort((x, y) => x - y);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(1);
  console.log(`| keydown to drawn, guess, ${keys} keys | median ${at(0.5)} ms | 99th percentile ${at(0.99)} ms |\n|---|---|---|\n`);
  await page.close();
}
await browser.close();
server.kill();
rmSync(profile, { recursive: true, force: true });
