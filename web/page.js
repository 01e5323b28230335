// A program's page: loads the program's WebAssembly once, runs it in the terminal as often
// as the user asks (each run a fresh instance, from its first step), keeps the final screen
// in view when it ends, and says in German what went wrong when it cannot load or start.
'use strict';

const program = document.body.dataset.program;

// The module's bytes, fetched once per page: every run and every alignment page starts from
// them. After a failure the next try fetches them again past every cache (the browser's and
// the service worker's), so bytes that arrived damaged are not used again.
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
}

// One run: a fresh module instance reading `input` and writing to `term`. Resolves with the
// exit status; rejects when the program could not be loaded or started.
async function runProgram({ term, input, args = [], onSheet, offset }) {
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
        columns: () => term.cols,
        rows: () => term.rows,
        write: (bytes) => term.write(bytes),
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
  const { term, input, announcer } = await openTerminal();
  const status = document.getElementById('status');
  status.textContent = 'Das Programm wird geladen …';
  const again = document.getElementById('again');
  let running = false;

  const sheet = typeof setUpSheet === 'function'
    ? setUpSheet({
      program,
      makeTestPage: (done) => {
        // The alignment page comes from the program itself, so it shares the form's layout;
        // its screen goes to a terminal nobody sees.
        const hidden = document.createElement('div');
        hidden.className = 'offscreen';
        hidden.setAttribute('aria-hidden', 'true');
        document.body.append(hidden);
        const quiet = new Terminal({ cols: 80, rows: 25 });
        quiet.open(hidden);
        let printed = null;
        const finish = () => {
          quiet.dispose();
          hidden.remove();
          done(printed);
        };
        runProgram({
          term: quiet,
          input: new InputQueue(),
          args: ['--test-page'],
          onSheet: (bytes) => { printed = bytes; },
          offset: () => sheet.offset(),
        }).then(finish, (error) => {
          finish();
          showProblem(describe(error), () => document.getElementById('test-page').click());
        });
      },
    })
    : null;

  const begin = async () => {
    if (running) return;  // one run per click, however quick the clicks
    running = true;
    again.disabled = true;
    status.textContent = 'Das Programm wird geladen …';
    document.body.dataset.state = 'running';
    input.clear();
    term.reset();
    announcer.reset();
    term.focus();
    try {
      loadModuleBytes().then(() => {
        if (status.textContent === 'Das Programm wird geladen …') status.textContent = '';
        sheet?.ready?.();
      }, () => {});
      const code = await runProgram({
        term,
        input,
        onSheet: (bytes) => sheet && sheet.show(bytes),
        offset: () => (sheet ? sheet.offset() : { left: 0, top: 0 }),
      });
      // The final screen stays; keys typed from now on go nowhere. Only a deliberate click
      // (or Enter on the button, once the user moved there) starts the program again.
      document.body.dataset.state = 'ended';
      document.body.dataset.status = String(code);
      status.textContent = `${program} ist beendet (Status ${code}).`;
      announcer.say(status.textContent);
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
