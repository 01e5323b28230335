// The web edition's browser tests share this: the site served by web/serve.mjs, one headless
// Chromium per test file, and the helpers that open a program's page, read its screen as a
// user sees it, type into it, and run the terminal version in tmux to compare.
// The tests, one file per concern of web/: node --test tests/web/*_test.mjs
// (after web/build.sh and the plain build).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { typeWithKeyCodes } from '../lib/german-keyboard.mjs';
import { stopTmux, tmux } from '../lib/tmux.mjs';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'web/package.json'));
export const site = process.env.WEB_SITE ?? join(root, 'build-web/site');
export const nativeBin = process.env.NATIVE_BIN ?? join(root, 'build/bin');
export const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium-headless-shell';
export const kNginx = '/usr/sbin/nginx';
// What the tests need, each said in one line when it is missing (./test makes them all).
for (const [path, what] of [[join(root, 'web/node_modules/puppeteer-core'), 'the pinned npm packages: ./test (npm ci in web/)'],
  [join(site, 'index.html'), 'the site: web/build.sh'], [join(nativeBin, 'transfer'), 'the plain build: ./run transfer'],
  [browserPath, 'Chromium: apt install chromium-headless-shell'],
  [kNginx, 'nginx: apt install nginx libnginx-mod-http-brotli-static'],
  ['/usr/lib/nginx/modules/ngx_http_brotli_static_module.so', 'apt install libnginx-mod-http-brotli-static']]) {
  if (!existsSync(path)) {
    console.error(`tests/web: missing ${path}; it comes with ${what}`);
    process.exit(1);
  }
}
export const puppeteer = require('puppeteer-core');

export let server;
export let baseUrl;
export let browser;
export const work = mkdtempSync(join(tmpdir(), 'console-web-'));

before(async () => {
  server = spawn('node', [join(root, 'web/serve.mjs'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  baseUrl = await new Promise((resolveUrl, reject) => {
    server.stdout.once('data', (data) => resolveUrl(String(data).trim()));
    server.once('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
  browser = await puppeteer.launch({
    executablePath: browserPath,
    headless: 'shell',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic', `--user-data-dir=${join(work, 'profile')}`],
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
  rmSync(work, { recursive: true, force: true });
});

// A page's errors are problems a test fails on; its warnings (the page's details for a
// developer, beside what it says in German) are shown when a wait fails.
export function watchPage(page) {
  const problems = [];
  const warnings = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(m.text());
    else if (m.type() === 'warn') warnings.push(m.text());
  });
  page.on('requestfailed', (r) => warnings.push(`request failed: ${r.url()} ${r.failure()?.errorText ?? ''}`));
  page.on('request', (r) => {
    if (!r.url().startsWith(baseUrl)) problems.push(`fetched from elsewhere: ${r.url()}`);
  });
  page.problems = problems;
  page.warnings = warnings;
  return page;
}

export async function openProgram(program, { width = 1024, height = 800 } = {}) {
  const page = watchPage(await browser.newPage());
  await page.setViewport({ width, height });
  await page.goto(`${baseUrl}${program}.html`);
  return page;
}

// The screen's rows as the page shows them.
export const screenRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#screen .row')].map((row) => row.textContent.trimEnd()));

// The cursor's cell on the page, 0-based [row, column]; [-1, -1] while it is hidden.
export const cursorCell = (page) =>
  page.evaluate(() => {
    const cursor = document.querySelector('#screen .row .cursor');
    if (!cursor) return [-1, -1];
    const row = cursor.parentElement;
    let column = 0;
    for (const node of row.childNodes) {
      if (node === cursor) break;
      column += [...node.textContent].length;
    }
    return [[...row.parentElement.querySelectorAll('.row')].indexOf(row), column];
  });

export async function waitFor(page, condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let rows = [];
  while (Date.now() < deadline) {
    rows = await screenRows(page);
    if (condition(rows)) return rows;
    await new Promise((r) => setTimeout(r, 20));
  }
  // What the page itself said, beside the screen: its status line and a problem it showed.
  const said = await page.evaluate(() => ['status', 'problem'].map((id) => `#${id}: ${document.getElementById(id)?.textContent ?? ''}`).join('\n'))
    .catch((error) => `(the page could not be asked: ${error.message})`);
  const warnings = (page.warnings ?? []).map((w) => `console: ${w}`);
  assert.fail(`waiting for ${what}; the screen:\n${rows.join('\n')}\n${said}\n${[...page.problems, ...warnings].join('\n')}`);
}

// The prompt stands on a row of its own and the cursor waits right behind "PROMPT? ". A page
// in a browser context of its own starts cold (nothing cached, its offline copy being made
// beside it, other test files' browsers busy): it is given longer.
export async function waitForPrompt(page, prompt, timeoutMs = 10000) {
  await waitFor(page, (rows) => rows.some((r) => r === `${prompt}?`), `the prompt ${prompt}?`, timeoutMs);
  const deadline = Date.now() + 5000;
  while (Date.now() < deadline) {
    const [row, column] = await cursorCell(page);
    const rows = await screenRows(page);
    if (rows[row] === `${prompt}?` && column === prompt.length + 2) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`the cursor did not come to ${prompt}?`);
}

// Types as a keyboard does (tests/lib/german-keyboard.mjs); not as pasted or composed text.
export async function typeText(page, text) {
  page.cdp ??= await page.createCDPSession();
  await typeWithKeyCodes(page.cdp, text);
}

// Text as an input event without a key event.
export async function insertText(page, text) {
  page.cdp ??= await page.createCDPSession();
  await page.focus('#keyboard');  // where an on-screen keyboard types
  await page.cdp.send('Input.insertText', { text });
}

export async function answer(page, prompt, text) {
  await waitForPrompt(page, prompt);
  await typeText(page, text);
  await page.keyboard.press('Enter');
}

export const ended = (page) =>
  page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 10000 })
    .then(() => page.evaluate(() => Number(document.body.dataset.status)));

// Runs a program of the terminal version in tmux until `ready` holds for its screen, answers
// it with `keys` on the way, and gives the screen's rows.
export async function terminalVersion(program, { width = 80, environment = '', answers = [], until }) {
  const socket = `console-web-${process.pid}-${Math.random().toString(36).slice(2)}`;
  tmux(socket, '-f', '/dev/null', 'new-session', '-d', '-x', String(width), '-y', '25',
    `cd ${work} && ${environment} ${join(nativeBin, program)}; sleep 600`);
  tmux(socket, 'set-option', '-g', 'status', 'off');
  tmux(socket, 'resize-window', '-x', String(width), '-y', '25');
  const rows = () => tmux(socket, 'capture-pane', '-p', '-N').stdout.split('\n').slice(0, 25).map((r) => r.trimEnd());
  try {
    for (const [prompt, text] of answers) {
      await poll(() => rows().some((r) => r === `${prompt}?`), `${prompt}? in tmux`);
      tmux(socket, 'send-keys', '-l', '--', text);
      tmux(socket, 'send-keys', 'Enter');
    }
    await poll(() => until(rows()), 'the terminal version');
    return rows();
  } finally {
    stopTmux(socket);
  }
}

export async function poll(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`waiting for ${what}`);
}

// The transfer dialogue, with umlauts; the account number first typed wrong.
export const entries = [
  ['NACHNAME', 'Müller'], ['VORNAME', 'Hans'], ['EMPFÄNGERADRESSE', 'Hauptstraße 1 in Köln'],
  ['KONTONUMMER', '1234567890'], ['BEI WELCHER BANK', 'Sparkasse Köln'], ['BANKLEITZAHL', '60050101'],
  ['VERWENDUNGSZWECK ZEILE 1', 'Rechnung 4711'], ['VERWENDUNGSZWECK ZEILE 2', 'vom 1.12.2026'],
  ['VERWENDUNGSZWECK ZEILE 3', ''], ['BETRAG', '150'], ['ABSENDER', 'Erika Mustermann'], ['DATUM', '16.12.2026'],
];
