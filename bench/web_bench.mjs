// The web edition's figures: the site's bytes as a browser downloads them (gzip), by kind;
// the time from navigation to the first prompt in headless Chromium, median of 11 runs per
// program; and the memory a page uses once the prompt is there.
//   node bench/web_bench.mjs   (after web/build.sh)
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const site = join(root, 'build-web/site');
const require = createRequire(join(root, 'web/package.json'));
const puppeteer = require('puppeteer-core');
const runs = Number(process.argv[2] ?? 11);

const kinds = { '.wasm': 'wasm', '.js': 'JavaScript', '.css': 'CSS', '.woff2': 'font', '.html': 'HTML' };
const bytes = {};
for (const name of readdirSync(site)) {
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
console.log('| program | first prompt, median of ' + runs + ' | JS heap used | wasm memory |\n|---|---|---|---|');
for (const [program, prompt] of Object.entries(firstPrompt)) {
  const times = [];
  let memory = {};
  for (let i = 0; i < runs; ++i) {
    const page = await browser.newPage();
    await page.setCacheEnabled(false);
    const start = Date.now();
    await page.goto(`${base}${program}.html`);
    await page.waitForFunction((text) => {
      const b = window.term?.buffer.active;
      if (!b) return false;
      for (let r = 0; r < window.term.rows; ++r) {
        if (b.getLine(b.baseY + r).translateToString(true).trimEnd() === text) return true;
      }
      return false;
    }, { polling: 5 }, prompt);
    times.push(Date.now() - start);
    if (i === runs - 1) {
      const metrics = await page.metrics();
      const wasm = await page.evaluate(() => performance.memory ? performance.memory.usedJSHeapSize : 0);
      memory = { heap: metrics.JSHeapUsedSize, total: metrics.JSHeapTotalSize, wasm };
    }
    await page.close();
  }
  times.sort((a, b) => a - b);
  console.log(`| ${program} | ${times[Math.floor(runs / 2)]} ms (${times[0]}–${times[runs - 1]}) | ` +
    `${(memory.heap / 1048576).toFixed(1)} MiB of ${(memory.total / 1048576).toFixed(1)} MiB | 16 MiB initial |`);
}
await browser.close();
server.kill();
rmSync(profile, { recursive: true, force: true });
