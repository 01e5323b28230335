// The web edition in headless Chromium: the seams where the browser differs from a
// terminal. The screens are read from the page's #screen, as a user sees them, and
// compared with what the terminal version shows in tmux; the print sheet is printed to PDF
// and its words are found at their places on the grid.
//
//   node --test tests/web/browser_test.mjs     (after web/build.sh and the plain build)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { createServer } from 'node:net';
import { typeWithKeyCodes, typeWithoutKeyCodes } from '../lib/german-keyboard.mjs';
import { stopTmux, tmux } from '../lib/tmux.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(join(root, 'web/package.json'));
const site = process.env.WEB_SITE ?? join(root, 'build-web/site');
const nativeBin = process.env.NATIVE_BIN ?? join(root, 'build/bin');
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium-headless-shell';
const kNginx = '/usr/sbin/nginx';
// What the tests need, each said in one line when it is missing (./test makes them all).
for (const [path, what] of [[join(root, 'web/node_modules/puppeteer-core'), 'the pinned npm packages: ./test (npm ci in web/)'],
  [join(site, 'index.html'), 'the site: web/build.sh'], [join(nativeBin, 'transfer'), 'the plain build: ./run transfer'],
  [browserPath, 'Chromium: apt install chromium-headless-shell'],
  [kNginx, 'nginx: apt install nginx libnginx-mod-http-brotli-static'],
  ['/usr/lib/nginx/modules/ngx_http_brotli_static_module.so', 'apt install libnginx-mod-http-brotli-static']]) {
  if (!existsSync(path)) {
    console.error(`tests/web/browser_test.mjs: missing ${path}; it comes with ${what}`);
    process.exit(1);
  }
}
const puppeteer = require('puppeteer-core');

let server;
let baseUrl;
let browser;
const work = mkdtempSync(join(tmpdir(), 'console-web-'));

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

// --- The page's terminal -----------------------------------------------------------------

async function openProgram(program, { width = 1024, height = 800 } = {}) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  page.on('console', (m) => m.type() === 'error' && problems.push(m.text()));
  page.on('request', (r) => {
    if (!r.url().startsWith(baseUrl)) problems.push(`fetched from elsewhere: ${r.url()}`);
  });
  page.problems = problems;
  await page.setViewport({ width, height });
  await page.goto(`${baseUrl}${program}.html`);
  return page;
}

// The screen's rows as the page shows them.
const screenRows = (page) =>
  page.evaluate(() => [...document.querySelectorAll('#screen .row')].map((row) => row.textContent.trimEnd()));

// The cursor's cell on the page, 0-based [row, column]; [-1, -1] while it is hidden.
const cursorCell = (page) =>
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

async function waitFor(page, condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let rows = [];
  while (Date.now() < deadline) {
    rows = await screenRows(page);
    if (condition(rows)) return rows;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`waiting for ${what}; the screen:\n${rows.join('\n')}\n${page.problems.join('\n')}`);
}

// The prompt stands on a row of its own and the cursor waits right behind "PROMPT? ".
async function waitForPrompt(page, prompt) {
  await waitFor(page, (rows) => rows.some((r) => r === `${prompt}?`), `the prompt ${prompt}?`);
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
async function typeText(page, text) {
  page.cdp ??= await page.createCDPSession();
  await typeWithKeyCodes(page.cdp, text);
}

// Types as a device that gives its keys no key code does (some remote desktops and
// accessibility tools): the character's key events and nothing more.
async function typeTextWithoutKeyCodes(page, text) {
  page.cdp ??= await page.createCDPSession();
  await typeWithoutKeyCodes(page.cdp, text);
}

// Text as an input event without a key event.
async function insertText(page, text) {
  page.cdp ??= await page.createCDPSession();
  await page.focus('#keyboard');  // where an on-screen keyboard types
  await page.cdp.send('Input.insertText', { text });
}

async function answer(page, prompt, text) {
  await waitForPrompt(page, prompt);
  await typeText(page, text);
  await page.keyboard.press('Enter');
}

const ended = (page) =>
  page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: 10000 })
    .then(() => page.evaluate(() => Number(document.body.dataset.status)));

// --- The terminal version, in tmux ---------------------------------------------------------

// Runs a program of the terminal version in tmux until `ready` holds for its screen, answers
// it with `keys` on the way, and gives the screen's rows.
async function terminalVersion(program, { width = 80, environment = '', answers = [], until }) {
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

async function poll(condition, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 20));
  }
  assert.fail(`waiting for ${what}`);
}

const padTo25 = (rows) => [...rows, ...Array(25).fill('')].slice(0, 25);

// --- The tests ---------------------------------------------------------------------------

test('lotto: the first draw shows the terminal version\'s screen, row for row', async () => {
  const page = await openProgram('lotto');
  const web = await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the first draw');
  const terminal = await terminalVersion('lotto', { until: (rows) => rows.includes('NOCHMALS (J/N)?') });
  assert.deepEqual(padTo25(web), padTo25(terminal));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('40 columns in a window 400 pixels wide, as on a narrow terminal', async () => {
  const page = await openProgram('lotto', { width: 400, height: 700 });
  assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), 40);
  const web = await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the first draw at 40 columns');
  const terminal = await terminalVersion('lotto', { width: 40, until: (rows) => rows.includes('NOCHMALS (J/N)?') });
  assert.deepEqual(padTo25(web), padTo25(terminal));
  // The widget fits the window: nothing to scroll sideways.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await page.close();
});

// Keys with Shift, Alt and Ctrl, pressed on the page's keyboard as a keyboard sends them, do
// to an entry what the bytes xterm sends for them do to the terminal version's.
test('cursor and function keys with Shift, Alt and Ctrl act as xterm\'s bytes do in the terminal version', async () => {
  // xterm's forms: the key's final letter after 1;M, or its number before ;M~.
  const keys = [['End', '1;%F'], ['Home', '1;%H'], ['ArrowLeft', '1;%D'], ['ArrowRight', '1;%C'],
    ['ArrowUp', '1;%A'], ['ArrowDown', '1;%B'], ['Insert', '2;%~'], ['Delete', '3;%~'],
    ['PageDown', '6;%~'], ['F1', '1;%P'], ['F5', '15;%~']];
  const modifiers = [[['Shift'], 2], [['Alt'], 3], [['Control'], 5], [['Control', 'Shift'], 6], [['Control', 'Alt'], 7]];
  const prompt = 'NOCHMALS (J/N)?';
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const socket = `console-web-keys-${process.pid}`;
  tmux(socket, '-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25', `${join(nativeBin, 'lotto')}; sleep 600`);
  try {
    const row = () => tmux(socket, 'capture-pane', '-p', '-N').stdout.split('\n').map((r) => r.trimEnd())
      .find((r) => r.startsWith(prompt)) ?? '';
    await poll(() => row() === prompt, 'lotto in tmux');
    const webRow = async () => (await screenRows(page)).find((r) => r.startsWith(prompt)) ?? '';
    for (const [key, form] of keys) {
      for (const [held, number] of modifiers) {
        const what = `${held.join('+')}+${key}`;
        tmux(socket, 'send-keys', '-l', '--', `abc\x1b[D\x1b[D\x1b[${form.replace('%', number)}x`);
        await poll(() => row().includes('x'), `${what} in tmux`);
        const terminal = row();
        await typeText(page, 'abc');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        for (const modifier of held) await page.keyboard.down(modifier);
        await page.keyboard.press(key);
        for (const modifier of held.toReversed()) await page.keyboard.up(modifier);
        await typeText(page, 'x');
        await page.waitForFunction((want, p) => [...document.querySelectorAll('#screen .row')]
          .some((r) => r.textContent.trimEnd() === want), { timeout: 5000 }, terminal, prompt)
          .catch(async () => assert.fail(`${what}: the page shows "${await webRow()}", the terminal version "${terminal}"`));
        // The entry emptied for the next key: to its start, then Ctrl+End.
        tmux(socket, 'send-keys', '-l', '--', '\x1b[D'.repeat(8) + '\x1b[1;5F');
        await poll(() => row() === prompt, `the entry emptied after ${what} in tmux`);
        for (let i = 0; i < 8; ++i) await page.keyboard.press('ArrowLeft');
        await page.keyboard.down('Control');
        await page.keyboard.press('End');
        await page.keyboard.up('Control');
        await waitFor(page, (rows) => rows.includes(prompt), `the entry emptied after ${what}`);
      }
    }
  } finally {
    stopTmux(socket);
  }
  await page.close();
});

// At every window width from 320 to 1920 pixels, in steps that meet the browser's rounding of
// cells to whole pixels, the screen as drawn lies within the window, unless its text is at
// the readable minimum (then it scrolls, by design).
test('the screen as drawn fits the window at every width from 320 to 1920 pixels', async () => {
  for (const [startWidth, columns] of [[320, 40], [1920, 80]]) {
    const page = await openProgram('lotto', { width: startWidth, height: 900 });
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), columns);
    const misfits = [];
    for (let width = 320; width <= 1920; width += 10) {
      await page.setViewport({ width, height: 900 });
      const look = await page.evaluate(async () => {
        // The fit runs in the frame after a resize.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const grid = document.querySelector('#screen .grid').getBoundingClientRect();
        return { right: grid.right, bottom: grid.bottom, window: window.innerWidth, height: window.innerHeight,
          font: Number(document.body.dataset.fontSize) };
      });
      if (look.font > 12 && (look.right > look.window || look.bottom > look.height)) misfits.push({ width, ...look });
    }
    assert.deepEqual(misfits, [], `${columns} columns`);
    await page.close();
  }
});

test('guess: a game to its end, then the page offers to start again', async () => {
  const page = await openProgram('guess');
  await answer(page, 'J/N', 'J');
  for (const guess of ['25', '60', '9']) await answer(page, 'WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN', guess);
  await waitFor(page, (rows) => rows.some((r) => r.includes('G E W O N N E N')), 'the praise');
  await answer(page, 'MÖCHTEST DU EIN WEITERES SPIEL? (J/N)', 'N');
  assert.equal(await ended(page), 0);
  assert.ok((await screenRows(page)).includes('DAS SPIEL IST DAMIT BEENDET!'));
  assert.equal(await page.$eval('#again', (e) => e.hidden), false);
  await page.close();
});

test('Esc clears the entry; Ctrl-C in an entry ends the run with *Break', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  // A lone Esc is told from a sequence by the silence after it: the key wait's time-out.
  await typeText(page, 'xy');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? xy'), 'the typed xy');
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared by Esc');
  await typeText(page, 'ja');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
  assert.equal(await ended(page), 3);
  const rows = await screenRows(page);
  const prompt = rows.indexOf('NOCHMALS (J/N)? ja');
  assert.ok(prompt >= 0, rows.join('\n'));
  assert.equal(rows[prompt + 1], '*Break');
  assert.match(await page.$eval('#status', (e) => e.textContent), /beendet \(Status 3\)/);
  // Starting again runs the program from its first step.
  await page.click('#again');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await page.close();
});

test('keys typed on a keyboard reach the program once, with or without key codes', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  await waitForPrompt(page, 'NACHNAME');
  await typeText(page, 'abc 12 Müller-Weiß');
  await waitFor(page, (rows) => rows.includes('NACHNAME? abc 12 Müller-Weiß'), 'each key once');
  await typeTextWithoutKeyCodes(page, ' xä');
  await waitFor(page, (rows) => rows.includes('NACHNAME? abc 12 Müller-Weiß xä'), 'each key without a code once');
  // Nothing arrives late: the entry as typed is the entry the program takes.
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 'VORNAME');
  assert.ok((await screenRows(page)).includes('NACHNAME? abc 12 Müller-Weiß xä'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

// AltGr as Windows reports it: Ctrl and Alt held, the layout's character as the key's text.
async function altGr(page, key, code, keyCode) {
  page.cdp ??= await page.createCDPSession();
  const send = (params) => page.cdp.send('Input.dispatchKeyEvent', params);
  const ctrl = { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17 };
  const alt = { key: 'AltGraph', code: 'AltRight', windowsVirtualKeyCode: 18 };
  const main = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
  await send({ type: 'rawKeyDown', ...ctrl, modifiers: 2 });
  await send({ type: 'rawKeyDown', ...alt, modifiers: 3 });
  await send({ type: 'keyDown', ...main, text: key, unmodifiedText: key, modifiers: 3 });
  await send({ type: 'keyUp', ...main, modifiers: 3 });
  await send({ type: 'keyUp', ...alt, modifiers: 2 });
  await send({ type: 'keyUp', ...ctrl, modifiers: 0 });
}

test('AltGr on a German keyboard types its character: Q is @, E is € (refused with the bell)', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await altGr(page, '@', 'KeyQ', 81);
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @'), 'the @ of AltGr+Q');
  await altGr(page, '€', 'KeyE', 69);
  await page.waitForFunction(() => Number(document.body.dataset.bells) >= 1);
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @x'), 'nothing else of AltGr+E');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Alt with a key, as a keyboard reports it (with Ctrl too: Windows reports AltGr so, and a
// Ctrl+Alt combination looks the same).
async function altKey(page, key, code, keyCode, withCtrl = false) {
  page.cdp ??= await page.createCDPSession();
  const send = (params) => page.cdp.send('Input.dispatchKeyEvent', params);
  const ctrl = { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17 };
  const alt = { key: 'Alt', code: 'AltLeft', windowsVirtualKeyCode: 18 };
  const held = withCtrl ? 3 : 1;
  const main = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers: held };
  if (withCtrl) await send({ type: 'rawKeyDown', ...ctrl, modifiers: 2 });
  await send({ type: 'rawKeyDown', ...alt, modifiers: held });
  await send({ type: 'rawKeyDown', ...main });
  await send({ type: 'keyUp', ...main });
  await send({ type: 'keyUp', ...alt, modifiers: withCtrl ? 2 : 0 });
  if (withCtrl) await send({ type: 'keyUp', ...ctrl, modifiers: 0 });
}

// Alt with a letter is refused, as at every terminal, whatever key of the layout types the
// letter; AltGr's characters are typed.
test('Alt with a letter is refused on German, French and US layouts; AltGr types', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const bells = () => page.evaluate(() => Number(document.body.dataset.bells ?? 0));
  const refused = [
    ['German Alt+Z', 'z', 'KeyY', 90], ['German Alt+Y', 'y', 'KeyZ', 89],
    ['French Alt+A', 'a', 'KeyQ', 65], ['French Alt+Q', 'q', 'KeyA', 81],
    ['French Alt+W', 'w', 'KeyZ', 87], ['French Alt+Z', 'z', 'KeyW', 90],
    ['French Alt+M', 'm', 'Semicolon', 77], ['US Alt+X', 'x', 'KeyX', 88],
    ['French Alt+Shift+1', '1', 'Digit1', 49],
    ['Windows Ctrl+Alt+Z on a German layout', 'z', 'KeyY', 90, true],
  ];
  for (const [what, key, code, keyCode, withCtrl] of refused) {
    const before = await bells();
    await altKey(page, key, code, keyCode, withCtrl);
    await page.waitForFunction((n) => Number(document.body.dataset.bells ?? 0) > n, {}, before).catch(() => {
      throw new Error(`${what}: no bell`);
    });
  }
  await altGr(page, '@', 'KeyQ', 81);  // German
  await altGr(page, '@', 'Digit0', 48);  // French
  await altGr(page, '\\', 'Minus', 219);  // German AltGr+ß
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @@\\x'), 'only the AltGr characters typed');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A selection made with the mouse can be copied, its rows without their trailing blanks; the
// next key, typed without a click on the screen, is the program's.
test('text selected on the screen copies without trailing blanks; the next key types on', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  // Rows 2 to 4 dragged over with the mouse, from column 1 to the screen's last.
  const corner = await page.$eval('#screen .grid', (grid) => {
    const rows = [...grid.querySelectorAll('.row')].map((row) => row.getBoundingClientRect());
    return { left: rows[1].left + 1, top: rows[1].top + rows[1].height / 2,
      right: rows[3].right - 1, bottom: rows[3].top + rows[3].height / 2 };
  });
  await page.mouse.move(corner.left, corner.top);
  await page.mouse.down();
  await page.mouse.move(corner.right, corner.bottom, { steps: 5 });
  await page.mouse.up();
  await page.evaluate(() => document.addEventListener('copy', (e) => {
    window.copied = e.clipboardData.getData('text/plain');
  }));
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC', { commands: ['copy'] });
  await page.keyboard.up('Control');
  const copied = await page.evaluate(() => window.copied);
  const rows = await screenRows(page);
  assert.equal(copied, rows.slice(1, 4).map((row) => row.replace(/ +$/, '')).join('\n'));
  assert.doesNotMatch(copied, / \n| $/);
  await page.keyboard.type('N');
  await waitFor(page, (shown) => shown.includes('NOCHMALS (J/N)? N'), 'the key after the selection');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Einfg (insert mode) changes only the cursor's shape: the page shows it at once, a block,
// and the underline again at the second press, with no other key to move the cursor.
test('Einfg at a prompt turns the cursor into a block and back, at once', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const shape = (name) => page.waitForFunction((want) => document.querySelector('#screen .cursor')?.classList.contains(want),
    { timeout: 5000 }, name).catch(async () => {
    assert.fail(`the cursor is not a ${name}: ${await page.$eval('#screen .cursor', (e) => e.className)}`);
  });
  await typeText(page, 'ab');
  await page.keyboard.press('ArrowLeft');
  await shape('underline');
  await page.keyboard.press('Insert');
  await shape('block');
  await page.keyboard.press('Insert');
  await shape('underline');
  await page.keyboard.press('Insert');
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? axb'), 'x inserted');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A paste as the browser makes it (Ctrl+V's paste command, a trusted event with the
// clipboard's text) is typed once.
test('a real paste from the clipboard is typed once', async () => {
  const context = await browser.createBrowserContext();
  await context.overridePermissions(baseUrl.replace(/\/$/, ''), ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.goto(`${baseUrl}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await page.evaluate(() => navigator.clipboard.writeText('Müller'));
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyV', { commands: ['paste'] });
  await page.keyboard.up('Control');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? Müller'), 'the paste');
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? Müllerx'), 'nothing of the paste twice');
  assert.deepEqual(page.problems, []);
  await context.close();
});

// An input method shows its composition and its candidates where the text area stands: on
// the cursor's cell, wherever the cursor is.
test('the text area stands on the cursor\'s cell while composing', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  page.cdp ??= await page.createCDPSession();
  await typeText(page, 'abc');
  await page.keyboard.press('ArrowLeft');
  await page.cdp.send('Input.imeSetComposition', { text: 'ü', selectionStart: 1, selectionEnd: 1 });
  const [area, cell] = await page.evaluate(() => [document.getElementById('keyboard'), document.querySelector('#screen .cursor')]
    .map((e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; }));
  // Within the cell, give or take the browser's rounding of cells to whole pixels.
  assert.ok(Math.abs(area.left - cell.left) < cell.width / 2 && Math.abs(area.top - cell.top) < cell.height / 2,
    `the text area at ${JSON.stringify(area)}, the cursor's cell at ${JSON.stringify(cell)}`);
  await page.cdp.send('Input.insertText', { text: 'ü' });
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? abü'), 'the composition typed');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// --- The typing fuzzer: random interleavings of every way of typing into the entries -------

// A seeded generator (mulberry32), so a failing sequence can be played again.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const kFuzzCharacters = [...'abcdefghijklmnopqrstuvwxyzäöüßABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ0123456789 ,.-'];
const kFuzzLongest = 18;  // the entry's text stays well inside its field

// Each way of typing: what it sends, and the text it means. `text` is the piece drawn for it.
const kFuzzSteps = {
  async key(page, text) { await typeText(page, text); },
  async keyWithoutCode(page, text) { await typeTextWithoutKeyCodes(page, text); },
  // An input method: drafts of the word, then its commit.
  async composition(page, text) {
    const word = [...text];
    for (let i = 1; i <= word.length; ++i) {
      const draft = word.slice(0, i).join('');
      await page.cdp.send('Input.imeSetComposition', { text: draft, selectionStart: draft.length, selectionEnd: draft.length });
    }
    await page.cdp.send('Input.insertText', { text });
  },
  // A suggestion taken: the drafts were of something else ("Mü" committed as "Müller").
  async suggestion(page, text) {
    await page.cdp.send('Input.imeSetComposition', { text: 'Mü', selectionStart: 2, selectionEnd: 2 });
    await page.cdp.send('Input.insertText', { text });
  },
  // An on-screen keyboard outside a composition: a key of code 229, then its text.
  async phoneKey(page, text) {
    const unidentified = { key: 'Unidentified', code: '', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...unidentified });
    await page.cdp.send('Input.insertText', { text });
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...unidentified });
  },
  async insert(page, text) { await page.cdp.send('Input.insertText', { text }); },
  async paste(page, text) {
    await page.evaluate((t) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  },
  async backspaceKey(page) { await page.keyboard.press('Backspace'); },
  // A phone keyboard's Backspace where the field has text: an input event, no key.
  async deleteBackward(page) {
    await page.evaluate(() => document.getElementById('keyboard').dispatchEvent(
      new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true })));
  },
};

// One sequence: its steps (kind, piece, delay after) and the entry's text at its end.
function fuzzSequence(random) {
  const draw = (list) => list[Math.floor(random() * list.length)];
  const piece = (longest) => Array.from({ length: 1 + Math.floor(random() * longest) }, () => draw(kFuzzCharacters)).join('');
  const steps = [];
  let text = [];
  const count = 4 + Math.floor(random() * 9);
  for (let i = 0; i < count; ++i) {
    const kinds = text.length >= kFuzzLongest - 6 ? ['backspaceKey', 'deleteBackward'] : Object.keys(kFuzzSteps);
    const kind = draw(kinds);
    const delayMs = random() < 0.4 ? 0 : Math.floor(random() * 81);
    if (kind === 'backspaceKey' || kind === 'deleteBackward') {
      text = text.slice(0, -1);
      steps.push({ kind, piece: '', delayMs });
      continue;
    }
    const p = kind === 'key' || kind === 'keyWithoutCode' || kind === 'phoneKey' ? draw(kFuzzCharacters)
      : kind === 'suggestion' ? `Mü${piece(3)}` : piece(5);
    text.push(...p);
    steps.push({ kind, piece: p, delayMs });
  }
  return { steps, text: text.join('') };
}

test('the typing fuzzer: keys, compositions, phone keys, inserts, pastes and deletions in any mix arrive exactly as meant', async () => {
  const seed = Number(process.env.TYPING_FUZZ_SEED ?? 4711);
  const sequences = Number(process.env.TYPING_FUZZ_SEQUENCES ?? 24);
  const random = seededRandom(seed);
  const entries = [
    { program: 'transfer', prompt: 'NACHNAME', reach: (page) => answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '') },
    { program: 'guess', prompt: 'J/N', reach: async () => {} },
  ];
  let passed = 0;
  for (const { program, prompt, reach } of entries) {
    const page = await openProgram(program);
    page.cdp ??= await page.createCDPSession();
    await reach(page);
    await waitForPrompt(page, prompt);
    await page.focus('#keyboard');
    for (let n = 0; n < sequences / entries.length; ++n) {
      const { steps, text } = fuzzSequence(random);
      const told = `seed ${seed}, ${program}, sequence ${n}: ${steps.map((st) => `${st.kind}(${JSON.stringify(st.piece)})+${st.delayMs}ms`).join(' ')}`;
      for (const step of steps) {
        await kFuzzSteps[step.kind](page, step.piece);
        if (step.delayMs) await new Promise((r) => setTimeout(r, step.delayMs));
      }
      // A key after it all: anything that arrives late, or twice, stands before it.
      await typeText(page, '#');
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${text}#`), `${told}\nmeant: ${text}#`);
      await page.keyboard.press('Escape');
      await waitForPrompt(page, prompt);
      passed += 1;
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  }
  console.log(`typing fuzzer, seed ${seed}: ${passed} of ${sequences} sequences as meant`);
});

test('a line break inserted as CR LF is one Enter; the loading note goes once the program runs', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  await waitForPrompt(page, 'NACHNAME');
  assert.equal(await page.$eval('#status', (e) => e.textContent), '');
  await insertText(page, 'Müller\r\nHans\r\n');
  await waitForPrompt(page, 'EMPFÄNGERADRESSE');
  const rows = await screenRows(page);
  assert.ok(rows.includes('NACHNAME? Müller') && rows.includes('VORNAME? Hans'), rows.join('\n'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a screen reader hears the whole start screen again after "Noch einmal starten"', async () => {
  // lotto's next run starts on the very screen the last one began with.
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const start = (await screenRows(page)).filter((r) => r !== '');
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  // What was said before the new run does not count.
  await page.$$eval('#announcer > *', (said) => said.forEach((p) => { p.dataset.before = ''; }));
  await page.click('#again');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const heard = () => page.$$eval('#announcer > *', (said) => said.filter((p) => !('before' in p.dataset)).map((p) => p.textContent).join('\n'));
  await page.waitForFunction((expected) => {
    const now = [...document.querySelectorAll('#announcer > *')].filter((p) => !('before' in p.dataset)).map((p) => p.textContent).join('\n');
    return expected.every((row) => now.includes(row));
  }, { timeout: 5000 }, start).catch(async () => assert.fail(`heard after the restart: ${await heard()}`));
  await page.close();
});

// Answers typed ahead (a paste with line breaks, as the README offers) scroll and clear
// screens before the announcer's pause ends: each is heard all the same, once and in order,
// and the page's word on the end comes after the program's last words.
test('a screen reader hears every screen once and in order, however fast the answers come', async () => {
  const heardAll = (page) => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  const lotto = await openProgram('lotto');
  await waitForPrompt(lotto, 'NOCHMALS (J/N)');
  lotto.cdp ??= await lotto.createCDPSession();
  await lotto.cdp.send('Input.insertText', { text: 'J\nJ\nJ\nJ\nJ\nJ\nN\n' });
  assert.equal(await ended(lotto), 0);
  const said = await heardAll(lotto);
  const all = said.join('\n');
  assert.equal(all.split('V I E L').length - 1, 7, all);
  assert.equal(all.split('NOCHMALS (J/N)?').length - 1, 7, all);
  assert.equal(said.at(-1), 'lotto ist beendet (Status 0).');
  assert.match(said.at(-2), /NOCHMALS \(J\/N\)\? N$/);
  await lotto.close();

  const transfer = await openProgram('transfer');
  await waitForPrompt(transfer, 'Weiter?  Dann bitte   RETURN   drücken');
  const answers = ['Müller', 'Hans', 'Hauptstraße 1', '1234567890', 'Sparkasse', '60050101',
    'Rechnung 4711', '', '', '150', 'Erika', '16.12.2026'];
  transfer.cdp ??= await transfer.createCDPSession();
  await transfer.cdp.send('Input.insertText', { text: `\n${answers.join('\n')}\n` });
  assert.equal(await ended(transfer), 0);
  const heard = (await heardAll(transfer)).join('\n');
  let from = 0;
  for (const words of ['Nachfolgend können Sie einen Überweisungsauftrag ausfüllen.', 'Diskette ansehen.',
    'NACHNAME? Müller', 'VORNAME? Hans', 'EMPFÄNGERADRESSE? Hauptstraße 1', 'KONTONUMMER? 1234567890',
    'BEI WELCHER BANK? Sparkasse', 'BANKLEITZAHL? 60050101', 'VERWENDUNGSZWECK ZEILE 1? Rechnung 4711',
    'VERWENDUNGSZWECK ZEILE 2?', 'VERWENDUNGSZWECK ZEILE 3?', 'BETRAG? 150', 'ABSENDER? Erika',
    'DATUM? 16.12.2026', 'transfer ist beendet (Status 0).']) {
    const at = heard.indexOf(words, from);
    assert.ok(at >= 0, `not heard, or out of order: ${words}\n--- heard:\n${heard}`);
    assert.equal(heard.indexOf(words, at + words.length), -1, `heard twice: ${words}`);
    from = at + words.length;
  }
  await transfer.close();
});

// The text area never keeps what was typed: the cursor's moves in an entry and insert mode
// are said instead, as terminal screen readers say them.
test('a screen reader hears the character the cursor moves to, and insert mode on and off', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await typeText(page, 'ab');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ab'), 'ab');
  const lastSaid = () => page.$eval('#announcer', (r) => r.lastElementChild?.textContent ?? '');
  const hears = async (key, words) => {
    await page.keyboard.press(key);
    await page.waitForFunction((w) => document.getElementById('announcer').lastElementChild?.textContent === w,
      { timeout: 5000 }, words).catch(async () => assert.fail(`${key}: heard "${await lastSaid()}", not "${words}"`));
  };
  await hears('ArrowLeft', 'b');
  await hears('ArrowLeft', 'a');
  await hears('ArrowRight', 'b');
  await hears('End', 'leer');
  await hears('ArrowLeft', 'b');
  await hears('Insert', 'Einfügen an');
  await hears('Insert', 'Einfügen aus');
  assert.equal(await page.$eval('#keyboard', (e) => e.value), '');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('another tab\'s offset moves this tab\'s sheet and its next print', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  await fieldValue(page, '#offset-left', '12.7');
  await fieldValue(page, '#offset-top', '12.7');
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 1);
  const other = await openProgram('transfer');
  await waitForPrompt(other, 'Weiter?  Dann bitte   RETURN   drücken');
  await fieldValue(other, '#offset-left', '30');
  await fieldValue(other, '#offset-top', '40');
  await page.waitForFunction(() => document.getElementById('sheet').style.getPropertyValue('--offset-left') === '30mm' &&
    document.getElementById('sheet').style.getPropertyValue('--offset-top') === '40mm');
  assert.deepEqual(await page.$$eval('#offset-left, #offset-top', (e) => e.map((x) => x.value)), ['30', '40']);
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 2);
  assert.match((await page.$eval('#sheet', (e) => e.innerText)).replace(/\s+/g, ' '), /Versatz LPT1\.offset = 30\.0 40\.0/);
  await other.close();
  await page.close();
});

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

test('a screen reader finds the current prompt in the accessibility tree', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const deadline = Date.now() + 5000;
  let names = [];
  while (Date.now() < deadline) {
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    names = [];
    const walk = (node) => {
      if (node.name) names.push(node.name);
      (node.children ?? []).forEach(walk);
    };
    walk(tree);
    if (names.some((n) => n.includes('NOCHMALS (J/N)?'))) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(names.some((n) => n.includes('NOCHMALS (J/N)?')), names.join(' | '));
  await page.close();
});

// The transfer dialogue, with umlauts; the account number first typed wrong.
const entries = [
  ['NACHNAME', 'Müller'], ['VORNAME', 'Hans'], ['EMPFÄNGERADRESSE', 'Hauptstraße 1 in Köln'],
  ['KONTONUMMER', '1234567890'], ['BEI WELCHER BANK', 'Sparkasse Köln'], ['BANKLEITZAHL', '60050101'],
  ['VERWENDUNGSZWECK ZEILE 1', 'Rechnung 4711'], ['VERWENDUNGSZWECK ZEILE 2', 'vom 1.12.2026'],
  ['VERWENDUNGSZWECK ZEILE 3', ''], ['BETRAG', '150'], ['ABSENDER', 'Erika Mustermann'], ['DATUM', '16.12.2026'],
];

// Where each word of a printed form must stand: its text, line and last column.
function wordsOfForm(text) {
  const words = [];
  text.replace(/\r/g, '').split('\n').forEach((line, index) => {
    for (const m of line.matchAll(/\S+/g)) words.push(`${index + 1} ${m.index + m[0].length} ${m[0]}`);
  });
  return words.sort();
}

// The words of a PDF, placed on the grid of 10 characters and 6 lines per inch from the
// paper's top-left edge plus the offset (in points).
function wordsOfPdf(pdfPath, leftPt, topPt) {
  const bbox = spawnSync('pdftotext', ['-bbox', pdfPath, '-'], { encoding: 'utf8' });
  assert.equal(bbox.status, 0, bbox.stderr);
  const words = [];
  const decode = (s) => s.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"');
  for (const m of bbox.stdout.matchAll(/<word xMin="[^"]*" yMin="[^"]*" xMax="([^"]*)" yMax="([^"]*)">([^<]*)<\/word>/g)) {
    const line = Math.round((Number(m[2]) - topPt) / 12);
    const column = Math.round((Number(m[1]) - leftPt) / 7.2);
    words.push(`${line} ${column} ${decode(m[3])}`);
  }
  const pages = (bbox.stdout.match(/<page /g) ?? []).length;
  return { words: words.sort(), pages };
}

const mmToPt = (mm) => (mm * 72) / 25.4;

test('transfer: the dialogue, a refused entry, and the form on the print sheet', async () => {
  // The form as the terminal version prints it with the same entries.
  const formFile = join(work, 'form.prn');
  await terminalVersion('transfer', {
    environment: `LPT1=${formFile}`,
    answers: [['Weiter?  Dann bitte   RETURN   drücken', ''], ...entries],
    until: () => spawnSync('sh', ['-c', `test -s ${formFile} && ! pgrep -f '${nativeBin}/transfer$'`]).status === 0,
  });
  const form = spawnSync('iconv', ['-f', 'CP437', '-t', 'UTF-8', formFile], { encoding: 'utf8' }).stdout;
  const expected = wordsOfForm(form);

  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  for (const [prompt, text] of entries) {
    if (prompt === 'KONTONUMMER') {
      await answer(page, prompt, '12x4');
      await waitFor(page, (rows) => rows.includes('?Redo from start'), 'the refusal');
    }
    if (prompt === 'NACHNAME') {
      // As an on-screen keyboard, dictation or an input method's plain insert: text with no
      // key event.
      await waitForPrompt(page, prompt);
      await insertText(page, text);
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${text}`), `${text} inserted`);
      await page.keyboard.press('Enter');
      continue;
    }
    await answer(page, prompt, text);
  }
  assert.equal(await ended(page), 0);
  const rows = await screenRows(page);
  assert.ok(rows.includes('BETRAG? 150') && rows.includes('DATUM? 16.12.2026'), rows.join('\n'));
  await page.waitForFunction(() => document.body.dataset.sheet === 'ready');

  // Offsets that show a sign or unit error, and one that puts the form past the paper's
  // right edge: what is cut off there never shrinks the rest off the grid. A4 and Letter
  // must not move it.
  for (const [left, top] of [[12.7, 12.7], [25.4, 8.5], [70, 20]]) {
    await page.$eval('#offset-left', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(left));
    await page.$eval('#offset-top', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(top));
    for (const format of ['A4', 'Letter']) {
      const pdfPath = join(work, `sheet-${left}-${top}-${format}.pdf`);
      writeFileSync(pdfPath, await page.pdf({ format, printBackground: false }));
      const { words, pages } = wordsOfPdf(pdfPath, mmToPt(left), mmToPt(top));
      assert.equal(pages, 1, `${format} ${left} ${top}: pages`);
      const paperColumns = ((format === 'A4' ? 210 : 215.9) - left) / 2.54;
      const onPaper = expected.filter((w) => Number(w.split(' ')[1]) <= paperColumns);
      assert.deepEqual(words.filter((w) => onPaper.includes(w)), onPaper, `${format}, offset ${left} ${top}`);
      assert.equal(await page.$eval('#sheet-edge', (e) => e.hidden), onPaper.length === expected.length, `the note at ${left} mm`);
    }
  }
  // The offset is kept in the browser.
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset'))), { left: 70, top: 20 });
  assert.deepEqual(page.problems, []);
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

// --- Every way of typing, every screen, no silent failure ----------------------------------

const fieldValue = (page, selector, value) =>
  page.$eval(selector, (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, value);

test('on a phone: 40 columns fit 360 pixels, the font re-fits on resize, the key row edits', async () => {
  const page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const fits = () => page.evaluate(() => {
    const screen = document.querySelector('#screen .grid').getBoundingClientRect();
    return { cols: Number(document.body.dataset.columns), right: screen.right, width: window.innerWidth, scroll: document.documentElement.scrollWidth };
  });
  let f = await fits();
  assert.equal(f.cols, 40);
  assert.ok(f.right <= f.width && f.scroll <= f.width, JSON.stringify(f));
  const before = await page.evaluate(() => Number(document.body.dataset.fontSize));
  await page.setViewport({ width: 320, height: 740, isMobile: true, hasTouch: true });
  await page.waitForFunction((size) => Number(document.body.dataset.fontSize) < size, {}, before);
  f = await fits();
  assert.equal(f.cols, 40);
  assert.ok(f.right <= f.width && f.scroll <= f.width, JSON.stringify(f));
  // The key row shows on a touch screen, in at most two rows of keys 44 pixels high, all in
  // the window; its keys send what the real keys send.
  assert.equal(await page.$eval('#key-row', (e) => e.hidden), false);
  const keyRow = await page.$$eval('#key-row button', (bs) => bs.map((b) => b.getBoundingClientRect())
    .map((r) => ({ top: Math.round(r.top), height: r.height, right: r.right })));
  assert.ok(new Set(keyRow.map((k) => k.top)).size <= 2, JSON.stringify(keyRow));
  assert.ok(keyRow.every((k) => k.height >= 44 && k.right <= 320), JSON.stringify(keyRow));
  const key = (label) => page.click(`#key-row button[data-key="${label}"]`);
  await typeText(page, 'abc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? abc'), 'abc');
  await key('←');
  await key('←');
  await key('Entf');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ac'), 'b deleted');
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('keyboard')), true);
  await key('Esc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared');
  // Strg+Ende deletes to the entry's end (Ende alone only moves there).
  await typeText(page, 'abc');
  await key('←');
  await key('←');
  await key('Strg+Ende');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? a'), 'deleted to the end');
  await key('Esc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared again');
  // Strg+Bild↓, which the browser keeps for its tabs, types what it types at a terminal.
  await key('Strg+Bild↓');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ☺'), 'Ctrl+PgDn typed');
  await key('Esc');
  await typeText(page, 'N');
  await key('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('before any script runs, the page already says that the program is loading', async () => {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  await page.goto(`${baseUrl}guess.html`);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Das Programm wird geladen …');
  await page.close();
});

// The cells as the PC shows them: its sixteen colours for text, eight for the background,
// blinking text, and the cursor as an underline or, in insert mode, a block.
test('the screen draws the PC\'s colours, blink and both cursor shapes', async () => {
  const page = await openProgram('guess');
  await waitForPrompt(page, 'J/N');
  // The screen's module, as the page's script bundles it, for cells no program shows.
  const screenModule = readFileSync(join(root, 'web/screen.js'), 'utf8').replace(/^export /gm, '');
  await page.evaluate(`window.PageScreen = (() => {\n${screenModule}\nreturn Screen;\n})();`);
  const drawn = await page.evaluate(() => {
    const area = document.createElement('div');
    area.className = 'screen';
    document.body.append(area);
    const screen = new window.PageScreen(area, 16, 3);
    const cells = [];
    for (let fg = 0; fg < 16; ++fg) cells.push((0x41 << 8) | fg | (fg === 0 ? 0x70 : 0));
    for (let bg = 0; bg < 16; ++bg) cells.push((0x42 << 8) | ((bg % 8) << 4) | 15 | (bg === 15 ? 0x80 : 0));
    for (let c = 0; c < 16; ++c) cells.push((0x43 << 8) | 7);
    const show = (shape) => screen.show(Int32Array.from([1, 3, 3, 2, 1, shape, 0, 0, ...cells]));
    // Each cell with the colours it is drawn in (a text node's are its row's).
    const look = () => [...area.querySelectorAll('.row')].map((row) => [...row.childNodes].flatMap((node) => {
      const element = node.nodeType === Node.ELEMENT_NODE ? node : row;
      const style = getComputedStyle(element);
      const background = style.backgroundColor === 'rgba(0, 0, 0, 0)' ? getComputedStyle(row.parentElement).backgroundColor
        : style.backgroundColor;
      return [...node.textContent].map((text) => ({ text, colour: style.color, background,
        blinks: style.animationName !== 'none', cursor: element.classList.contains('cursor') }));
    }));
    show(0);
    const underline = look();
    const underlineShadow = getComputedStyle(area.querySelector('.cursor')).boxShadow;
    show(1);
    const block = look()[2].find((cell) => cell.cursor);
    area.remove();
    return { underline, underlineShadow, block };
  });
  const rgb = (hex) => `rgb(${parseInt(hex.slice(1, 3), 16)}, ${parseInt(hex.slice(3, 5), 16)}, ${parseInt(hex.slice(5, 7), 16)})`;
  const pc = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  const [foregrounds, backgrounds, plain] = drawn.underline;
  // Row 1: the sixteen text colours (black on grey, to be seen).
  assert.deepEqual(foregrounds.map((cell) => cell.colour), pc.map(rgb));
  assert.equal(foregrounds[0].background, rgb(pc[7]));
  // Row 2: the eight backgrounds, twice; only the last cell blinks.
  assert.deepEqual(backgrounds.map((cell) => cell.background), [...pc.slice(0, 8), ...pc.slice(0, 8)].map(rgb));
  assert.deepEqual(backgrounds.map((cell) => cell.blinks), [...Array(15).fill(false), true]);
  // The cursor on row 3, column 2: an underline in the text's colour, then a block.
  assert.deepEqual(plain.map((cell) => cell.cursor), plain.map((_, column) => column === 1));
  assert.match(drawn.underlineShadow, /rgb\(170, 170, 170\).*inset/);
  assert.deepEqual([drawn.block.colour, drawn.block.background], [rgb('#000000'), rgb('#aaaaaa')]);
  await page.close();
});

test('a pinch zoom enlarges the screen: the fit keeps its text size', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const size = await page.evaluate(() => Number(document.body.dataset.fontSize));
  page.cdp ??= await page.createCDPSession();
  // The page scale a pinch sets (headless Chromium takes no synthesized pinch gesture).
  await page.cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
  // Once the fit has run at the new zoom, the text has the size it had.
  await page.waitForFunction(() => window.visualViewport.scale > 1.5 &&
    Number(document.body.dataset.fitZoom) === window.visualViewport.scale, { timeout: 10000 });
  assert.equal(await page.evaluate(() => Number(document.body.dataset.fontSize)), size);
  await page.close();
});

test('the end: the final screen stays, Enter does not restart, one click starts one run', async () => {
  const page = await openProgram('guess');
  await answer(page, 'J/N', 'N');
  await waitFor(page, (rows) => rows.includes('SCHADE'), 'the regret');
  const ctrlC = async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
  };
  await ctrlC();
  assert.equal(await ended(page), 3);
  const final = await screenRows(page);
  assert.ok(final.includes('SCHADE') && final.includes('*Break'), final.join('\n'));
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ended');
  assert.deepEqual(await screenRows(page), final);
  // Whatever a run left on the screen, the next one starts on a clean one.
  await page.evaluate(() => { document.querySelector('#screen .row').textContent = 'LEFTOVER'; });
  // Two quick clicks: one run, and the keys go to it.
  await page.evaluate(() => { const b = document.getElementById('again'); b.click(); b.click(); });
  await waitForPrompt(page, 'J/N');
  assert.ok(!(await screenRows(page)).some((r) => r.includes('LEFTOVER')));
  const rows = await screenRows(page);
  assert.equal(rows.filter((r) => r.startsWith('J/N?')).length, 1, rows.join('\n'));
  assert.ok(rows.slice(rows.indexOf('J/N?') + 1).every((r) => r === ''), rows.join('\n'));
  // Nothing of the last run stays behind the new screen, for a screen reader either.
  const tree = await page.$eval('#screen', (e) => e.textContent);
  assert.ok(!tree.includes('SCHADE'), tree);
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('keyboard')), true);
  await ctrlC();
  assert.equal(await ended(page), 3);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a refused key flashes the screen\'s frame; a paste of 200,000 characters is taken', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await insertText(page, '€');
  // What the bell did is counted: the flash itself is over after a moment, which a busy
  // machine may miss. The sound is on by default, so a tone was played too.
  await page.waitForFunction(() => Number(document.body.dataset.bells) >= 1);
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.flashes, document.body.dataset.tones]), ['1', '1']);
  // A paste of 3,000 refused characters is one burst: each refusal counts, the tone sounds
  // once or, on a machine too slow to refuse them within one flash, a few times.
  await page.waitForFunction(() => !document.getElementById('screen').classList.contains('bell'));
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '€'.repeat(3000));
    document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  // A key after the paste shows once every pasted character has been refused.
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? x'), 'the key after the paste', 20000);
  const tones = await page.evaluate(() => Number(document.body.dataset.tones));
  assert.ok(tones >= 2 && tones <= 6, `tones after the paste: ${tones}`);
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared');
  // Switched off, the sound stays off; the screen still flashes.
  await page.waitForFunction(() => !document.getElementById('screen').classList.contains('bell'));
  await page.evaluate(() => document.getElementById('sound-switch').click());
  const flashes = await page.evaluate(() => Number(document.body.dataset.flashes));
  await insertText(page, '€');
  await page.waitForFunction((before) => Number(document.body.dataset.flashes) > before, {}, flashes);
  assert.equal(await page.evaluate(() => Number(document.body.dataset.tones)), tones);
  const prompt = (await screenRows(page)).indexOf('NOCHMALS (J/N)?');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'x'.repeat(200000));
    document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  // The entry holds its 255 characters, from column 17 on; the rest was refused.
  for (const deadline = Date.now() + 20000; ;) {
    const [row, column] = await cursorCell(page);
    if (row === prompt + 3 && column === (16 + 255) % 80) break;
    assert.ok(Date.now() < deadline, `the cursor after the paste: ${row}, ${column}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  await waitFor(page, (rows) => rows[prompt + 1] === 'x'.repeat(80) && rows[prompt + 3] === 'x'.repeat(31), 'the pasted entry');
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared', 20000);
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a screen reader hears the whole start screen, in German', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  const rows = (await screenRows(page)).filter((r) => r !== '');
  assert.ok(rows.length >= 8, rows.join('\n'));
  await page.waitForFunction((expected) => {
    const heard = document.getElementById('announcer').textContent;
    return expected.every((row) => heard.includes(row));
  }, { timeout: 5000 }, rows);
  const live = await page.$eval('#announcer', (e) => [e.getAttribute('aria-live'), e.closest('[aria-hidden="true"]')]);
  assert.deepEqual(live, ['polite', null]);
  assert.equal(await page.evaluate(() => document.getElementById('keyboard').getAttribute('aria-label')), 'Eingabe für das Programm');
  // F6 leaves the terminal for the page's controls.
  await page.keyboard.press('F6');
  assert.ok(await page.evaluate(() => document.activeElement.closest('[data-after-screen]') !== null));
  await page.close();
});

test('the offset fields take 0 to 100 mm; the alignment page uses them and prints once', async () => {
  const page = await openProgram('transfer');
  // A damaged stored offset gives the default, both numbers.
  await page.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 5, top: 'x' })));
  await page.reload();
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('offset-left').value, document.getElementById('offset-top').value]), ['12.7', '12.7']);
  assert.deepEqual(await page.$$eval('#print, #save', (b) => b.map((e) => e.disabled)), [true, true]);
  await fieldValue(page, '#offset-left', '20');
  await fieldValue(page, '#offset-top', '30');
  // The range's own end and the decimal comma are good values; a stored 0 stays 0.
  for (const [typed, kept] of [['0', 0], ['12,7', 12.7], ['100', 100], ['20', 20]]) {
    await fieldValue(page, '#offset-left', typed);
    assert.equal(await page.$eval('#offset-left-error', (e) => e.textContent), '', typed);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset')).left), kept, typed);
  }
  await page.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 0, top: 30 })));
  await page.reload();
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  assert.equal(await page.$eval('#offset-left', (e) => e.value), '0');
  await fieldValue(page, '#offset-left', '20');
  for (const bad of ['-50', '1e9', '']) {
    await fieldValue(page, '#offset-left', bad);
    assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /0 (bis|und) 100 mm/, bad);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset'))), { left: 20, top: 30 }, bad);
  }
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
  // Left invalid, the field is said again when the alignment page is asked for, and nothing
  // prints; once it is mended, the page prints.
  await page.click('#test-page');
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /0 (bis|und) 100 mm/);
  await fieldValue(page, '#offset-left', '20');
  await page.evaluate(() => { const b = document.getElementById('test-page'); b.click(); b.click(); });
  await page.waitForFunction(() => window.printed >= 1);
  const sheet = await page.$eval('#sheet', (e) => [e.style.getPropertyValue('--offset-left'), e.style.getPropertyValue('--offset-top'), e.innerText]);
  assert.deepEqual(sheet.slice(0, 2), ['20mm', '30mm']);
  assert.match(sheet[2].replace(/\s+/g, ' '), /Versatz LPT1\.offset = 20\.0 30\.0/);
  assert.deepEqual(await page.$$eval('#print, #save', (b) => b.map((e) => e.disabled)), [false, false]);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));  // a second run would print by now
  assert.equal(await page.evaluate(() => window.printed), 1);
  // And once more, later: as often as it is asked for.
  await fieldValue(page, '#offset-top', '40');
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 2);
  assert.match((await page.$eval('#sheet', (e) => e.innerText)).replace(/\s+/g, ' '), /Versatz LPT1\.offset = 20\.0 40\.0/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('an offset typed on its way to an invalid value leaves the last good one stored', async (t) => {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${baseUrl}transfer.html`);
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  const typeOver = async (typed) => {
    await page.click('#offset-left', { clickCount: 3 });
    await page.keyboard.type(typed);
    await page.keyboard.press('Tab');
  };
  const afterReload = async () => {
    await page.reload();
    await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
    return page.$eval('#offset-left', (e) => e.value);
  };
  await typeOver('15');
  assert.equal(await afterReload(), '15');
  // 1 passes on the way to 1e9: left invalid, the field says so, and 15 stays stored.
  await typeOver('1e9');
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /Zahl/);
  assert.equal(await afterReload(), '15');
  // A valid value typed and never left is kept all the same.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('25');
  assert.equal(await afterReload(), '25');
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

test('a module that does not load is said so, and the retry runs the program', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setRequestInterception(true);
  let failWasm = true;
  page.on('request', (r) => (failWasm && r.url().endsWith('.wasm') ? r.abort() : r.continue()));
  await page.goto(`${baseUrl}lotto.html`);
  await page.waitForFunction(() => !document.getElementById('problem').hidden);
  assert.match(await page.$eval('#problem', (e) => e.innerText), /konnte nicht geladen werden/);
  failWasm = false;
  await page.click('#problem button');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await context.close();
});

// A server of the test's own, ended however the test ends.
async function ownServer(folder, t) {
  const own = spawn('node', [join(root, 'web/serve.mjs'), folder, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => own.kill());
  const url = await new Promise((resolveUrl) => own.stdout.once('data', (d) => resolveUrl(String(d).trim())));
  return { own, url };
}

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
  const stamped = spawnSync('python3', [join(root, 'web/stamp-service-worker.py'), join(root, 'web/service-worker.js'), served]);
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

// --- The seams of typing, the screen reader, the screen's shape, failures, offsets, serving

// Each piece of text reaches the program once, whatever came just before it: a key, a
// composition's commit, an Enter. The entries are transfer's, each checked on its own row.
test('typing at any timing: every piece of text arrives exactly once', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  const dispatchInput = (inputType, data = null) => page.evaluate((type, text) => {
    document.getElementById('keyboard').dispatchEvent(new InputEvent('beforeinput', { inputType: type, data: text, bubbles: true, cancelable: true }));
  }, inputType, data);
  const cases = [
    ['NACHNAME', 'a word committed by composition, then a space at once', async () => {
      await page.focus('#keyboard');
      await page.cdp.send('Input.imeSetComposition', { text: 'Müller', selectionStart: 6, selectionEnd: 6 });
      // The space comes in the same moment as the commit, as a phone's keyboard sends it: from
      // within the composition's end, before any other task can run.
      await page.evaluate(() => {
        const area = document.getElementById('keyboard');
        area.addEventListener('compositionend', () => {
          area.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: ' ', bubbles: true, cancelable: true }));
        }, { once: true });
      });
      await page.cdp.send('Input.insertText', { text: 'Müller' });
      await typeText(page, 'Jo');
    }, 'Müller Jo'],
    ['VORNAME', 'a key, then an inserted letter at once', async () => {
      await typeText(page, 'a');
      await insertText(page, 'b');
      await typeText(page, 'c');
    }, 'abc'],
    ['EMPFÄNGERADRESSE', 'a line break as an input event is Enter', async () => {
      await insertText(page, 'Weg 1');
      await dispatchInput('insertLineBreak');
    }, 'Weg 1'],
    ['KONTONUMMER', 'dictated text whose line break is Enter, then an inserted letter', async () => {
      await insertText(page, '1234\n');
      await waitForPrompt(page, 'BEI WELCHER BANK');
      await insertText(page, 'S');
      await typeText(page, 'K');
    }, '1234'],
  ];
  page.cdp ??= await page.createCDPSession();
  for (const [prompt, what, type, expected] of cases) {
    await waitForPrompt(page, prompt);
    await type();
    if (prompt === 'NACHNAME' || prompt === 'VORNAME') {
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${expected}`), what);
      await page.keyboard.press('Enter');
    } else {
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${expected}`), what);
    }
  }
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SK'), 'the letter inserted after the Enter');
  // A keyboard's replacement of a word cannot be placed: refused with the bell, never appended.
  const bells = await page.evaluate(() => Number(document.body.dataset.bells ?? 0));
  await dispatchInput('insertReplacementText', 'Sparkasse');
  await page.waitForFunction((n) => Number(document.body.dataset.bells) > n, {}, bells);
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SKx'), 'the entry without the replacement');
  // So is a keyboard's deletion of a whole word: the program deletes by characters.
  const bellsBefore = await page.evaluate(() => Number(document.body.dataset.bells));
  await dispatchInput('deleteWordBackward');
  await page.waitForFunction((n) => Number(document.body.dataset.bells) > n, {}, bellsBefore);
  assert.ok((await screenRows(page)).includes('BEI WELCHER BANK? SKx'));
  // A composition's text goes when it is committed, and text right after it follows it.
  await page.focus('#keyboard');
  await page.cdp.send('Input.imeSetComposition', { text: 'q', selectionStart: 1, selectionEnd: 1 });
  await page.cdp.send('Input.insertText', { text: 'q' });
  await page.cdp.send('Input.insertText', { text: 'y' });
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SKxqy'), 'the text after a composition');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// What the live region says over long sessions: only what is new each time, never the rows
// that merely scrolled up, and the last prompt.
test('the screen reader hears only what is new, also once the screen scrolls', async () => {
  const page = await openProgram('lotto');
  const announcements = () => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  let heard = 0;
  for (let draw = 1; draw <= 8; ++draw) {
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    await page.waitForFunction((n) => document.querySelectorAll('#announcer p').length > n &&
      document.querySelector('#announcer p:last-child').textContent.includes('NOCHMALS (J/N)?'), {}, heard);
    const said = await announcements();
    const latest = said[said.length - 1];
    // One draw's text: the good-luck line once, the question once.
    assert.equal(latest.split('NOCHMALS (J/N)?').length - 1, 1, `draw ${draw}: ${latest}`);
    assert.equal(latest.split('V I E L').length - 1, 1, `draw ${draw}: ${latest}`);
    if (draw === 1) assert.match(said[0], /^Haben Sie Ihren Lottoschein vorliegen\?/, 'the top row first');
    heard = said.length;
    if (draw < 8) {
      await typeText(page, 'J');
      await page.keyboard.press('Enter');
    }
  }
  await page.close();
});

test('the key row: off on a desktop unless switched on, one Tab stop, keys 44 pixels high', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const row = () => page.$eval('#key-row', (e) => ({ hidden: e.hidden, shown: e.getBoundingClientRect().height > 0 }));
  assert.deepEqual(await row(), { hidden: true, shown: false });
  await page.click('#key-row-switch');
  assert.deepEqual(await row(), { hidden: false, shown: true });
  const keys = await page.$$eval('#key-row button', (bs) => bs.map((b) => [b.tabIndex, b.getBoundingClientRect().height]));
  assert.deepEqual(keys.map(([tab]) => tab), [0, ...Array(keys.length - 1).fill(-1)]);
  assert.ok(keys.every(([, height]) => height >= 44), JSON.stringify(keys));
  // A keyboard user moves along the row with the arrow keys and stays there after a press.
  await page.focus('#key-row button');
  const focused = () => page.evaluate(() => document.activeElement.dataset.key);
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'Tab');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(), 'Esc');
  await page.keyboard.press('ArrowLeft');  // from the first key round to the last
  assert.equal(await focused(), 'Enter');
  await page.keyboard.press('Home');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'Enter');
  // Each switch is kept for the next visit, on as off: the key row on and then off, the
  // sound the other way round.
  await page.click('#sound-switch');
  let sound = await page.$eval('#sound-switch', (e) => e.checked);
  for (const on of [true, false]) {
    await page.reload();
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.deepEqual(await row(), { hidden: !on, shown: on });
    assert.deepEqual(await page.$$eval('#key-row-switch, #sound-switch', (e) => e.map((x) => x.checked)), [on, sound]);
    await page.click('#key-row-switch');
    await page.click('#sound-switch');
    sound = !sound;
  }
  await page.close();
});

// Started in landscape (80 columns), turned upright, then with the soft keyboard taking half
// the height: the text stays readable, and the cursor's cell and the Enter key stay in view.
test('a phone in landscape, turned upright, with the keyboard open: the cursor and Enter in view', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 851, height: 393, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  // The key row as a touch screen has it by default, whatever an earlier test switched.
  await page.evaluate(() => localStorage.removeItem('console.keyRow'));
  await page.reload();
  await waitForPrompt(page, 'NOCHMALS (J/N)');  // the cursor on row 15
  assert.equal(await page.$eval('#key-row', (e) => e.hidden), false);
  assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), 80);
  for (const [shape, viewport] of [['landscape', { width: 851, height: 393 }], ['upright', { width: 393, height: 851 }],
    ['keyboard open', { width: 393, height: 260 }]]) {
    await page.setViewport({ ...viewport, isMobile: true, hasTouch: true });
    await page.waitForFunction(() => {
      const view = window.visualViewport;
      const inView = (rect) => rect.top >= 0 && rect.bottom <= view.height + 0.5 && rect.left >= 0 && rect.right <= view.width + 0.5;
      const cursor = document.querySelector('#screen .row .cursor').getBoundingClientRect();
      const { top, left, height: cellHeight, width: cellWidth } = cursor;
      const enter = document.querySelector('#key-row button[data-key="Enter"]').getBoundingClientRect();
      // Not hidden under the key row either.
      const keyRow = document.getElementById('key-row').getBoundingClientRect();
      return inView({ top, bottom: top + cellHeight, left, right: left + cellWidth }) && inView(enter) &&
        top + cellHeight <= keyRow.top + 0.5 && Number(document.body.dataset.fontSize) >= 12;
    }, { timeout: 10000 }).catch(() => assert.fail(`${shape}: the cursor, the Enter key or the text size`));
  }
  await page.close();
});

// A module that arrives damaged (a captive portal, a cut download) is fetched anew by the
// retry; one the service worker refuses as another version's (409) makes the retry load the
// page anew.
test('a damaged module, then the server mended: the retry fetches it anew and plays', async () => {
  const cases = [
    { what: 'damaged', reply: { status: 200, contentType: 'application/wasm', body: Buffer.from('this is no module') }, said: /konnte nicht geladen werden/ },
    { what: 'another version', reply: { status: 409, body: '' }, said: /neue Version.*lädt die Seite neu/, reloads: true },
  ];
  for (const { what, reply, said, reloads } of cases) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    page.problems = [];
    await page.setRequestInterception(true);
    let damaged = true;
    page.on('request', (r) => {
      if (damaged && r.url().endsWith('lotto.wasm')) r.respond(reply);
      else r.continue();
    });
    await page.goto(`${baseUrl}lotto.html`);
    await page.waitForFunction(() => !document.getElementById('problem').hidden);
    const text = await page.$eval('#problem', (e) => e.innerText);
    assert.match(text, said, what);
    assert.doesNotMatch(text, /ASSERTIONS|Build with|Aborted|CompileError/, what);
    // The loading note goes with the failure: nothing is loading any more.
    assert.equal(await page.$eval('#status', (e) => e.textContent), '', what);
    damaged = false;
    if (reloads) await Promise.all([page.waitForNavigation(), page.click('#problem button')]);
    else await page.click('#problem button');
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.$eval('#problem', (e) => e.hidden), true, what);
    await context.close();
  }
});

test('a page whose scripts never run still says, after a while, that it could not load', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setRequestInterception(true);
  page.on('request', (r) => (r.url().endsWith('.js') ? r.abort() : r.continue()));
  await page.goto(`${baseUrl}lotto.html`);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('no-script')).visibility === 'visible', { timeout: 20000 });
  assert.match(await page.$eval('#no-script', (e) => e.textContent), /konnte nicht geladen werden/);
  await context.close();
  // Where the scripts run, the note is gone.
  const normal = await openProgram('lotto');
  await waitForPrompt(normal, 'NOCHMALS (J/N)');
  assert.equal(await normal.$('#no-script'), null);
  await normal.close();
});

test('an offset typed and printed at once from the browser prints at the typed offset', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  await page.waitForFunction(() => !document.getElementById('test-page').disabled);
  await page.evaluate(() => { window.print = () => {}; });
  await page.click('#test-page');
  await page.waitForFunction(() => document.body.dataset.sheet === 'test-page');
  // Typed, not left: the value takes effect as it is typed, with the focus still in the field.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('50');
  await page.waitForFunction(() => document.getElementById('sheet').style.getPropertyValue('--offset-left') === '50mm');
  // Whatever the field shows when the browser starts printing is what prints.
  await page.evaluate(() => {
    document.getElementById('offset-left').value = '60';
    window.dispatchEvent(new Event('beforeprint'));
  });
  assert.equal(await page.$eval('#sheet', (s) => s.style.getPropertyValue('--offset-left')), '60mm');
  // The alignment page fills every field to its last cell: at 60 mm it runs past an A4
  // sheet's edge. What is cut off there must not shrink the rest off the 10 cpi grid.
  assert.equal(await page.$eval('#sheet-edge', (e) => e.hidden), false);
  const pdfPath = join(work, 'test-page-60.pdf');
  writeFileSync(pdfPath, await page.pdf({ format: 'A4', printBackground: false }));
  const top = Number(await page.$eval('#offset-top', (e) => e.value));
  const { words } = wordsOfPdf(pdfPath, mmToPt(60), mmToPt(top));
  assert.ok(words.includes('1 2 ██') && words.includes('1 33 LPT1.offset'), words.slice(0, 8).join(' | '));
  // Typed on its way to an invalid value, a valid one passed (100 on the way to 1000): the
  // browser's print says the offset is invalid instead of printing the form at 100 mm, and
  // "Drucken" and "Testseite" say it at the field.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('1000');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /zwischen 0 und 100 mm/);
  const invalidPdf = join(work, 'test-page-invalid.pdf');
  writeFileSync(invalidPdf, await page.pdf({ format: 'A4', printBackground: false }));
  const printed = spawnSync('pdftotext', [invalidPdf, '-'], { encoding: 'utf8' });
  assert.equal(printed.status, 0, printed.stderr);
  assert.match(printed.stdout, /Nicht gedruckt: der Versatz ist ungültig/);
  assert.doesNotMatch(printed.stdout, /LPT1\.offset/);
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; window.dispatchEvent(new Event('afterprint')); });
  await page.click('#print');
  await page.click('#test-page');
  assert.equal(await page.evaluate(() => window.printed), 0);
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('60');
  // Another tab of the site changed it: this one follows, but a field being typed in keeps
  // what is typed until it is left.
  const other = await browser.newPage();
  await other.goto(`${baseUrl}transfer.html`);
  await other.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 7, top: 8 })));
  await page.bringToFront();
  await page.waitForFunction(() => document.getElementById('offset-top').value === '8');
  assert.equal(await page.$eval('#offset-left', (e) => e.value), '60');
  await page.$eval('#offset-left', (e) => e.blur());
  await page.waitForFunction(() => document.getElementById('offset-left').value === '7');
  assert.equal(await page.$eval('#sheet', (e) => e.style.getPropertyValue('--offset-left')), '7mm');
  await other.close();
  await page.close();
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

// The column count is chosen at the start from the width: 80 where they are readable at 12
// pixels, else 40, on either side of the line.
test('80 or 40 columns, by the window\'s width at the start', async () => {
  for (const [width, columns] of [[560, 40], [600, 80], [960, 80]]) {
    const page = await openProgram('lotto', { width, height: 700 });
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), columns, `${width} pixels`);
    await page.close();
  }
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
