// Seeded random sessions, played on every platform: the Linux programs in tmux (the
// reference), the Windows programs under Wine in tmux, the web edition in headless Chromium.
// After every step each platform must show the Linux screen (text and cursor); at the end
// the exit status must agree, and transfer's printed bytes between Linux and Windows.
//
//   node tests/differential/run.mjs --seed S --sessions N [--platforms linux,windows,web] [--jobs J]
//
// --jobs plays that many sessions side by side (each waits mostly on its terminals).
//
// The first divergence of a session is reported with the seed, the program, the step and
// both screens, so that it can be replayed: --seed S --sessions 1 --first K plays session K.
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { typeWithKeyCodes } from '../lib/german-keyboard.mjs';
import { stopTmux, tmux } from '../lib/tmux.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
// The PC's colours as ANSI numbers, as the library's own table has them (the web build
// prints its tables, and tests/differential/run builds the web edition first).
const { kAnsiColourOfPc } = await import(pathToFileURL(join(root, 'build-web/generated/console-tables.js')).href);
const options = { seed: 1, sessions: 3, platforms: 'linux,windows,web', first: 0, jobs: 1 };
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, '');
  if (!(name in options)) {
    console.error(`usage: run --seed S --sessions N [--platforms linux,windows,web] [--first K] [--jobs J]`);
    process.exit(2);
  }
  options[name] = name === 'platforms' ? process.argv[i + 1] : Number(process.argv[i + 1]);
}
const platforms = options.platforms.split(',');
const linuxBin = process.env.NATIVE_BIN ?? join(root, 'build/bin');
const windowsBin = process.env.WINDOWS_BIN ?? join(root, 'build-windows/bin');
const site = process.env.WEB_SITE ?? join(root, 'build-web/site');
const work = mkdtempSync(join(tmpdir(), 'differential-'));

// --- The keys a session draws from ----------------------------------------------------------
// Each key as tmux sends it (a key name, or text with -l) and as the browser gets it (a key
// press, typed text with its key events as a German keyboard sends them, or text without
// one, as a phone or an input method gives it).
const kKeys = {
  letter: () => ({ text: pick('abcxyzABCXYZ019 .-/') }),
  umlaut: () => ({ text: pick(['ä', 'ö', 'ü', 'Ä', 'Ö', 'Ü', 'ß']) }),
  decomposed: () => ({ text: pick(['a\u0308', 'O\u0308', 'u\u0308', 'e\u0301']), noKey: true }),
  lacking: () => ({ text: pick(['€', '😀', '✓']), noKey: true }),
  typographic: () => ({ text: pick(['’', '„', '“', '–', '…']), noKey: true }),
  editing: () => pick([
    { tmux: 'Left', web: 'ArrowLeft' }, { tmux: 'Right', web: 'ArrowRight' },
    { tmux: 'End', web: 'End', raw: '\x1b[F' }, { tmux: 'C-End', web: 'Control+End' },
    { tmux: 'IC', web: 'Insert' }, { tmux: 'DC', web: 'Delete' }, { tmux: 'BSpace', web: 'Backspace' },
    { tmux: 'Escape', web: 'Escape' }, { tmux: 'Tab', web: 'Tab' },
  ]),
  refused: () => pick([
    { tmux: 'F2', web: 'F2' }, { tmux: 'Up', web: 'ArrowUp' }, { tmux: 'PPage', web: 'PageUp' },
    { tmux: 'M-Left', web: 'Alt+ArrowLeft' }, { tmux: 'M-DC', web: 'Alt+Delete' }, { tmux: 'M-a', web: 'Alt+a' },
    { tmux: 'C-Left', web: 'Control+ArrowLeft' }, { tmux: 'F5', web: 'F5' },
    { tmux: 'Home', web: 'Home', omit: ['windows'] },
    { tmux: 'F6', web: 'F6', omit: ['web'] },
  ]),
  long: () => ({ text: 'x'.repeat(30 + Math.floor(random() * 60)) }),
};
// What a test vehicle cannot deliver is sent otherwise, or left out, for that platform:
// - tmux sends End in a form Wine's console does not read: to Wine it goes as the xterm's
//   own sequence (`raw`).
// - A bell is not compared: Wine's console does not pass it on, and the screen does not show it.
// - Blinking is not compared with Windows: a console cell has no blink (Wine's console drops it),
//   and Wine shows its console's default colours (white on black) as the terminal's defaults,
//   so the terminal's default colours count as white on black everywhere.
// - Keys the programs refuse (the screen stays) are left out where the vehicle does
//   something else with them (`omit`): in the browser F6 (the page's key to leave the
//   screen); under Wine Home, which its console makes of no sequence tmux can
//   send (the key record's translation of Home has its own unit test).
// - Ctrl-Z and Ctrl-W are typed as characters (→ and ↨), so a platform cannot simply leave
//   them out: they are not in the table. Under Wine Ctrl-Z stops Wine itself; in a browser
//   Ctrl-W closes the tab before the page sees it.

// --- A small seeded generator (mulberry32), so a seed gives the same sessions anywhere ------
let state = 0;
function random() {
  state = (state + 0x6d2b79f5) | 0;
  let t = Math.imul(state ^ (state >>> 15), 1 | state);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
function pick(items) {
  return items[Math.floor(random() * items.length)];
}

function junk() {
  const kinds = Object.keys(kKeys);
  const keys = [];
  const n = 1 + Math.floor(random() * 5);
  for (let i = 0; i < n; ++i) keys.push(kKeys[pick(kinds)]());
  return keys;
}
const enter = { tmux: 'Enter', web: 'Enter' };
const escape = { tmux: 'Escape', web: 'Escape' };
const text = (t) => ({ text: t });

// One session: a program, 80 or 40 columns, and its steps (each a few keys, then the screen
// is compared); the answers keep the dialogue moving, the junk tries the line editor.
function session(index) {
  state = (options.seed * 1000003 + index) | 0;
  random();
  const program = pick(['lotto', 'guess', 'transfer']);
  const columns = random() < 0.3 ? 40 : 80;
  const steps = [];
  if (program === 'lotto') {
    const draws = 1 + Math.floor(random() * 3);
    for (let d = 0; d < draws; ++d) {
      steps.push(junk(), [escape, text(pick(['J', 'j'])), enter]);
    }
    steps.push(junk(), [escape, text(pick(['x', 'ja', '']))], [escape, text('N'), enter]);
  } else if (program === 'guess') {
    steps.push(junk(), [escape, text('J'), enter]);
    const tries = 2 + Math.floor(random() * 4);
    for (let t = 0; t < tries; ++t) {
      steps.push(junk(), [escape, text(pick(['0', '51', '-3', '2.5', 'x', String(1 + Math.floor(random() * 50))])), enter]);
    }
    steps.push(junk(), [{ tmux: 'C-c', web: 'Control+c' }]);
  } else {
    const answers = ['Müller', 'Hans', 'Hauptstraße 1', '1234567890', 'Sparkasse Köln', '60050101',
      'Rechnung 4711', 'O’Neil – „gut“', '', '150', 'Erika Mustermann', '16.12.2026'];
    steps.push([enter]);
    for (const answer of answers) {
      steps.push(junk(), [escape, ...(answer ? [text(answer)] : []), enter]);
    }
  }
  return { index, program, columns, steps };
}

// --- tmux, for Linux and Windows -------------------------------------------------------------
const sockets = new Set();  // every tmux server started, stopped at the end whatever failed
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

class TmuxPlatform {
  constructor(name, command, folder, compared = {}) {
    this.name = name;
    this.command = command;
    this.folder = folder;
    this.compared = compared;
  }
  async start(s, printed) {
    this.socket = `differential-${process.pid}-${basename(this.folder)}-${this.name}`;
    sockets.add(this.socket);
    stopTmux(this.socket);
    const width = s.columns === 40 ? 60 : 80;
    this.status = join(this.folder, `${this.name}.status`);
    rmSync(this.status, { force: true });
    tmux(this.socket, '-f', '/dev/null', 'new-session', '-d', '-x', String(width), '-y', '25',
      `cd ${this.folder} && TERM=xterm-256color LC_ALL=C.UTF-8 LPT1='${printed.path}' ${this.command(s.program)}; echo $? > ${this.status}; sleep 600`);
    tmux(this.socket, 'set-option', '-g', 'status', 'off');
  }
  screen() {
    const rows = tmux(this.socket, 'capture-pane', '-p', '-e', '-N').stdout.split('\n').slice(0, 25).map(cellsOfSgrRow);
    const cursor = tmux(this.socket, 'display', '-p', '#{cursor_y},#{cursor_x}').stdout.trim();
    return { rows, cursor };
  }
  async send(key) {
    // Keys after the program's end would go to the shell behind it; on every platform they
    // go nowhere.
    if (existsSync(this.status) || key.omit?.includes(this.name)) return;
    if (key.text !== undefined) {
      if (key.text) tmux(this.socket, 'send-keys', '-l', '--', key.text);
    } else if (this.name === 'windows' && key.raw) {
      tmux(this.socket, 'send-keys', '-l', key.raw);
    } else {
      tmux(this.socket, 'send-keys', key.tmux);
    }
  }
  async ended(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (existsSync(this.status)) {
        const status = readFileSync(this.status, 'utf8').trim();
        if (status) return Number(status);
      }
      await sleep(50);
    }
    return null;
  }
  async stop() {
    stopTmux(this.socket);
  }
}

// --- The web edition ---------------------------------------------------------------------------
let browser = null;
let server = null;
let baseUrl = null;
async function startBrowser() {
  const require = createRequire(join(root, 'web/package.json'));
  const puppeteer = require('puppeteer-core');
  server = spawn('node', [join(root, 'web/serve.mjs'), site, '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  baseUrl = await new Promise((r) => server.stdout.once('data', (d) => r(String(d).trim())));
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium-headless-shell',
    headless: 'shell',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-quic', `--user-data-dir=${join(work, 'profile')}`],
  });
}

class WebPlatform {
  constructor() {
    this.name = 'web';
    this.compared = {};
  }
  async start(s) {
    this.page = await browser.newPage();
    await this.page.setViewport({ width: s.columns === 40 ? 400 : 1024, height: 800 });
    await this.page.goto(`${baseUrl}${s.program}.html`);
    await this.page.waitForFunction(() => document.querySelector('#screen .row') && document.body.dataset.state === 'running');
    this.cdp = await this.page.createCDPSession();
  }
  // The screen as the page shows it: each row's characters with the colours of their spans
  // (the PC's attributes, told as the terminal's palette numbers tmux reports), and the
  // cursor's cell.
  async screen() {
    return this.page.evaluate((paletteOfPc) => {
      const palette = (pc) => String(pc >= 8 ? 8 + paletteOfPc[pc - 8] : paletteOfPc[pc]);
      const rows = [];
      let cursor = '';
      document.querySelectorAll('#screen .row').forEach((row, r) => {
        const cells = [];
        for (const node of row.childNodes) {
          const classes = node.nodeType === Node.ELEMENT_NODE ? [...node.classList] : [];
          const number = (prefix) => classes.find((c) => new RegExp(`^${prefix}\\d+$`).test(c))?.slice(1);
          const fg = number('f') === undefined ? 'default' : palette(Number(number('f')));
          const bg = number('b') === undefined ? 'default' : palette(Number(number('b')));
          if (classes.includes('cursor')) cursor = `${r},${cells.length}`;
          for (const char of node.textContent) cells.push({ char, fg, bg, blink: classes.includes('k') });
        }
        rows.push(cells);
      });
      return { rows, cursor };
    }, kAnsiColourOfPc);
  }
  async send(key) {
    if (key.omit?.includes(this.name)) return;
    await this.page.focus('#keyboard');
    if (key.text !== undefined) {
      if (!key.text) return;
      if (key.noKey) {
        await this.cdp.send('Input.insertText', { text: key.text });
        return;
      }
      await typeWithKeyCodes(this.cdp, key.text);
      return;
    }
    const parts = key.web.split('+');
    const main = parts.pop();
    for (const modifier of parts) await this.page.keyboard.down(modifier);
    await this.page.keyboard.press(main);
    for (const modifier of parts.reverse()) await this.page.keyboard.up(modifier);
  }
  async ended(timeoutMs) {
    try {
      await this.page.waitForFunction(() => document.body.dataset.state === 'ended', { timeout: timeoutMs });
      return Number(await this.page.evaluate(() => document.body.dataset.status));
    } catch {
      return null;
    }
  }
  async stop() {
    await this.page?.close();
  }
}

// --- Screens ----------------------------------------------------------------------------------
// A row as tmux captures it with its colours (-e): the characters, each with the colours the
// SGR sequences before it set.
function cellsOfSgrRow(row) {
  const cells = [];
  let fg = 'default';
  let bg = 'default';
  let blink = false;
  let inverse = false;
  const sgr = /\x1b\[([0-9;:]*)m/y;
  for (let i = 0; i < row.length;) {
    sgr.lastIndex = i;
    const m = sgr.exec(row);
    if (m) {
      const codes = (m[1] || '0').split(/[;:]/).map(Number);
      for (let k = 0; k < codes.length; ++k) {
        const c = codes[k];
        if (c === 0) [fg, bg, blink, inverse] = ['default', 'default', false, false];
        else if (c === 5 || c === 6) blink = true;
        else if (c === 25) blink = false;
        else if (c === 7) inverse = true;
        else if (c === 27) inverse = false;
        else if (c >= 30 && c <= 37) fg = String(c - 30);
        else if (c >= 90 && c <= 97) fg = String(c - 90 + 8);
        else if (c === 39) fg = 'default';
        else if (c >= 40 && c <= 47) bg = String(c - 40);
        else if (c >= 100 && c <= 107) bg = String(c - 100 + 8);
        else if (c === 49) bg = 'default';
        else if ((c === 38 || c === 48) && codes[k + 1] === 5) {
          if (c === 38) fg = String(codes[k + 2]); else bg = String(codes[k + 2]);
          k += 2;
        } else if ((c === 38 || c === 48) && codes[k + 1] === 2) {
          const rgb = `#${((codes[k + 2] << 16) | (codes[k + 3] << 8) | codes[k + 4]).toString(16)}`;
          if (c === 38) fg = rgb; else bg = rgb;
          k += 4;
        }
      }
      i = m.index + m[0].length;
      continue;
    }
    const char = String.fromCodePoint(row.codePointAt(i));
    i += char.length;
    cells.push(inverse ? { char, fg: bg, bg: fg, blink } : { char, fg, bg, blink });
  }
  return cells;
}

// A screen as compared: each row's text, then the colours of the rows that show any other
// than white on black, then the cursor. A blank's foreground does not show and is not
// compared; the terminal's default colours are white on black (see the table above).
function shown(screen, { blink = true } = {}) {
  const text = screen.rows.map((cells) => cells.map((c) => c.char).join('').trimEnd());
  const colours = [];
  screen.rows.forEach((cells, r) => {
    const runs = [];
    // Cells a terminal never wrote (tmux leaves them out) are blanks; every screen is at most
    // 80 columns wide.
    const row = [...cells, ...Array.from({ length: Math.max(0, 80 - cells.length) }, () => ({ char: ' ', bg: 'default' }))];
    row.forEach((c, x) => {
      const bg = c.bg === 'default' ? '0' : c.bg;
      const last = runs.at(-1);
      if (c.char === ' ') {
        // A blank shows only its background: it joins the run before it, or opens one that
        // the next character gives its colour.
        if (last && last.bg === bg) last.to = x;
        else runs.push({ key: `-/${bg}`, bg, from: x, to: x });
        return;
      }
      const key = `${c.fg === 'default' ? '7' : c.fg}/${bg}${blink && c.blink ? ' blink' : ''}`;
      if (last && last.key === `-/${bg}`) last.key = key;
      if (last && last.key === key) last.to = x;
      else runs.push({ key, bg, from: x, to: x });
    });
    const plain = runs.every((run) => run.key === '-/0' || run.key === '7/0');
    if (!plain) colours.push(`row ${r}: ${runs.map((run) => `${run.from}-${run.to} ${run.key}`).join(', ')}`);
  });
  return [...text, ...colours, `cursor ${screen.cursor}`].join('\n');
}

// --- Playing ----------------------------------------------------------------------------------
// The reference's screen once two looks 250 ms apart agree.
async function settled(platform) {
  let before = await platform.screen();
  for (let i = 0; i < 200; ++i) {
    await sleep(250);
    const now = await platform.screen();
    if (shown(now) === shown(before)) return now;
    before = now;
  }
  return before;
}

async function reaches(platform, expected, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  let now = '';
  while (Date.now() < deadline) {
    now = shown(await platform.screen(), platform.compared);
    if (now === expected) return null;
    await sleep(50);
  }
  return now;
}

// A terminal tells a lone Esc from Alt with the next key by the silence after it (40 ms), and
// waits for a combining mark after a letter that ends a burst: each key is sent as a burst
// of its own, and an Esc with a silence after it, on every platform alike.
async function sendKey(platform, key) {
  await platform.send(key);
  await sleep(key.tmux === 'Escape' ? 200 : 40);
}

function describeKeys(keys) {
  return keys.map((k) => (k.text !== undefined ? JSON.stringify(k.text) : k.tmux)).join(' ');
}

async function play(s, folder) {
  const printed = { path: join(folder, 'printed.prn') };
  const linux = new TmuxPlatform('linux', (p) => join(linuxBin, p), folder);
  const others = [];
  if (platforms.includes('windows')) {
    others.push(new TmuxPlatform('windows', (p) => `wine ${join(windowsBin, `${p}.exe`)}`, folder, { blink: false }));
  }
  if (platforms.includes('web')) others.push(new WebPlatform());
  const label = `seed ${options.seed}, session ${s.index} (${s.program}, ${s.columns} columns)`;
  // The reference first: its screen after every step, its status and what it printed.
  rmSync(printed.path, { force: true });
  await linux.start(s, printed);
  const screens = [await settled(linux)];
  for (const step of s.steps) {
    for (const key of step) await sendKey(linux, key);
    screens.push(await settled(linux));
  }
  const status = await linux.ended(20000);
  await linux.stop();
  const linuxPrinted = existsSync(printed.path) ? readFileSync(printed.path) : Buffer.alloc(0);
  for (const platform of others) {
    const windowsPrinted = { path: platform.name === 'windows' ? `Z:${join(folder, 'printed-windows.prn').replaceAll('/', '\\')}` : '' };
    rmSync(join(folder, 'printed-windows.prn'), { force: true });
    await platform.start(s, windowsPrinted);
    try {
      for (let k = 0; k <= s.steps.length; ++k) {
        const expected = shown(screens[k], platform.compared);
        const seen = await reaches(platform, expected);
        if (seen !== null) {
          return `${label}: ${platform.name} diverges before step ${k}` +
            `${k > 0 ? ` (after the keys ${describeKeys(s.steps[k - 1])})` : ''}\n--- linux\n${expected}\n--- ${platform.name}\n${seen}`;
        }
        if (k < s.steps.length) for (const key of s.steps[k]) await sendKey(platform, key);
      }
      const theirs = await platform.ended(20000);
      if (theirs !== status) return `${label}: ${platform.name} ended with status ${theirs}, linux with ${status}`;
      if (platform.name === 'windows') {
        const file = join(folder, 'printed-windows.prn');
        const bytes = existsSync(file) ? readFileSync(file) : Buffer.alloc(0);
        if (!bytes.equals(linuxPrinted)) return `${label}: windows printed ${bytes.length} bytes, linux ${linuxPrinted.length}, not the same`;
      }
    } finally {
      await platform.stop();
    }
  }
  return null;
}

let divergent = 0;
try {
  if (platforms.includes('windows')) {
    process.env.WINEPREFIX ??= join(work, 'wineprefix');
    process.env.WINEDEBUG ??= '-all';
    spawnSync('wineboot', ['-i'], { stdio: 'ignore' });
  }
  if (platforms.includes('web')) await startBrowser();
  // Sessions are handed out in order to the jobs; each job plays in a folder of its own.
  let next = options.first;
  const job = async (n) => {
    const folder = join(work, `job${n}`);
    mkdirSync(folder);
    while (next < options.first + options.sessions) {
      const s = session(next++);
      const divergence = await play(s, folder);
      if (divergence) {
        divergent += 1;
        console.log(divergence);
      } else {
        console.log(`seed ${options.seed}, session ${s.index} (${s.program}, ${s.columns} columns, ${s.steps.length} steps): the same on ${platforms.join(', ')}`);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, options.jobs) }, (_, n) => job(n)));
} finally {
  for (const socket of sockets) stopTmux(socket);
  await browser?.close();
  server?.kill();
  if (platforms.includes('windows')) spawnSync('wineserver', ['-k'], { stdio: 'ignore' });
  rmSync(work, { recursive: true, force: true });
}
console.log(`${options.sessions} sessions, ${divergent} divergent`);
process.exit(divergent === 0 ? 0 : 1);
