// The program's screen on the page, drawn as text: one element per row in #screen, holding the
// row's characters, with spans for colours and blink, and the cursor as a cell of its own. The
// program's module says what changed (the rows, the cursor, the scrolls, the bells); nothing
// here parses escape sequences or guesses. A screen reader's browse mode reads the rows, and
// text can be selected and copied as from any page.

import {
  kScreenRows, kUpdateFirstChangedRow, kUpdateLastChangedRow, kUpdateCursorRow, kUpdateCursorColumn,
  kUpdateCursorVisible, kUpdateCursorShape, kUpdateBells, kUpdateScrollCount, kUpdateHeaderLength,
  kUpdateNumbersPerScroll, kUpdateCellCharacterShift, kCursorUnderline, kCursorBlock, kCursorOwn,
} from 'console-tables';

const kBlankCell = (0x20 << kUpdateCellCharacterShift) | 7;
// The PC attribute's parts: foreground 0-15, background 0-7 (bits 4-6), blink (bit 7).
const kBlinkBit = 0x80;
// The cursor's shapes as the module numbers them; the shape a terminal shows when the
// program asked for none is a block.
const kCursorShapes = { [kCursorUnderline]: 'underline', [kCursorBlock]: 'block', [kCursorOwn]: 'block' };

// The classes of a run of cells in one attribute; the row's own colours are grey on black.
function attributeClasses(attribute) {
  if (attribute === 7) return '';
  const classes = [`f${attribute & 0x0f}`, `b${(attribute >> 4) & 0x07}`];
  if (attribute & kBlinkBit) classes.push('k');
  return classes.join(' ');
}

export class Screen {
  // `element` is null for a screen nobody sees (the alignment page's run).
  constructor(element, cols, rows = kScreenRows) {
    this.cols = cols;
    this.rows = rows;
    this.cells = new Int32Array(cols * rows).fill(kBlankCell);
    this.cursor = { row: 1, col: 1, visible: true, shape: kCursorOwn };
    this.listeners = [];
    this.rowElements = [];
    this.grid = null;
    if (!element) return;
    this.grid = document.createElement('div');
    this.grid.className = 'grid';
    for (let r = 0; r < rows; ++r) {
      const row = document.createElement('div');
      row.className = 'row';
      this.rowElements.push(row);
    }
    this.grid.append(...this.rowElements);
    element.append(this.grid);
    this.drawAll();
  }

  // Hears every update, after it is drawn: { first, last, scrolls, bells }.
  onUpdate(listener) {
    this.listeners.push(listener);
  }

  reset() {
    this.cells.fill(kBlankCell);
    this.cursor = { row: 1, col: 1, visible: true, shape: kCursorOwn };
    this.drawAll();
  }

  // The text of row `row` (1-based), every column.
  text(row) {
    let text = '';
    const start = (row - 1) * this.cols;
    for (let c = 0; c < this.cols; ++c) text += String.fromCodePoint(this.cells[start + c] >>> kUpdateCellCharacterShift);
    return text;
  }

  texts() {
    const texts = [];
    for (let r = 1; r <= this.rows; ++r) texts.push(this.text(r).trimEnd());
    return texts;
  }

  // One update from the module (see the browser platform's terminal session).
  show(update) {
    const first = update[kUpdateFirstChangedRow];
    const last = update[kUpdateLastChangedRow];
    const cursorRow = update[kUpdateCursorRow];
    const cursorCol = update[kUpdateCursorColumn];
    const visible = update[kUpdateCursorVisible];
    const shape = update[kUpdateCursorShape];
    const bells = update[kUpdateBells];
    const scrollCount = update[kUpdateScrollCount];
    const scrolls = [];
    let at = kUpdateHeaderLength;
    for (let i = 0; i < scrollCount; ++i, at += kUpdateNumbersPerScroll) {
      scrolls.push({ top: update[at], bottom: update[at + 1], count: update[at + 2] });
    }
    if (first > 0) this.cells.set(update.subarray(at, at + (last - first + 1) * this.cols), (first - 1) * this.cols);
    const before = this.cursor;
    this.cursor = { row: cursorRow, col: cursorCol, visible: visible === 1, shape };
    if (this.grid) {
      const redraw = new Set();
      for (let r = first; r > 0 && r <= last; ++r) redraw.add(r);
      if (before.row !== cursorRow || before.col !== cursorCol || before.visible !== this.cursor.visible ||
          before.shape !== shape) {
        redraw.add(before.row);
        redraw.add(cursorRow);
      }
      for (const r of redraw) this.draw(r);
    }
    for (const listener of this.listeners) listener({ first, last, scrolls, bells });
  }

  drawAll() {
    for (let r = 1; r <= this.rows; ++r) this.draw(r);
  }

  // A row as runs of one attribute; the cursor's cell is a span of its own (without a shape
  // while the program hides it, so its place stays known).
  draw(row) {
    const element = this.rowElements[row - 1];
    if (!element) return;
    const start = (row - 1) * this.cols;
    const cursorCol = this.cursor.row === row ? this.cursor.col : 0;
    const cursorShape = this.cursor.visible ? kCursorShapes[this.cursor.shape] ?? 'block' : 'hidden';
    // The blanks after the row's last character are drawn but not read: a screen reader
    // says an empty row as empty, not as 80 blanks.
    let lastText = 0;
    for (let c = this.cols; c >= 1; --c) {
      if ((this.cells[start + c - 1] >>> kUpdateCellCharacterShift) !== 0x20) {
        lastText = c;
        break;
      }
    }
    const parts = [];
    let runText = '';
    let runAttribute = -1;
    let runUnread = false;
    const endRun = () => {
      if (!runText) return;
      const classes = attributeClasses(runAttribute);
      if (classes || runUnread) {
        const span = document.createElement('span');
        if (classes) span.className = classes;
        if (runUnread) span.setAttribute('aria-hidden', 'true');
        span.textContent = runText;
        parts.push(span);
      } else {
        parts.push(runText);
      }
      runText = '';
    };
    for (let c = 1; c <= this.cols; ++c) {
      const cell = this.cells[start + c - 1];
      const attribute = cell & 0xff;
      const character = String.fromCodePoint(cell >>> kUpdateCellCharacterShift);
      const unread = c > lastText;
      if (c === cursorCol) {
        endRun();
        const span = document.createElement('span');
        span.className = `cursor ${cursorShape} ${attributeClasses(attribute)}`.trim();
        if (unread) span.setAttribute('aria-hidden', 'true');
        span.textContent = character;
        parts.push(span);
        runAttribute = -1;
        continue;
      }
      if (attribute !== runAttribute || unread !== runUnread) {
        endRun();
        runAttribute = attribute;
        runUnread = unread;
      }
      runText += character;
    }
    endRun();
    element.replaceChildren(...parts);
  }

  // The cursor's cell on the page, for keeping it in view and for an input method's window.
  cursorElement() {
    return this.grid?.querySelector('.cursor') ?? null;
  }
}
