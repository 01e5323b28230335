// The web edition in headless Chromium: every way of typing (web/typing.js): keys and their
// modifiers, layouts, input methods, pastes, the fuzzers.
//   node --test tests/web/typing_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { typeWithoutKeyCodes } from '../lib/german-keyboard.mjs';
import { stopTmux, tmux } from '../lib/tmux.mjs';
import { baseUrl, browser, nativeBin, openProgram, watchPage, screenRows, cursorCell, waitFor, waitForPrompt, typeText, insertText, answer, ended, poll, entries } from './driver.mjs';

// Types as a device that gives its keys no key code does (some remote desktops and
// accessibility tools): the character's key events and nothing more.
async function typeTextWithoutKeyCodes(page, text) {
  page.cdp ??= await page.createCDPSession();
  await typeWithoutKeyCodes(page.cdp, text);
}

// AltGr as Windows reports it: Ctrl and Alt held, the layout's character as the key's text.
async function altGr(page, key, code, keyCode) {
  page.cdp ??= await page.createCDPSession();
  const send = (params) => page.cdp.send('Input.dispatchKeyEvent', params);
  const ctrl = { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17 };
  const alt = { key: 'AltGraph', code: 'AltRight', windowsVirtualKeyCode: 18 };
  const main = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
  await send({ type: 'rawKeyDown', ...ctrl, modifiers: 2 });
  await send({ type: 'rawKeyDown', ...alt, modifiers: 3 });
  await send({ type: 'keyDown', ...main, text: key, unmodifiedText: key, modifiers: 3 });
  await send({ type: 'keyUp', ...main, modifiers: 3 });
  await send({ type: 'keyUp', ...alt, modifiers: 2 });
  await send({ type: 'keyUp', ...ctrl, modifiers: 0 });
}

// Alt with a key, as a keyboard reports it (with Ctrl too: Windows reports AltGr so, and a
// Ctrl+Alt combination looks the same).
async function altKey(page, key, code, keyCode, withCtrl = false) {
  page.cdp ??= await page.createCDPSession();
  const send = (params) => page.cdp.send('Input.dispatchKeyEvent', params);
  const ctrl = { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17 };
  const alt = { key: 'Alt', code: 'AltLeft', windowsVirtualKeyCode: 18 };
  const held = withCtrl ? 3 : 1;
  const main = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers: held };
  if (withCtrl) await send({ type: 'rawKeyDown', ...ctrl, modifiers: 2 });
  await send({ type: 'rawKeyDown', ...alt, modifiers: held });
  await send({ type: 'rawKeyDown', ...main });
  await send({ type: 'keyUp', ...main });
  await send({ type: 'keyUp', ...alt, modifiers: withCtrl ? 2 : 0 });
  if (withCtrl) await send({ type: 'keyUp', ...ctrl, modifiers: 0 });
}

// A seeded generator (mulberry32), so a failing sequence can be played again.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const kFuzzCharacters = [...'abcdefghijklmnopqrstuvwxyzäöüßABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÜ0123456789 ,.-'];

const kFuzzLongest = 18;  // the entry's text stays well inside its field

// Each way of typing: what it sends, and the text it means. `text` is the piece drawn for it.
const kFuzzSteps = {
  async key(page, text) { await typeText(page, text); },
  async keyWithoutCode(page, text) { await typeTextWithoutKeyCodes(page, text); },
  // An input method: drafts of the word, then its commit.
  async composition(page, text) {
    const word = [...text];
    for (let i = 1; i <= word.length; ++i) {
      const draft = word.slice(0, i).join('');
      await page.cdp.send('Input.imeSetComposition', { text: draft, selectionStart: draft.length, selectionEnd: draft.length });
    }
    await page.cdp.send('Input.insertText', { text });
  },
  // A suggestion taken: the drafts were of something else ("Mü" committed as "Müller").
  async suggestion(page, text) {
    await page.cdp.send('Input.imeSetComposition', { text: 'Mü', selectionStart: 2, selectionEnd: 2 });
    await page.cdp.send('Input.insertText', { text });
  },
  // An on-screen keyboard outside a composition: a key of code 229, then its text.
  async phoneKey(page, text) {
    const unidentified = { key: 'Unidentified', code: '', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...unidentified });
    await page.cdp.send('Input.insertText', { text });
    await page.cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...unidentified });
  },
  async insert(page, text) { await page.cdp.send('Input.insertText', { text }); },
  async paste(page, text) {
    await page.evaluate((t) => {
      const data = new DataTransfer();
      data.setData('text/plain', t);
      document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
  },
  async backspaceKey(page) { await page.keyboard.press('Backspace'); },
  // A phone keyboard's Backspace where the field has text: an input event, no key.
  async deleteBackward(page) {
    await page.evaluate(() => document.getElementById('keyboard').dispatchEvent(
      new InputEvent('beforeinput', { inputType: 'deleteContentBackward', bubbles: true, cancelable: true })));
  },
};

// One sequence: its steps (kind, piece, delay after) and the entry's text at its end.
function fuzzSequence(random) {
  const draw = (list) => list[Math.floor(random() * list.length)];
  const piece = (longest) => Array.from({ length: 1 + Math.floor(random() * longest) }, () => draw(kFuzzCharacters)).join('');
  const steps = [];
  let text = [];
  const count = 4 + Math.floor(random() * 9);
  for (let i = 0; i < count; ++i) {
    const kinds = text.length >= kFuzzLongest - 6 ? ['backspaceKey', 'deleteBackward'] : Object.keys(kFuzzSteps);
    const kind = draw(kinds);
    const delayMs = random() < 0.4 ? 0 : Math.floor(random() * 81);
    if (kind === 'backspaceKey' || kind === 'deleteBackward') {
      text = text.slice(0, -1);
      steps.push({ kind, piece: '', delayMs });
      continue;
    }
    const p = kind === 'key' || kind === 'keyWithoutCode' || kind === 'phoneKey' ? draw(kFuzzCharacters)
      : kind === 'suggestion' ? `Mü${piece(3)}` : piece(5);
    text.push(...p);
    steps.push({ kind, piece: p, delayMs });
  }
  return { steps, text: text.join('') };
}

// Keys with Shift, Alt and Ctrl, pressed on the page's keyboard as a keyboard sends them, do
// to an entry what the bytes xterm sends for them do to the terminal version's.
test('cursor and function keys with Shift, Alt and Ctrl act as xterm\'s bytes do in the terminal version', async () => {
  // xterm's forms: the key's final letter after 1;M, or its number before ;M~.
  const keys = [['End', '1;%F'], ['Home', '1;%H'], ['ArrowLeft', '1;%D'], ['ArrowRight', '1;%C'],
    ['ArrowUp', '1;%A'], ['ArrowDown', '1;%B'], ['Insert', '2;%~'], ['Delete', '3;%~'],
    ['PageDown', '6;%~'], ['F1', '1;%P'], ['F5', '15;%~']];
  const modifiers = [[['Shift'], 2], [['Alt'], 3], [['Control'], 5], [['Control', 'Shift'], 6], [['Control', 'Alt'], 7]];
  const prompt = 'NOCHMALS (J/N)?';
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const socket = `console-web-keys-${process.pid}`;
  tmux(socket, '-f', '/dev/null', 'new-session', '-d', '-x', '80', '-y', '25', `${join(nativeBin, 'lotto')}; sleep 600`);
  try {
    const row = () => tmux(socket, 'capture-pane', '-p', '-N').stdout.split('\n').map((r) => r.trimEnd())
      .find((r) => r.startsWith(prompt)) ?? '';
    await poll(() => row() === prompt, 'lotto in tmux');
    const webRow = async () => (await screenRows(page)).find((r) => r.startsWith(prompt)) ?? '';
    for (const [key, form] of keys) {
      for (const [held, number] of modifiers) {
        const what = `${held.join('+')}+${key}`;
        tmux(socket, 'send-keys', '-l', '--', `abc\x1b[D\x1b[D\x1b[${form.replace('%', number)}x`);
        await poll(() => row().includes('x'), `${what} in tmux`);
        const terminal = row();
        await typeText(page, 'abc');
        await page.keyboard.press('ArrowLeft');
        await page.keyboard.press('ArrowLeft');
        for (const modifier of held) await page.keyboard.down(modifier);
        await page.keyboard.press(key);
        for (const modifier of held.toReversed()) await page.keyboard.up(modifier);
        await typeText(page, 'x');
        await page.waitForFunction((want, p) => [...document.querySelectorAll('#screen .row')]
          .some((r) => r.textContent.trimEnd() === want), { timeout: 5000 }, terminal, prompt)
          .catch(async () => assert.fail(`${what}: the page shows "${await webRow()}", the terminal version "${terminal}"`));
        // The entry emptied for the next key: to its start, then Ctrl+End.
        tmux(socket, 'send-keys', '-l', '--', '\x1b[D'.repeat(8) + '\x1b[1;5F');
        await poll(() => row() === prompt, `the entry emptied after ${what} in tmux`);
        for (let i = 0; i < 8; ++i) await page.keyboard.press('ArrowLeft');
        await page.keyboard.down('Control');
        await page.keyboard.press('End');
        await page.keyboard.up('Control');
        await waitFor(page, (rows) => rows.includes(prompt), `the entry emptied after ${what}`);
      }
    }
  } finally {
    stopTmux(socket);
  }
  await page.close();
});

test('Esc clears the entry; Ctrl-C in an entry ends the run with *Break', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  // A lone Esc is told from a sequence by the silence after it: the key wait's time-out.
  await typeText(page, 'xy');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? xy'), 'the typed xy');
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared by Esc');
  await typeText(page, 'ja');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
  assert.equal(await ended(page), 3);
  const rows = await screenRows(page);
  const prompt = rows.indexOf('NOCHMALS (J/N)? ja');
  assert.ok(prompt >= 0, rows.join('\n'));
  assert.equal(rows[prompt + 1], '*Break');
  assert.match(await page.$eval('#status', (e) => e.textContent), /beendet \(Status 3\)/);
  // Starting again runs the program from its first step.
  await page.click('#again');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await page.close();
});

test('keys typed on a keyboard reach the program once, with or without key codes', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  await waitForPrompt(page, 'NACHNAME');
  await typeText(page, 'abc 12 Müller-Weiß');
  await waitFor(page, (rows) => rows.includes('NACHNAME? abc 12 Müller-Weiß'), 'each key once');
  await typeTextWithoutKeyCodes(page, ' xä');
  await waitFor(page, (rows) => rows.includes('NACHNAME? abc 12 Müller-Weiß xä'), 'each key without a code once');
  // Nothing arrives late: the entry as typed is the entry the program takes.
  await page.keyboard.press('Enter');
  await waitForPrompt(page, 'VORNAME');
  assert.ok((await screenRows(page)).includes('NACHNAME? abc 12 Müller-Weiß xä'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('AltGr on a German keyboard types its character: Q is @, E is € (refused with the bell)', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await altGr(page, '@', 'KeyQ', 81);
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @'), 'the @ of AltGr+Q');
  await altGr(page, '€', 'KeyE', 69);
  await page.waitForFunction(() => Number(document.body.dataset.bells) >= 1);
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @x'), 'nothing else of AltGr+E');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Alt with Enter, Tab or Backspace is refused with the bell, as at a terminal: the entry
// stays as it was, nothing deleted, nothing taken.
test('Alt with Enter, Tab or Backspace is refused and keeps the entry', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const bells = () => page.evaluate(() => Number(document.body.dataset.bells ?? 0));
  await typeText(page, 'ab');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ab'), 'the entry');
  for (const [key, keyCode] of [['Enter', 13], ['Tab', 9], ['Backspace', 8]]) {
    const before = await bells();
    await altKey(page, key, key, keyCode);
    await page.waitForFunction((n) => Number(document.body.dataset.bells ?? 0) > n, {}, before).catch(() => {
      throw new Error(`Alt+${key}: no bell`);
    });
  }
  await typeText(page, 'c');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? abc'), 'the entry kept, nothing taken');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Alt with a letter is refused, as at every terminal, whatever key of the layout types the
// letter; AltGr's characters are typed.
test('Alt with a letter is refused on German, French and US layouts; AltGr types', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const bells = () => page.evaluate(() => Number(document.body.dataset.bells ?? 0));
  const refused = [
    ['German Alt+Z', 'z', 'KeyY', 90], ['German Alt+Y', 'y', 'KeyZ', 89],
    ['French Alt+A', 'a', 'KeyQ', 65], ['French Alt+Q', 'q', 'KeyA', 81],
    ['French Alt+W', 'w', 'KeyZ', 87], ['French Alt+Z', 'z', 'KeyW', 90],
    ['French Alt+M', 'm', 'Semicolon', 77], ['US Alt+X', 'x', 'KeyX', 88],
    ['French Alt+Shift+1', '1', 'Digit1', 49],
    ['Windows Ctrl+Alt+Z on a German layout', 'z', 'KeyY', 90, true],
  ];
  for (const [what, key, code, keyCode, withCtrl] of refused) {
    const before = await bells();
    await altKey(page, key, code, keyCode, withCtrl);
    await page.waitForFunction((n) => Number(document.body.dataset.bells ?? 0) > n, {}, before).catch(() => {
      throw new Error(`${what}: no bell`);
    });
  }
  await altGr(page, '@', 'KeyQ', 81);  // German
  await altGr(page, '@', 'Digit0', 48);  // French
  await altGr(page, '\\', 'Minus', 219);  // German AltGr+ß
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? @@\\x'), 'only the AltGr characters typed');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A selection made with the mouse can be copied, its rows without their trailing blanks; the
// next key, typed without a click on the screen, is the program's.
test('text selected on the screen copies without trailing blanks; the next key types on', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  // Rows 2 to 4 dragged over with the mouse, from column 1 to the screen's last.
  const corner = await page.$eval('#screen .grid', (grid) => {
    const rows = [...grid.querySelectorAll('.row')].map((row) => row.getBoundingClientRect());
    return { left: rows[1].left + 1, top: rows[1].top + rows[1].height / 2,
      right: rows[3].right - 1, bottom: rows[3].top + rows[3].height / 2 };
  });
  await page.mouse.move(corner.left, corner.top);
  await page.mouse.down();
  await page.mouse.move(corner.right, corner.bottom, { steps: 5 });
  await page.mouse.up();
  await page.evaluate(() => document.addEventListener('copy', (e) => {
    window.copied = e.clipboardData.getData('text/plain');
  }));
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyC', { commands: ['copy'] });
  await page.keyboard.up('Control');
  const copied = await page.evaluate(() => window.copied);
  const rows = await screenRows(page);
  assert.equal(copied, rows.slice(1, 4).map((row) => row.replace(/ +$/, '')).join('\n'));
  assert.doesNotMatch(copied, / \n| $/);
  await page.keyboard.type('N');
  await waitFor(page, (shown) => shown.includes('NOCHMALS (J/N)? N'), 'the key after the selection');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// A paste as the browser makes it (Ctrl+V's paste command, a trusted event with the
// clipboard's text) is typed once.
test('a real paste from the clipboard is typed once', async () => {
  const context = await browser.createBrowserContext();
  await context.overridePermissions(baseUrl.replace(/\/$/, ''), ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = watchPage(await context.newPage());
  await page.goto(`${baseUrl}lotto.html`);
  // The page a user pastes into is the one in front (a page behind others gets no frames).
  await page.bringToFront();
  await waitForPrompt(page, 'NOCHMALS (J/N)', 30000);
  await page.evaluate(() => navigator.clipboard.writeText('Müller'));
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyV', { commands: ['paste'] });
  await page.keyboard.up('Control');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? Müller'), 'the paste');
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? Müllerx'), 'nothing of the paste twice');
  assert.deepEqual(page.problems, []);
  await context.close();
});

// An input method shows its composition and its candidates where the text area stands: on
// the cursor's cell, wherever the cursor is.
test('the text area stands on the cursor\'s cell while composing', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  page.cdp ??= await page.createCDPSession();
  await typeText(page, 'abc');
  await page.keyboard.press('ArrowLeft');
  await page.cdp.send('Input.imeSetComposition', { text: 'ü', selectionStart: 1, selectionEnd: 1 });
  const [area, cell] = await page.evaluate(() => [document.getElementById('keyboard'), document.querySelector('#screen .cursor')]
    .map((e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; }));
  // Within the cell, give or take the browser's rounding of cells to whole pixels.
  assert.ok(Math.abs(area.left - cell.left) < cell.width / 2 && Math.abs(area.top - cell.top) < cell.height / 2,
    `the text area at ${JSON.stringify(area)}, the cursor's cell at ${JSON.stringify(cell)}`);
  await page.cdp.send('Input.insertText', { text: 'ü' });
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? abü'), 'the composition typed');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the typing fuzzer: keys, compositions, phone keys, inserts, pastes and deletions in any mix arrive exactly as meant', async () => {
  const seed = Number(process.env.TYPING_FUZZ_SEED ?? 4711);
  const sequences = Number(process.env.TYPING_FUZZ_SEQUENCES ?? 24);
  const random = seededRandom(seed);
  const entries = [
    { program: 'transfer', prompt: 'NACHNAME', reach: (page) => answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '') },
    { program: 'guess', prompt: 'J/N', reach: async () => {} },
  ];
  let passed = 0;
  for (const { program, prompt, reach } of entries) {
    const page = await openProgram(program);
    page.cdp ??= await page.createCDPSession();
    await reach(page);
    await waitForPrompt(page, prompt);
    await page.focus('#keyboard');
    for (let n = 0; n < sequences / entries.length; ++n) {
      const { steps, text } = fuzzSequence(random);
      const told = `seed ${seed}, ${program}, sequence ${n}: ${steps.map((st) => `${st.kind}(${JSON.stringify(st.piece)})+${st.delayMs}ms`).join(' ')}`;
      for (const step of steps) {
        await kFuzzSteps[step.kind](page, step.piece);
        if (step.delayMs) await new Promise((r) => setTimeout(r, step.delayMs));
      }
      // A key after it all: anything that arrives late, or twice, stands before it.
      await typeText(page, '#');
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${text}#`), `${told}\nmeant: ${text}#`);
      await page.keyboard.press('Escape');
      await waitForPrompt(page, prompt);
      passed += 1;
    }
    assert.deepEqual(page.problems, []);
    await page.close();
  }
  console.log(`typing fuzzer, seed ${seed}: ${passed} of ${sequences} sequences as meant`);
});

test('a line break inserted as CR LF is one Enter; the loading note goes once the program runs', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  await waitForPrompt(page, 'NACHNAME');
  assert.equal(await page.$eval('#status', (e) => e.textContent), '');
  await insertText(page, 'Müller\r\nHans\r\n');
  await waitForPrompt(page, 'EMPFÄNGERADRESSE');
  const rows = await screenRows(page);
  assert.ok(rows.includes('NACHNAME? Müller') && rows.includes('VORNAME? Hans'), rows.join('\n'));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a refused key flashes the screen\'s frame; a paste of 200,000 characters is taken', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await insertText(page, '€');
  // What the bell did is counted: the flash itself is over after a moment, which a busy
  // machine may miss. The sound is on by default, so a tone was played too.
  await page.waitForFunction(() => Number(document.body.dataset.bells) >= 1);
  assert.deepEqual(await page.evaluate(() => [document.body.dataset.flashes, document.body.dataset.tones]), ['1', '1']);
  // A paste of 3,000 refused characters is one burst: each refusal counts, the tone sounds
  // once or, on a machine too slow to refuse them within one flash, a few times.
  await page.waitForFunction(() => !document.getElementById('screen').classList.contains('bell'));
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', '€'.repeat(3000));
    document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  // A key after the paste shows once every pasted character has been refused.
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? x'), 'the key after the paste', 20000);
  const tones = await page.evaluate(() => Number(document.body.dataset.tones));
  assert.ok(tones >= 2 && tones <= 6, `tones after the paste: ${tones}`);
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared');
  // Switched off, the sound stays off; the screen still flashes.
  await page.waitForFunction(() => !document.getElementById('screen').classList.contains('bell'));
  await page.evaluate(() => document.getElementById('sound-switch').click());
  const flashes = await page.evaluate(() => Number(document.body.dataset.flashes));
  await insertText(page, '€');
  await page.waitForFunction((before) => Number(document.body.dataset.flashes) > before, {}, flashes);
  assert.equal(await page.evaluate(() => Number(document.body.dataset.tones)), tones);
  const prompt = (await screenRows(page)).indexOf('NOCHMALS (J/N)?');
  await page.evaluate(() => {
    const data = new DataTransfer();
    data.setData('text/plain', 'x'.repeat(200000));
    document.getElementById('keyboard').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  });
  // The entry holds its 255 characters, from column 17 on; the rest was refused.
  for (const deadline = Date.now() + 20000; ;) {
    const [row, column] = await cursorCell(page);
    if (row === prompt + 3 && column === (16 + 255) % 80) break;
    assert.ok(Date.now() < deadline, `the cursor after the paste: ${row}, ${column}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  await waitFor(page, (rows) => rows[prompt + 1] === 'x'.repeat(80) && rows[prompt + 3] === 'x'.repeat(31), 'the pasted entry');
  await page.keyboard.press('Escape');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared', 20000);
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Each piece of text reaches the program once, whatever came just before it: a key, a
// composition's commit, an Enter. The entries are transfer's, each checked on its own row.
test('typing at any timing: every piece of text arrives exactly once', async () => {
  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  const dispatchInput = (inputType, data = null) => page.evaluate((type, text) => {
    document.getElementById('keyboard').dispatchEvent(new InputEvent('beforeinput', { inputType: type, data: text, bubbles: true, cancelable: true }));
  }, inputType, data);
  const cases = [
    ['NACHNAME', 'a word committed by composition, then a space at once', async () => {
      await page.focus('#keyboard');
      await page.cdp.send('Input.imeSetComposition', { text: 'Müller', selectionStart: 6, selectionEnd: 6 });
      // The space comes in the same moment as the commit, as a phone's keyboard sends it: from
      // within the composition's end, before any other task can run.
      await page.evaluate(() => {
        const area = document.getElementById('keyboard');
        area.addEventListener('compositionend', () => {
          area.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: ' ', bubbles: true, cancelable: true }));
        }, { once: true });
      });
      await page.cdp.send('Input.insertText', { text: 'Müller' });
      await typeText(page, 'Jo');
    }, 'Müller Jo'],
    ['VORNAME', 'a key, then an inserted letter at once', async () => {
      await typeText(page, 'a');
      await insertText(page, 'b');
      await typeText(page, 'c');
    }, 'abc'],
    ['EMPFÄNGERADRESSE', 'a line break as an input event is Enter', async () => {
      await insertText(page, 'Weg 1');
      await dispatchInput('insertLineBreak');
    }, 'Weg 1'],
    ['KONTONUMMER', 'dictated text whose line break is Enter, then an inserted letter', async () => {
      await insertText(page, '1234\n');
      await waitForPrompt(page, 'BEI WELCHER BANK');
      await insertText(page, 'S');
      await typeText(page, 'K');
    }, '1234'],
  ];
  page.cdp ??= await page.createCDPSession();
  for (const [prompt, what, type, expected] of cases) {
    await waitForPrompt(page, prompt);
    await type();
    if (prompt === 'NACHNAME' || prompt === 'VORNAME') {
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${expected}`), what);
      await page.keyboard.press('Enter');
    } else {
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${expected}`), what);
    }
  }
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SK'), 'the letter inserted after the Enter');
  // A keyboard's replacement of a word cannot be placed: refused with the bell, never appended.
  const bells = await page.evaluate(() => Number(document.body.dataset.bells ?? 0));
  await dispatchInput('insertReplacementText', 'Sparkasse');
  await page.waitForFunction((n) => Number(document.body.dataset.bells) > n, {}, bells);
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SKx'), 'the entry without the replacement');
  // So is a keyboard's deletion of a whole word: the program deletes by characters.
  const bellsBefore = await page.evaluate(() => Number(document.body.dataset.bells));
  await dispatchInput('deleteWordBackward');
  await page.waitForFunction((n) => Number(document.body.dataset.bells) > n, {}, bellsBefore);
  assert.ok((await screenRows(page)).includes('BEI WELCHER BANK? SKx'));
  // A composition's text goes when it is committed, and text right after it follows it.
  await page.focus('#keyboard');
  await page.cdp.send('Input.imeSetComposition', { text: 'q', selectionStart: 1, selectionEnd: 1 });
  await page.cdp.send('Input.insertText', { text: 'q' });
  await page.cdp.send('Input.insertText', { text: 'y' });
  await waitFor(page, (rows) => rows.includes('BEI WELCHER BANK? SKxqy'), 'the text after a composition');
  assert.deepEqual(page.problems, []);
  await page.close();
});
