// The screen's size on the page: the column count chosen once at the start, as on a terminal
// (80, or 40 where 80 would not be readable), and the font fitted to the visual viewport,
// width and height, on every resize, rotation and opening of a soft keyboard. A pinch zoom
// is left out: it enlarges, as the user asked. The text never shrinks below the readable
// size: what does not fit then scrolls, with the cursor kept in view.

const kReadableFontPx = 12;
const kLargestFontPx = 20;
// The shipped font's advance width and line height (ascent and descent), in em. Its box
// drawing glyphs reach a little beyond both, so rows of them join.
const kAdvanceEm = 1233 / 2048;
const kLineEm = (1901 + 483) / 2048;

export function screenArea() {
  return document.getElementById('screen');
}

// The visual viewport as it is at a zoom of 1: a pinch zoom makes it smaller, but must not
// make the text smaller.
function viewportSize() {
  const viewport = window.visualViewport;
  const scale = viewport?.scale || 1;
  return {
    width: Math.min((viewport?.width ?? Infinity) * scale, document.documentElement.clientWidth || window.innerWidth),
    height: (viewport?.height ?? window.innerHeight) * scale,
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

export function columnsForScreen() {
  return availableWidth() >= 80 * kAdvanceEm * kReadableFontPx ? 80 : 40;
}

// A row's height in whole pixels, so rows of coloured cells meet without seams.
function rowHeightPx(fontPx) {
  return Math.round(fontPx * kLineEm);
}

function setFontSize(screen, fontPx) {
  screen.grid.style.fontSize = `${fontPx}px`;
  screen.grid.style.lineHeight = `${rowHeightPx(fontPx)}px`;
  screen.grid.style.setProperty('--row-height', `${rowHeightPx(fontPx)}px`);
  screen.grid.style.setProperty('--cell-width', `${fontPx * kAdvanceEm}px`);
}

// The largest font at which the screen's columns and rows fit the area, but never below the
// readable size; checked against what the browser draws.
function fitScreen(screen) {
  const width = availableWidth();
  const height = availableHeight();
  const drawn = () => screen.grid.getBoundingClientRect();
  let size = Math.min(kLargestFontPx,
    Math.floor((2 * width) / (screen.cols * kAdvanceEm)) / 2,
    Math.floor((2 * height) / (screen.rows * kLineEm)) / 2);
  size = Math.max(kReadableFontPx, size);
  setFontSize(screen, size);
  for (let i = 0; i < 40 && size > kReadableFontPx && (drawn().width > width || drawn().height > height); ++i) {
    size -= 0.5;
    setFontSize(screen, size);
  }
  document.body.dataset.fontSize = String(size);
  // The zoom the fit saw, for a look from outside: a pinch changes it, not the size.
  document.body.dataset.fitZoom = String(window.visualViewport?.scale ?? 1);
  keepCursorInView(screen);
}

// Where the screen is larger than the viewport, the page scrolls so that the cursor's cell
// is in view (the key row stays at the viewport's bottom by itself).
export function keepCursorInView(screen) {
  const cursor = screen.cursorElement() ?? screen.rowElements[screen.cursor.row - 1];
  if (!cursor) return;
  const rect = cursor.getBoundingClientRect();
  const bottomLimit = availableHeight();
  if (rect.top < 0) window.scrollBy(0, rect.top);
  else if (rect.bottom > bottomLimit) window.scrollBy(0, rect.bottom - bottomLimit);
  if (!screen.cursorElement()) return;
  const area = screenArea();
  const viewport = viewportSize();
  if (rect.left < 0) area.scrollLeft += rect.left;
  else if (rect.right > viewport.width) area.scrollLeft += rect.right - viewport.width;
}

// Fits now and after every change of the viewport or the area.
export function keepScreenFitted(screen) {
  let refit = null;
  const scheduleFit = () => {
    cancelAnimationFrame(refit);
    refit = requestAnimationFrame(() => fitScreen(screen));
  };
  fitScreen(screen);
  window.addEventListener('resize', scheduleFit);
  window.addEventListener('orientationchange', scheduleFit);
  window.visualViewport?.addEventListener('resize', scheduleFit);
  new ResizeObserver(scheduleFit).observe(screenArea());
  const row = document.getElementById('key-row');
  if (row) new ResizeObserver(scheduleFit).observe(row);
}
