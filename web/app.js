// Runs one of the programs, built to WebAssembly, in an xterm.js terminal: the terminal's
// bytes go to the program's key decoder as from a tty, the renderer's bytes to the terminal,
// and what the program prints on port 1 to a print sheet on the form's grid.
'use strict';

const program = document.body.dataset.program;

// 80 columns need this many pixels at the smallest readable font size; a narrower window
// (a phone) gets the 40-column mode, as a narrow terminal does.
const kReadableFontPx = 12;
const kAdvanceEm = 1233 / 2048;  // the shipped font's advance width
const kRows = 25;

// The PC's sixteen text colours, as a colour display shows them.
const kPcColours = {
  background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
  black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
  blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
  brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
  brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
};

const kOffsetKey = 'console.printer.offset';
const kDefaultOffset = { left: 12.7, top: 12.7 };  // millimetres, half an inch

function terminalColumns() {
  const available = document.getElementById('screen').clientWidth || window.innerWidth;
  return available >= 80 * kAdvanceEm * kReadableFontPx ? 80 : 40;
}

function fontSizeFor(columns) {
  const available = document.getElementById('screen').clientWidth || window.innerWidth;
  return Math.max(kReadableFontPx, Math.min(20, Math.floor(available / (columns * kAdvanceEm))));
}

// --- Offsets, kept in the browser --------------------------------------------------------

function loadOffset() {
  try {
    const stored = JSON.parse(localStorage.getItem(kOffsetKey));
    if (stored && Number.isFinite(stored.left) && Number.isFinite(stored.top)) return stored;
  } catch (e) {
    // A damaged entry gives the default.
  }
  return { ...kDefaultOffset };
}

function saveOffset(offset) {
  localStorage.setItem(kOffsetKey, JSON.stringify(offset));
}

// --- The print sheet -----------------------------------------------------------------------

const kCp437High =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ';

function cp437ToText(bytes) {
  let text = '';
  for (const b of bytes) {
    if (b === 13) continue;  // CR LF line ends: the LF ends the line
    text += b < 128 ? String.fromCharCode(b) : kCp437High[b - 128];
  }
  return text;
}

// The sheet as it stands on the paper: each word placed on the grid of 10 characters per
// inch and 6 lines per inch, counted from the paper's top-left edge plus the offset. Words,
// not characters, are the unit, so the printed page holds one text word per word of the form.
function renderSheet(container, bytes, offset) {
  container.replaceChildren();
  container.style.setProperty('--offset-left', `${offset.left}mm`);
  container.style.setProperty('--offset-top', `${offset.top}mm`);
  const lines = cp437ToText(bytes).split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  lines.forEach((line, index) => {
    for (const match of line.matchAll(/\S+/g)) {
      const word = document.createElement('span');
      word.className = 'word';
      word.textContent = match[0];
      word.style.setProperty('--line', index);
      word.style.setProperty('--column', match.index);
      container.append(word);
    }
  });
}

// --- Running a program -----------------------------------------------------------------

// One run of a program: a fresh module instance, so every run starts from its first step.
async function runProgram({ term, args = [], onSheet, onExit }) {
  const input = [];
  let wake = null;
  const sheet = [];
  const disposeData = term.onData((data) => {
    input.push(...new TextEncoder().encode(data));
    if (wake) wake();
  });
  const factory = window[`create_${program}`];
  await factory({
    arguments: args,
    thisProgram: program,
    web: {
      columns: () => term.cols,
      rows: () => term.rows,
      write: (bytes) => term.write(bytes),
      waitForInput: (timeoutMs) =>
        new Promise((resolve) => {
          if (input.length) return resolve(1);
          const timer = timeoutMs < 0 ? null : setTimeout(() => { wake = null; resolve(0); }, timeoutMs);
          wake = () => { wake = null; if (timer) clearTimeout(timer); resolve(1); };
        }),
      takeInput: (max) => input.splice(0, max),
      printed: (bytes) => sheet.push(...bytes),
      printComplete: () => onSheet && onSheet(Uint8Array.from(sheet)),
      offset: () => loadOffset(),
    },
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    onExit: (status) => {
      disposeData.dispose();
      onExit && onExit(status);
    },
  });
}

// --- The page --------------------------------------------------------------------------

function setUpOffsetFields(onChange) {
  const left = document.getElementById('offset-left');
  const top = document.getElementById('offset-top');
  if (!left || !top) return;
  const offset = loadOffset();
  left.value = offset.left;
  top.value = offset.top;
  const changed = () => {
    const next = { left: Number(left.value), top: Number(top.value) };
    if (!Number.isFinite(next.left) || !Number.isFinite(next.top)) return;
    saveOffset(next);
    onChange(next);
  };
  left.addEventListener('change', changed);
  top.addEventListener('change', changed);
}

function downloadText(name, text) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain;charset=utf-8' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function start() {
  // The terminal measures its cells once, when it opens: the font must be there by then.
  try {
    await document.fonts.load('16px "CP437 Mono"');
  } catch (e) {
    // Without it the page's monospace font serves.
  }
  const columns = terminalColumns();
  const term = new Terminal({
    cols: columns,
    rows: kRows,
    fontFamily: 'CP437 Mono, monospace',
    fontSize: fontSizeFor(columns),
    screenReaderMode: true,
    // The program owns the whole screen: no history above its row 1.
    scrollback: 0,
    theme: kPcColours,
    cursorBlink: false,
    allowProposedApi: false,
    convertEol: false,
  });
  window.term = term;
  term.open(document.getElementById('screen'));
  document.body.dataset.columns = String(columns);

  const status = document.getElementById('status');
  const again = document.getElementById('again');
  const sheet = document.getElementById('sheet');
  let sheetBytes = null;
  const showSheet = (bytes) => {
    sheetBytes = bytes;
    renderSheet(sheet, bytes, loadOffset());
    document.body.dataset.sheet = 'ready';
  };
  setUpOffsetFields((offset) => sheetBytes && renderSheet(sheet, sheetBytes, offset));

  const begin = () => {
    status.textContent = '';
    again.hidden = true;
    document.body.dataset.state = 'running';
    term.reset();
    term.focus();
    runProgram({
      term,
      onSheet: showSheet,
      onExit: (code) => {
        document.body.dataset.state = 'ended';
        document.body.dataset.status = String(code);
        status.textContent = `${program} ist beendet (Status ${code}).`;
        again.hidden = false;
        again.focus();
      },
    });
  };
  again.addEventListener('click', begin);

  const printButton = document.getElementById('print');
  if (printButton) printButton.addEventListener('click', () => window.print());
  const saveButton = document.getElementById('save');
  if (saveButton) {
    saveButton.addEventListener('click', () => {
      if (sheetBytes) downloadText(`${program}-formular.txt`, cp437ToText(sheetBytes));
    });
  }
  const testPageButton = document.getElementById('test-page');
  if (testPageButton) {
    // The alignment page comes from the program itself, so it shares the form's layout; its
    // screen goes to a terminal nobody sees.
    testPageButton.addEventListener('click', () => {
      const hidden = document.createElement('div');
      hidden.className = 'offscreen';
      document.body.append(hidden);
      const quiet = new Terminal({ cols: 80, rows: kRows });
      quiet.open(hidden);
      runProgram({
        term: quiet,
        args: ['--test-page'],
        onSheet: (bytes) => {
          showSheet(bytes);
          document.body.dataset.sheet = 'test-page';
        },
        onExit: () => {
          quiet.dispose();
          hidden.remove();
          if (document.body.dataset.sheet === 'test-page') window.print();
        },
      });
    });
  }
  begin();
}

// A program's end unwinds its stack as an ExitStatus, which surfaces here once the end came
// from within a key wait; onExit has already reported it.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
});

if (program) start();
