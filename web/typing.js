// Every way of typing, as one stream of UTF-8 bytes for the program's key decoder, as a tty in
// raw mode hands them over. One text area of the page's own takes them all: keys (turned into
// what a terminal sends), an input method's composition (its text once, when it is
// committed), on-screen keyboards, dictation, paste, drop and the key row. The text area
// never keeps what was typed: each piece of text goes to the program once, from the one
// event that carries it, whatever the timing.

// The program takes at most this much at a time, as from a tty's read.
const kChunkBytes = 256;
// The key that leaves the screen for the page's buttons; Tab belongs to the entries.
const kLeaveKey = 'F6';
// Esc in the kitty keyboard protocol's form: the key decoder takes it at once, where a lone
// ESC byte has to wait for silence to be told from the start of a sequence.
export const kEscapeBytes = '\x1b[27u';

// Keys a terminal sends a sequence for, in xterm's forms (with a modifier number m:
// CSI 1;m X and CSI n;m ~). F6 is missing: it leaves the screen.
const kLetterKeys = { ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D', Home: 'H', End: 'F' };
const kSs3Keys = { F1: 'P', F2: 'Q', F3: 'R', F4: 'S' };
const kTildeKeys = {
  Insert: 2, Delete: 3, PageUp: 5, PageDown: 6,
  F5: 15, F7: 18, F8: 19, F9: 20, F10: 21, F11: 23, F12: 24,
};
// Ctrl with these characters makes the control codes a terminal sends for them.
const kControlCharacters = { '@': 0, ' ': 0, '2': 0, '[': 0x1b, '\\': 0x1c, ']': 0x1d, '^': 0x1e, '6': 0x1e, '_': 0x1f };
// Left to the browser with Ctrl: paste (the paste event brings the text), and the
// terminal-style copy and paste with Shift.
const kBrowserControlKeys = new Set(['v', 'V']);

// Input events that carry text no key event brought: an on-screen keyboard, dictation, an
// input method's plain insert, a drop.
const kTextInputTypes = new Set(['insertText', 'insertFromDictation', 'insertFromYank', 'insertFromDrop', 'insertFromPaste']);
// Input events that end a line, as Enter does.
const kLineBreakInputTypes = new Set(['insertLineBreak', 'insertParagraph']);

// A line break in text that is not typed key by key (a paste, dictation) ends the line, as
// Enter; CR LF is one break.
export function linesAsEnter(text) {
  return text.replace(/\r\n|\r|\n/g, '\r');
}

// A key's character as typed with Alt or Ctrl+Alt: a plain letter or digit is a terminal's
// Alt combination, on whatever key the layout has it (German Z, French A); anything else is
// what the layout typed with AltGr (on Windows AltGr reports Ctrl+Alt; on a Mac, Option
// types characters with Alt), which never types a plain letter or digit.
function isKeysOwnCharacter(e) {
  return /^[a-zA-Z0-9]$/.test(e.key);
}

// What a terminal sends for the key, or null for a key that is not the program's (it is left
// to the browser, an input method or the text events).
export function keyBytes(e) {
  if (e.metaKey || e.isComposing || e.keyCode === 229) return null;
  const altGraph = e.getModifierState?.('AltGraph') ?? false;
  const alt = e.altKey && !altGraph;
  const ctrl = e.ctrlKey && !altGraph;
  const modifier = 1 + (e.shiftKey ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  const key = e.key;
  if (key in kLetterKeys) return modifier > 1 ? `\x1b[1;${modifier}${kLetterKeys[key]}` : `\x1b[${kLetterKeys[key]}`;
  if (key in kSs3Keys) return modifier > 1 ? `\x1b[1;${modifier}${kSs3Keys[key]}` : `\x1bO${kSs3Keys[key]}`;
  if (key in kTildeKeys) return modifier > 1 ? `\x1b[${kTildeKeys[key]};${modifier}~` : `\x1b[${kTildeKeys[key]}~`;
  const altPrefix = alt ? '\x1b' : '';
  switch (key) {
    case 'Enter': return `${altPrefix}\r`;
    case 'Tab': return e.shiftKey ? '\x1b[Z' : `${altPrefix}\t`;
    case 'Backspace': return altPrefix + (ctrl ? '\x08' : '\x7f');
    case 'Escape': return alt ? '\x1b\x1b' : kEscapeBytes;
    default: break;
  }
  if ([...key].length !== 1) return null;  // Dead, Unidentified, Shift, Process, ...
  if (ctrl && alt) return isKeysOwnCharacter(e) ? `\x1b${String.fromCharCode(key.toUpperCase().charCodeAt(0) & 0x1f)}` : key;
  if (ctrl) {
    if (e.shiftKey && /^[a-zA-Z]$/.test(key)) return null;  // Ctrl+Shift+C/V: the browser's copy and paste
    if (kBrowserControlKeys.has(key)) return null;
    if (/^[a-zA-Z]$/.test(key)) return String.fromCharCode(key.toUpperCase().charCodeAt(0) & 0x1f);
    if (key in kControlCharacters) return String.fromCharCode(kControlCharacters[key]);
    return null;  // Ctrl with + - 0 and the rest: the browser's zoom and shortcuts
  }
  if (alt) return isKeysOwnCharacter(e) ? `\x1b${key}` : key;
  return key;
}

// What typing gave and the program has not taken yet, as byte chunks: a paste of any size
// waits here without ever being spread into one call's arguments.
export class InputQueue {
  constructor() {
    this.chunks = [];
    this.waiter = null;
    this.listeners = [];
  }
  // Hears every text typed, before the program takes it.
  onPush(listener) {
    this.listeners.push(listener);
  }
  push(text) {
    for (const listener of this.listeners) listener(text);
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

// The text area's events, each piece of text taken from the one event that carries it:
// a key's from its keydown (the browser then inserts nothing), a composition's from its
// compositionend, any other text from its beforeinput. `refuse` rings the bell for what
// cannot be typed; `leave` moves on to the page's controls.
export function takeTyping(area, input, refuse, leave) {
  let composing = false;
  const forget = () => {
    if (!composing) area.value = '';
  };
  area.addEventListener('keydown', (e) => {
    if (e.key === kLeaveKey && !e.isComposing) {
      e.preventDefault();
      leave();
      return;
    }
    if (composing) return;
    const bytes = keyBytes(e);
    if (bytes === null) return;
    e.preventDefault();
    input.push(bytes);
  });
  area.addEventListener('compositionstart', () => {
    composing = true;
    area.classList.add('composing');
  });
  area.addEventListener('compositionend', (e) => {
    composing = false;
    area.classList.remove('composing');
    if (e.data) input.push(linesAsEnter(e.data));
    forget();
  });
  area.addEventListener('beforeinput', (e) => {
    // A composition's text goes once, at its end; the events on its way are its drafts.
    if (composing || e.isComposing || e.inputType === 'insertCompositionText' ||
        e.inputType === 'insertFromComposition' || e.inputType === 'deleteByComposition') return;
    if (kLineBreakInputTypes.has(e.inputType)) {
      e.preventDefault();
      input.push('\r');
    } else if (e.inputType === 'deleteContentBackward') {
      e.preventDefault();
      input.push('\x7f');
    } else if (kTextInputTypes.has(e.inputType)) {
      const text = e.data ?? e.dataTransfer?.getData('text/plain') ?? '';
      e.preventDefault();
      if (text) input.push(linesAsEnter(text));
    } else {
      // A keyboard's correction (what it replaces cannot be told here), or a deletion other
      // than one character back: refused, never applied to text the program does not hold.
      e.preventDefault();
      refuse();
    }
  });
  // Whatever reached the text area all the same (an event that could not be cancelled) is
  // not kept: the next piece of text must not be read together with it.
  area.addEventListener('input', forget);
  area.addEventListener('paste', (e) => {
    e.preventDefault();
    const text = e.clipboardData?.getData('text/plain') ?? '';
    if (text) input.push(linesAsEnter(text));
  });
}
