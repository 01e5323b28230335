// A program's page: loads the program's WebAssembly once, runs it on the page's screen as
// often as the user asks (each run a fresh instance, from its first step), keeps the final
// screen in view when it ends, and says in German what went wrong when it cannot load or
// start.
import { Screen } from './screen.js';
import { InputQueue, takeTyping, linesAsEnter, keyBytes } from './typing.js';
import { screenArea, columnsForScreen, keepScreenFitted, keepCursorInView } from './fit.js';
import { Bell } from './bell.js';
import { Announcer } from './announcer.js';
import { setUpKeyRow } from './key-row.js';
import { setUpSheet } from './sheet.js';
import { openedAsFile, kServeMessage } from './offline.js';


const program = document.body.dataset.program;
const kLoadingNote = 'Das Programm wird geladen …';

// The screen in #screen with everything around it: the text area that takes the typing,
// the bell, the announcer, the key row and the fit.
async function openScreen() {
  // The columns are chosen once, with the font that draws them.
  try {
    await document.fonts.load('16px "CP437 Mono"');
  } catch (e) {
    // Without it the page's monospace font serves.
  }
  const area = screenArea();
  const screen = new Screen(area, columnsForScreen());
  document.body.dataset.columns = String(screen.cols);
  const keyboard = document.getElementById('keyboard');
  screen.grid.append(keyboard);
  const input = new InputQueue();
  const announcer = new Announcer(screen, document.getElementById('announcer'));
  input.onPush((text) => announcer.typed(text));
  const bell = new Bell(area, document.getElementById('sound-switch'));
  const leave = () => {
    const next = document.querySelector('[data-after-screen]');
    const focusable = next?.querySelector('button:not([disabled]), input, a[href]');
    (focusable ?? next)?.focus();
  };
  takeTyping(keyboard, input, () => bell.ring(), leave);
  // A click or tap on the screen types there (on a phone, the keyboard opens); a selection
  // made with the mouse stays, for copying.
  area.addEventListener('click', () => {
    if (window.getSelection()?.isCollapsed ?? true) keyboard.focus({ preventScroll: true });
  });
  // A selection made on the screen leaves nothing focused: the next key is the program's all
  // the same, and brings the focus back (a copy of the selection stays the browser's).
  document.addEventListener('keydown', (e) => {
    if (document.activeElement !== document.body || document.body.dataset.state !== 'running') return;
    if ((e.ctrlKey || e.metaKey) && !(window.getSelection()?.isCollapsed ?? true)) return;
    const bytes = keyBytes(e);
    if (bytes === null) return;
    e.preventDefault();
    keyboard.focus({ preventScroll: true });
    input.push(bytes);
  });
  // Copied rows without the blanks that fill them out to the screen's width.
  area.addEventListener('copy', (e) => {
    const text = window.getSelection()?.toString() ?? '';
    if (!text || !e.clipboardData) return;
    e.preventDefault();
    e.clipboardData.setData('text/plain', text.replace(/[ \u00a0]+$/gm, ''));
  });
  area.addEventListener('dragover', (e) => e.preventDefault());
  area.addEventListener('drop', (e) => {
    if (e.target === keyboard) return;  // the text area's own insert brings it
    e.preventDefault();
    const text = e.dataTransfer?.getData('text/plain') ?? '';
    if (text) input.push(linesAsEnter(text));
  });
  // The text area stands on the cursor's cell, where an input method shows its window.
  const followCursor = () => {
    keyboard.style.left = `calc(${screen.cursor.col - 1} * var(--cell-width))`;
    keyboard.style.top = `calc(${screen.cursor.row - 1} * var(--row-height))`;
  };
  // Looked at once a frame: a look at where the cursor stands makes the browser lay the page
  // out, which between two writes of the program would be done for nothing.
  let cursorLook = 0;
  screen.onUpdate(({ bells }) => {
    for (let i = 0; i < bells; ++i) bell.ring();
    followCursor();
    cancelAnimationFrame(cursorLook);
    cursorLook = requestAnimationFrame(() => keepCursorInView(screen));
  });
  setUpKeyRow(keyboard, input);
  keepScreenFitted(screen);
  return { screen, keyboard, input, announcer };
}

// The module's bytes, fetched once per page: every run and every alignment page starts from
// them (each run compiles them itself: the program's messages need the offsets Emscripten
// reads from the bytes). After a failure the next try fetches them again past every cache
// (the browser's and the service worker's), so bytes that arrived damaged are not used again.
let moduleBytes = null;
let fetchFresh = false;
function loadModuleBytes() {
  const options = fetchFresh ? { cache: 'reload' } : {};
  moduleBytes ??= fetch(`${program}.wasm`, options).then((response) => {
    // 409: the service worker found another version on the server than this page's; the
    // page must come anew with it.
    if (response.status === 409) {
      throw Object.assign(new Error(`${program}.wasm: another version on the server`), { reloadPage: true, newVersion: true });
    }
    if (!response.ok) throw new Error(`${program}.wasm: ${response.status} ${response.statusText}`);
    return response.arrayBuffer();
  }).catch((error) => {
    forgetModule();
    throw error;
  });
  return moduleBytes;
}

function forgetModule() {
  moduleBytes = null;
  fetchFresh = true;
}

function showProblem(text, retry) {
  const panel = document.getElementById('problem');
  panel.querySelector('.text').textContent = text;
  const button = panel.querySelector('button');
  button.hidden = !retry;
  button.onclick = () => {
    panel.hidden = true;
    retry();
  };
  panel.hidden = false;
  document.body.dataset.state = 'failed';
  // Nothing is loading any more: the panel says what happened.
  const status = document.getElementById('status');
  if (status.textContent === kLoadingNote) status.textContent = '';
}

// One run: a fresh module instance reading `input` and showing on `screen`. Resolves with
// the exit status; rejects when the program could not be loaded or started.
async function runProgram({ screen, input, args = [], onSheet, offset, onFirstScreen }) {
  const factory = window[`create_${program}`];
  if (typeof factory !== 'function') {
    throw Object.assign(new Error(`${program}.js wurde nicht geladen`), { reloadPage: true });
  }
  const wasmBinary = await loadModuleBytes();
  const sheet = [];
  return new Promise((resolve, reject) => {
    factory({
      arguments: args,
      thisProgram: program,
      wasmBinary,
      web: {
        columns: () => screen.cols,
        rows: () => screen.rows,
        show: (update) => {
          screen.show(update);
          onFirstScreen?.();
          onFirstScreen = null;
        },
        waitForInput: (timeoutMs) => input.wait(timeoutMs),
        takeInput: (max) => input.take(max),
        printed: (bytes) => { for (const b of bytes) sheet.push(b); },
        printComplete: () => onSheet && onSheet(Uint8Array.from(sheet)),
        offset,
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onExit: resolve,
    }).catch(reject);
  });
}

// What the page says, in German; the details, for a developer, go to the console.
function describe(error) {
  console.warn(error);
  const text = String(error?.message ?? error);
  if (error?.newVersion) {
    return 'Auf dem Server liegt inzwischen eine neue Version. „Noch einmal versuchen“ lädt die Seite neu.';
  }
  return error?.reloadPage || /fetch|network|load|compile|wasm|magic/i.test(text)
    ? 'Das Programm konnte nicht geladen werden. Ist die Verbindung zum Server da? ' +
      '„Noch einmal versuchen“ lädt es neu.'
    : 'Das Programm konnte nicht gestartet werden.';
}

async function start() {
  if (openedAsFile()) {
    showProblem(kServeMessage, null);
    return;
  }
  // The bytes are asked for now, while the font and the screen are made ready; a failure is
  // said by the run that waits for them.
  loadModuleBytes().catch(() => {});
  const { screen, keyboard, input, announcer } = await openScreen();
  const status = document.getElementById('status');
  const again = document.getElementById('again');
  let running = false;

  const sheet = setUpSheet({
    program,
    makeTestPage: (done) => {
      // The alignment page comes from the program itself, so it shares the form's layout;
      // its screen is one nobody sees.
      let printed = null;
      const finish = () => done(printed);
      runProgram({
        screen: new Screen(null, 80),
        input: new InputQueue(),
        args: ['--test-page'],
        onSheet: (bytes) => { printed = bytes; },
        offset: () => sheet.offset(),
      }).then(finish, (error) => {
        finish();
        showProblem(describe(error), () => document.getElementById('test-page').click());
      });
    },
  });

  const begin = async () => {
    if (running) return;  // one run per click, however quick the clicks
    running = true;
    again.disabled = true;
    status.textContent = kLoadingNote;
    document.body.dataset.state = 'running';
    input.clear();
    screen.reset();
    announcer.reset();
    keyboard.focus({ preventScroll: true });
    try {
      loadModuleBytes().then(() => sheet.ready?.(), () => {});
      const code = await runProgram({
        screen,
        input,
        // The loading note stands until the program's first screen.
        onFirstScreen: () => {
          if (status.textContent === kLoadingNote) status.textContent = '';
        },
        onSheet: (bytes) => sheet.show(bytes),
        offset: () => sheet.offset(),
      });
      // The final screen stays; keys typed from now on go nowhere. Only a deliberate click
      // (or Enter on the button, once the user moved there) starts the program again.
      document.body.dataset.state = 'ended';
      document.body.dataset.status = String(code);
      status.textContent = `${program} ist beendet (Status ${code}).`;
      announcer.sayLast(status.textContent);
    } catch (error) {
      forgetModule();
      showProblem(describe(error), error?.reloadPage ? () => window.location.reload() : begin);
    } finally {
      running = false;
      again.disabled = false;
    }
  };
  again.addEventListener('click', begin);
  begin();
}

// A program's end unwinds its stack as an ExitStatus, which surfaces here once the end came
// from within a key wait; the run's promise has already reported it.
window.addEventListener('unhandledrejection', (event) => {
  if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
});

// The scripts run: the note for a page whose scripts never ran is not needed.
document.getElementById('no-script')?.remove();
if (program) {
  start().catch((error) => showProblem(describe(error), () => window.location.reload()));
}
