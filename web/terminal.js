// The terminal on the page and every way of typing into it: xterm.js shows the renderer's
// bytes; keys, input methods, on-screen keyboards, dictation, paste and the page's own key
// row all become UTF-8 bytes for the program's key decoder, as a tty in raw mode hands them
// over. The terminal fits its area at any width, rings its bell where it can be seen and
// heard, and tells a screen reader every screen's new text in German.
'use strict';

// What the key row sends: the bytes the real keys send on a terminal.
const kKeyRow = [
  { label: 'Esc', name: 'Escape', bytes: '\x1b' },
  { label: 'Tab', name: 'Tabulator', bytes: '\t' },
  { label: '←', name: 'Pfeil links', bytes: '\x1b[D' },
  { label: '→', name: 'Pfeil rechts', bytes: '\x1b[C' },
  { label: 'Ende', name: 'Ende', bytes: '\x1b[F' },
  { label: 'Strg+Ende', name: 'Steuerung und Ende', bytes: '\x1b[1;5F' },
  { label: 'Einfg', name: 'Einfügen', bytes: '\x1b[2~' },
  { label: 'Entf', name: 'Entfernen', bytes: '\x1b[3~' },
  { label: 'Strg+C', name: 'Steuerung und C: Abbruch', bytes: '\x03' },
  { label: 'Enter', name: 'Eingabe', bytes: '\r' },
];

// Input events that carry text no key event brought: an on-screen keyboard, dictation, an
// input method's plain insert, a replacement offered by the keyboard.
const kTextInputTypes = new Set(['insertText', 'insertReplacementText', 'insertFromDictation', 'insertFromYank']);

// 80 columns need this many pixels at the smallest readable font size; a narrower screen (a
// phone) gets the 40-column mode, as a narrow terminal does.
const kReadableFontPx = 12;
const kLargestFontPx = 20;
const kAdvanceEm = 1233 / 2048;  // the shipped font's advance width
const kRows = 25;
// The program takes at most this much at a time, as from a tty's read.
const kChunkBytes = 256;
const kBellFlashMs = 150;
// An input event this soon after xterm.js handed text over belongs to the same key.
const kSameKeyMs = 50;
// The key that leaves the terminal for the page's buttons; Tab belongs to the entries.
const kLeaveKey = 'F6';

// The PC's sixteen text colours, as a colour display shows them.
const kPcColours = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

const kSoundKey = 'console.sound';
const kKeyRowKey = 'console.keyRow';

// What typing gave and the program has not taken yet, as byte chunks: a paste of any size
// waits here without ever being spread into one call's arguments.
class InputQueue {
  constructor() {
    this.chunks = [];
    this.waiter = null;
  }
  push(text) {
    const bytes = new TextEncoder().encode(text);
    for (let at = 0; at < bytes.length; at += kChunkBytes) this.chunks.push(bytes.subarray(at, at + kChunkBytes));
    if (bytes.length && this.waiter) this.waiter();
  }
  clear() {
    this.chunks = [];
  }
  get empty() {
    return this.chunks.length === 0;
  }
  take(max) {
    const taken = [];
    while (this.chunks.length && taken.length < max) {
      const chunk = this.chunks[0];
      const n = Math.min(max - taken.length, chunk.length);
      for (let i = 0; i < n; ++i) taken.push(chunk[i]);
      if (n === chunk.length) this.chunks.shift();
      else this.chunks[0] = chunk.subarray(n);
    }
    return taken;
  }
  // Resolves with 1 once there is input, or with 0 when the time is up (negative: never).
  wait(timeoutMs) {
    return new Promise((resolve) => {
      if (!this.empty) return resolve(1);
      const timer = timeoutMs < 0 ? null : setTimeout(() => { this.waiter = null; resolve(0); }, timeoutMs);
      this.waiter = () => { this.waiter = null; if (timer) clearTimeout(timer); resolve(1); };
    });
  }
}

function storedSwitch(key, fallback) {
  try {
    const value = localStorage.getItem(key);
    if (value === 'on') return true;
    if (value === 'off') return false;
  } catch (e) {
    // No storage (a private window may refuse it): the default serves.
  }
  return fallback;
}

function storeSwitch(key, on) {
  try {
    localStorage.setItem(key, on ? 'on' : 'off');
  } catch (e) {
    // Not kept; it still holds for this visit.
  }
}

function screenArea() {
  return document.getElementById('screen');
}

function availableWidth() {
  return screenArea().clientWidth || document.documentElement.clientWidth || window.innerWidth;
}

function columnsForScreen() {
  return availableWidth() >= 80 * kAdvanceEm * kReadableFontPx ? 80 : 40;
}

// The font size at which the terminal's columns fill the area without going past it. xterm.js
// rounds a cell to whole device pixels, so the size is checked against what it draws.
function fitTerminal(term) {
  const available = availableWidth();
  const drawnWidth = () => term.element.querySelector('.xterm-screen').getBoundingClientRect().width;
  let size = Math.min(kLargestFontPx, Math.floor((2 * available) / (term.cols * kAdvanceEm)) / 2);
  if (term.options.fontSize !== size) term.options.fontSize = size;
  for (let i = 0; i < 40 && drawnWidth() > available && size > 4; ++i) {
    size -= 0.5;
    term.options.fontSize = size;
  }
  document.body.dataset.fontSize = String(size);
}

// Every screen's new text, in reading order, for a screen reader: the rows that changed since
// the last announcement; a row that only grew (the echo of typing) gives what was added.
class Announcer {
  constructor(term, region) {
    this.term = term;
    this.region = region;
    this.last = [];
    this.timer = null;
  }
  rows() {
    const buffer = this.term.buffer.active;
    const rows = [];
    for (let i = 0; i < this.term.rows; ++i) rows.push(buffer.getLine(buffer.baseY + i)?.translateToString(true).trimEnd() ?? '');
    return rows;
  }
  soon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.announce(), 120);
  }
  announce() {
    const rows = this.rows();
    const changed = [];
    rows.forEach((row, i) => {
      const before = this.last[i] ?? '';
      if (row === before || row === '') return;
      changed.push(before && row.startsWith(before) ? row.slice(before.length).trim() : row);
    });
    this.last = rows;
    const text = changed.filter((t) => t !== '').join('\n');
    if (!text) return;
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    this.region.append(paragraph);
    while (this.region.childElementCount > 30) this.region.firstElementChild.remove();
  }
  reset() {
    this.last = [];
    this.region.replaceChildren();
  }
  say(text) {
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    this.region.append(paragraph);
  }
}

function count(what) {
  document.body.dataset[what] = String(Number(document.body.dataset[what] ?? 0) + 1);
}

// The bell: a flash of the screen's frame and, when the sound is on, a short tone.
class Bell {
  constructor(frame, soundSwitch) {
    this.frame = frame;
    this.sound = storedSwitch(kSoundKey, true);
    this.context = null;
    this.ringing = false;
    if (soundSwitch) {
      soundSwitch.checked = this.sound;
      soundSwitch.addEventListener('change', () => {
        this.sound = soundSwitch.checked;
        storeSwitch(kSoundKey, this.sound);
      });
    }
  }
  ring() {
    // Counts of what happened, kept on the page: a flash lasts only a moment, and a test (or
    // a slow machine) may look after it is over.
    count('bells');
    if (this.ringing) return;  // a burst of refusals (a long paste) is one flash
    this.ringing = true;
    count('flashes');
    this.frame.classList.add('bell');
    setTimeout(() => {
      this.frame.classList.remove('bell');
      this.ringing = false;
    }, kBellFlashMs);
    if (this.sound) this.tone();
  }
  tone() {
    count('tones');
    try {
      this.context ??= new AudioContext();
      const oscillator = this.context.createOscillator();
      const gain = this.context.createGain();
      oscillator.frequency.value = 880;
      gain.gain.value = 0.08;
      oscillator.connect(gain).connect(this.context.destination);
      oscillator.start();
      oscillator.stop(this.context.currentTime + 0.08);
    } catch (e) {
      // No audio here: the flash still shows.
    }
  }
}

function setUpKeyRow(term, input) {
  const row = document.getElementById('key-row');
  const toggle = document.getElementById('key-row-switch');
  if (!row) return;
  for (const key of kKeyRow) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = key.label;
    button.setAttribute('aria-label', key.name);
    button.dataset.key = key.label;
    // The focus stays in the terminal, so a phone's keyboard stays open.
    button.addEventListener('pointerdown', (e) => e.preventDefault());
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      input.push(key.bytes);
      if (document.activeElement === button) return;  // reached by keyboard: stay there
      term.focus();
    });
    row.append(button);
  }
  const touch = window.matchMedia('(pointer: coarse)').matches;
  const show = (on) => {
    row.hidden = !on;
    if (toggle) toggle.checked = on;
  };
  show(storedSwitch(kKeyRowKey, touch));
  if (toggle) {
    toggle.addEventListener('change', () => {
      storeSwitch(kKeyRowKey, toggle.checked);
      show(toggle.checked);
    });
  }
}

// Text that arrives as an input event without a key event: xterm.js leaves it alone in
// screen-reader mode. What xterm.js hands over for a key it hands over while the browser
// handles that key, moments before the input event that follows: that text is not taken
// twice. Measured by time, since a page the browser thinks hidden may hold back any task
// that would clear a mark.
function takeTextWithoutKeys(term, input) {
  let handedOverAt = -Infinity;
  term.onData(() => {
    handedOverAt = performance.now();
  });
  term.textarea.addEventListener('input', (e) => {
    if (!kTextInputTypes.has(e.inputType) || e.isComposing) return;
    const text = e.data ?? e.dataTransfer?.getData('text/plain') ?? '';
    term.textarea.value = '';
    if (text && performance.now() - handedOverAt > kSameKeyMs) input.push(text);
  });
}

// The terminal, opened in #screen, with its input queue. `onOutput` hears of every write.
async function openTerminal() {
  // The terminal measures its cells once, when it opens: the font must be there by then.
  try {
    await document.fonts.load('16px "CP437 Mono"');
  } catch (e) {
    // Without it the page's monospace font serves.
  }
  Terminal.strings.promptLabel = 'Eingabe für das Programm';
  Terminal.strings.tooMuchOutput = 'Viel neuer Text: die Zeilen einzeln lesen';
  const columns = columnsForScreen();
  const term = new Terminal({
    cols: columns,
    rows: kRows,
    fontFamily: 'CP437 Mono, monospace',
    fontSize: kReadableFontPx,
    screenReaderMode: true,
    // The program owns the whole screen: no history above its row 1.
    scrollback: 0,
    theme: kPcColours,
    cursorBlink: false,
    allowProposedApi: false,
    convertEol: false,
  });
  window.term = term;
  const area = screenArea();
  term.open(area);
  document.body.dataset.columns = String(columns);
  fitTerminal(term);
  // The column count stays as chosen at the start, as on a terminal; the font follows the
  // width, on a resize and on turning the phone.
  let refit = null;
  const scheduleFit = () => {
    cancelAnimationFrame(refit);
    refit = requestAnimationFrame(() => fitTerminal(term));
  };
  window.addEventListener('resize', scheduleFit);
  window.addEventListener('orientationchange', scheduleFit);
  new ResizeObserver(scheduleFit).observe(area);

  // xterm.js's own announcements are English and cut at 20 rows: ours say it all.
  const ownRegion = term.element.querySelector('.live-region');
  if (ownRegion) {
    ownRegion.setAttribute('aria-live', 'off');
    ownRegion.setAttribute('aria-hidden', 'true');
  }
  term.element.setAttribute('aria-label', `Bildschirm von ${document.body.dataset.program}`);

  const input = new InputQueue();
  const announcer = new Announcer(term, document.getElementById('announcer'));
  const bell = new Bell(area, document.getElementById('sound-switch'));
  term.onBell(() => bell.ring());
  term.onWriteParsed(() => announcer.soon());
  term.onData((data) => input.push(data));
  takeTextWithoutKeys(term, input);
  setUpKeyRow(term, input);
  // F6 leaves the terminal for the page's controls; every other key is the program's.
  term.attachCustomKeyEventHandler((e) => {
    if (e.key !== kLeaveKey) return true;
    if (e.type === 'keydown') {
      e.preventDefault();
      const next = document.querySelector('[data-after-terminal]');
      const focusable = next?.querySelector('button:not([disabled]), input, a[href]');
      (focusable ?? next)?.focus();
    }
    return false;
  });
  return { term, input, announcer };
}
