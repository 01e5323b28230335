// Every way of typing, as one stream of UTF-8 bytes for the program's key decoder, as a tty
// in raw mode hands them over: keys (through xterm.js), an input method's composition,
// on-screen keyboards, dictation, a keyboard's replacement, paste, the page's key row.
'use strict';

// The program takes at most this much at a time, as from a tty's read.
const kChunkBytes = 256;
// Input events that carry text no key event brought: an on-screen keyboard, dictation, an
// input method's plain insert.
const kTextInputTypes = new Set(['insertText', 'insertFromDictation', 'insertFromYank', 'insertFromDrop']);
// How long xterm.js may take to send a composition's text before what came after it goes.
const kCompositionSentMs = 1000;
// Input events that end a line, as Enter does.
const kLineBreakInputTypes = new Set(['insertLineBreak', 'insertParagraph']);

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

// Text that arrives as an input event: xterm.js leaves it alone in screen-reader mode. A key
// xterm.js took is told apart by what it is, not by the time: the text xterm.js handed over
// since the last key went down is that key's, and the input event that the same key brings
// (the same text) is not taken again. Any other text is new, however soon it follows.
function takeTextWithoutKeys(term, input, refuse) {
  const area = term.textarea;
  let keyText = '';  // what xterm.js handed over for the key that is down, not yet matched
  let keyDown = false;
  // Heard on the way down to the text area, before xterm.js's own listener there hands the
  // key's text over: a listener on the text area itself would run after it, and the key's
  // text would then count as new when the browser inserts it.
  window.addEventListener('keydown', (e) => {
    if (e.target !== area) return;
    keyDown = true;
    keyText = '';
  }, true);
  window.addEventListener('keyup', (e) => {
    if (e.target !== area) return;
    keyDown = false;
    keyText = '';
  }, true);
  // Text held back while xterm.js still has a composition's text to send (see below).
  let held = null;
  const release = () => {
    const texts = held ?? [];
    held = null;
    for (const text of texts) input.push(text);
  };
  term.onData((data) => {
    if (held) {
      // The composition's text, now taken (terminal.js hears it first): what came after it
      // follows.
      release();
      return;
    }
    if (keyDown) keyText += data;
  });
  // The text area keeps what was typed until every reader of it is done: xterm.js's
  // composition helper reads it once the composition has ended, in a task of its own.
  let composing = false;
  let clearing = null;
  const clearSoon = () => {
    clearTimeout(clearing);
    clearing = setTimeout(() => {
      if (!composing) area.value = '';
    }, 0);
  };
  area.addEventListener('compositionstart', () => {
    composing = true;
    clearTimeout(clearing);
  });
  // xterm.js sends a composition's text in a task of its own after the composition ended;
  // text that comes in the meantime (the space a phone's keyboard sends with the word) waits
  // for it, so the two keep their order. Should xterm.js send nothing after all, the held
  // text goes after a moment.
  area.addEventListener('compositionend', (e) => {
    composing = false;
    if (!e.data) return;
    held ??= [];
    setTimeout(() => {
      if (held) release();
      clearSoon();
    }, kCompositionSentMs);
  });
  const deliver = (text) => (held ? held.push(text) : input.push(text));
  // Taken before the text area changes: the beforeinput event carries the whole text (an
  // input event's data leaves out a line break that comes with it).
  area.addEventListener('input', (e) => {
    if (!composing && !e.isComposing && !held) clearSoon();
  });
  area.addEventListener('beforeinput', (e) => {
    if (e.isComposing) return;
    if (kLineBreakInputTypes.has(e.inputType)) {
      deliver('\r');
      return;
    }
    if (e.inputType === 'insertReplacementText') {
      // What a keyboard's correction replaces cannot be told here: it is refused, never
      // appended to the word it was meant to replace.
      refuse();
      return;
    }
    if (!kTextInputTypes.has(e.inputType)) return;
    let text = e.data ?? e.dataTransfer?.getData('text/plain') ?? '';
    if (keyText && text === keyText) {
      keyText = '';
      text = '';
    }
    // A line break in dictated or inserted text ends the line, as Enter.
    if (text) deliver(text.replace(/\r?\n/g, '\r'));
  });
}
