// The terminal's size on the page: the column count chosen once at the start, as on a
// terminal (80, or 40 where 80 would not be readable), and the font fitted to the visual
// viewport, width and height, on every resize, rotation and opening of a soft keyboard.
// The text never shrinks below the readable size: what does not fit then scrolls, with the
// cursor kept in view.
'use strict';

const kReadableFontPx = 12;
const kLargestFontPx = 20;
const kAdvanceEm = 1233 / 2048;  // the shipped font's advance width
const kRows = 25;

function screenArea() {
  return document.getElementById('screen');
}

function viewportSize() {
  const viewport = window.visualViewport;
  return {
    width: Math.min(viewport?.width ?? Infinity, document.documentElement.clientWidth || window.innerWidth),
    height: viewport?.height ?? window.innerHeight,
  };
}

function availableWidth() {
  return Math.min(screenArea().clientWidth || Infinity, viewportSize().width);
}

// The height the screen may take: the viewport, less the key row where it is shown.
function availableHeight() {
  const row = document.getElementById('key-row');
  const rowHeight = row && !row.hidden ? row.getBoundingClientRect().height : 0;
  return viewportSize().height - rowHeight;
}

function columnsForScreen() {
  return availableWidth() >= 80 * kAdvanceEm * kReadableFontPx ? 80 : 40;
}

// The largest font at which the terminal's columns and rows fit the area, but never below
// the readable size. xterm.js rounds a cell to whole device pixels, so the size is checked
// against what it draws.
function fitTerminal(term) {
  const width = availableWidth();
  const height = availableHeight();
  const drawn = () => term.element.querySelector('.xterm-screen').getBoundingClientRect();
  let size = Math.min(kLargestFontPx, Math.floor((2 * width) / (term.cols * kAdvanceEm)) / 2);
  size = Math.max(kReadableFontPx, size);
  if (term.options.fontSize !== size) term.options.fontSize = size;
  for (let i = 0; i < 40 && size > kReadableFontPx && (drawn().width > width || drawn().height > height); ++i) {
    size -= 0.5;
    term.options.fontSize = size;
  }
  document.body.dataset.fontSize = String(size);
  keepCursorInView(term);
}

// Where the screen is larger than the viewport, the page scrolls so that the cursor's cell
// is in view (the key row stays at the viewport's bottom by itself).
function keepCursorInView(term) {
  const screen = term.element?.querySelector('.xterm-screen');
  if (!screen) return;
  const rect = screen.getBoundingClientRect();
  const cellWidth = rect.width / term.cols;
  const cellHeight = rect.height / term.rows;
  const buffer = term.buffer.active;
  const top = rect.top + buffer.cursorY * cellHeight;
  const viewport = viewportSize();
  const bottomLimit = availableHeight();
  if (top < 0) window.scrollBy(0, top);
  else if (top + cellHeight > bottomLimit) window.scrollBy(0, top + cellHeight - bottomLimit);
  const area = screenArea();
  const left = rect.left + buffer.cursorX * cellWidth;
  if (left < 0) area.scrollLeft += left;
  else if (left + cellWidth > viewport.width) area.scrollLeft += left + cellWidth - viewport.width;
}

// Fits now and after every change of the viewport or the area.
function keepTerminalFitted(term) {
  let refit = null;
  const scheduleFit = () => {
    cancelAnimationFrame(refit);
    refit = requestAnimationFrame(() => fitTerminal(term));
  };
  fitTerminal(term);
  window.addEventListener('resize', scheduleFit);
  window.addEventListener('orientationchange', scheduleFit);
  window.visualViewport?.addEventListener('resize', scheduleFit);
  new ResizeObserver(scheduleFit).observe(screenArea());
  const row = document.getElementById('key-row');
  if (row) new ResizeObserver(scheduleFit).observe(row);
}
