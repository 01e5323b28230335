// The terminal on the page: xterm.js shows the renderer's bytes in the PC's colours, in
// screen-reader mode, and hands what is typed to the program (typing.js); it fits the page
// (fit.js), rings its bell (bell.js), tells a screen reader what is new (announcer.js) and has
// a row of the keys a phone lacks (key-row.js).
'use strict';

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
  term.onWriteParsed(() => {
    announcer.soon();
    keepCursorInView(term);
  });
  term.onData((data) => input.push(data));
  takeTextWithoutKeys(term, input, () => bell.ring());
  setUpKeyRow(term, input);
  keepTerminalFitted(term);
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
