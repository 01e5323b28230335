// The web edition in headless Chromium: what a screen reader hears (web/announcer.js).
//   node --test tests/web/announcer_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openProgram, screenRows, waitFor, waitForPrompt, typeText, ended, cursorCell, poll } from './driver.mjs';

test('a screen reader hears the whole start screen again after "Noch einmal starten"', async () => {
  // lotto's next run starts on the very screen the last one began with.
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const start = (await screenRows(page)).filter((r) => r !== '');
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  // What was said before the new run does not count.
  await page.$$eval('#announcer > *', (said) => said.forEach((p) => { p.dataset.before = ''; }));
  await page.click('#again');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const heard = () => page.$$eval('#announcer > *', (said) => said.filter((p) => !('before' in p.dataset)).map((p) => p.textContent).join('\n'));
  await page.waitForFunction((expected) => {
    const now = [...document.querySelectorAll('#announcer > *')].filter((p) => !('before' in p.dataset)).map((p) => p.textContent).join('\n');
    return expected.every((row) => now.includes(row));
  }, { timeout: 5000 }, start).catch(async () => assert.fail(`heard after the restart: ${await heard()}`));
  await page.close();
});

// Answers typed ahead (a paste with line breaks, as the README offers) scroll and clear
// screens before the announcer's pause ends: each is heard all the same, once and in order,
// and the page's word on the end comes after the program's last words.
test('a screen reader hears every screen once and in order, however fast the answers come', async () => {
  const heardAll = (page) => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  const lotto = await openProgram('lotto');
  await waitForPrompt(lotto, 'NOCHMALS (J/N)');
  lotto.cdp ??= await lotto.createCDPSession();
  await lotto.cdp.send('Input.insertText', { text: 'J\nJ\nJ\nJ\nJ\nJ\nN\n' });
  assert.equal(await ended(lotto), 0);
  const said = await heardAll(lotto);
  const all = said.join('\n');
  assert.equal(all.split('V I E L').length - 1, 7, all);
  assert.equal(all.split('NOCHMALS (J/N)?').length - 1, 7, all);
  // The last words and the end in one announcement: as two at once, Orca may say the end first.
  assert.match(said.at(-1), /NOCHMALS \(J\/N\)\? N\nlotto ist beendet \(Status 0\)\.$/);
  await lotto.close();

  const transfer = await openProgram('transfer');
  await waitForPrompt(transfer, 'Weiter?  Dann bitte   RETURN   drücken');
  const answers = ['Müller', 'Hans', 'Hauptstraße 1', '1234567890', 'Sparkasse', '60050101',
    'Rechnung 4711', '', '', '150', 'Erika', '16.12.2026'];
  transfer.cdp ??= await transfer.createCDPSession();
  await transfer.cdp.send('Input.insertText', { text: `\n${answers.join('\n')}\n` });
  assert.equal(await ended(transfer), 0);
  const heard = (await heardAll(transfer)).join('\n');
  let from = 0;
  for (const words of ['Nachfolgend können Sie einen Überweisungsauftrag ausfüllen.', 'Diskette ansehen.',
    'NACHNAME? Müller', 'VORNAME? Hans', 'EMPFÄNGERADRESSE? Hauptstraße 1', 'KONTONUMMER? 1234567890',
    'BEI WELCHER BANK? Sparkasse', 'BANKLEITZAHL? 60050101', 'VERWENDUNGSZWECK ZEILE 1? Rechnung 4711',
    'VERWENDUNGSZWECK ZEILE 2?', 'VERWENDUNGSZWECK ZEILE 3?', 'BETRAG? 150', 'ABSENDER? Erika',
    'DATUM? 16.12.2026', 'transfer ist beendet (Status 0).']) {
    const at = heard.indexOf(words, from);
    assert.ok(at >= 0, `not heard, or out of order: ${words}\n--- heard:\n${heard}`);
    assert.equal(heard.indexOf(words, at + words.length), -1, `heard twice: ${words}`);
    from = at + words.length;
  }
  await transfer.close();
});

// The text area never keeps what was typed: the cursor's moves in an entry and insert mode
// are said instead, as terminal screen readers say them.
test('a screen reader hears the character the cursor moves to, and insert mode on and off', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await typeText(page, 'ab');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ab'), 'ab');
  const lastSaid = () => page.$eval('#announcer', (r) => r.lastElementChild?.textContent ?? '');
  const hears = async (key, words) => {
    await page.keyboard.press(key);
    await page.waitForFunction((w) => document.getElementById('announcer').lastElementChild?.textContent === w,
      { timeout: 5000 }, words).catch(async () => assert.fail(`${key}: heard "${await lastSaid()}", not "${words}"`));
  };
  await hears('ArrowLeft', 'b');
  await hears('ArrowLeft', 'a');
  await hears('ArrowRight', 'b');
  await hears('End', 'leer');
  await hears('ArrowLeft', 'b');
  await hears('Insert', 'Einfügen an');
  await hears('Insert', 'Einfügen aus');
  assert.equal(await page.$eval('#keyboard', (e) => e.value), '');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a screen reader finds the current prompt in the accessibility tree', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const deadline = Date.now() + 5000;
  let names = [];
  while (Date.now() < deadline) {
    const tree = await page.accessibility.snapshot({ interestingOnly: false });
    names = [];
    const walk = (node) => {
      if (node.name) names.push(node.name);
      (node.children ?? []).forEach(walk);
    };
    walk(tree);
    if (names.some((n) => n.includes('NOCHMALS (J/N)?'))) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(names.some((n) => n.includes('NOCHMALS (J/N)?')), names.join(' | '));
  await page.close();
});

test('a screen reader hears the whole start screen, in German', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  const rows = (await screenRows(page)).filter((r) => r !== '');
  assert.ok(rows.length >= 8, rows.join('\n'));
  await page.waitForFunction((expected) => {
    const heard = document.getElementById('announcer').textContent;
    return expected.every((row) => heard.includes(row));
  }, { timeout: 5000 }, rows);
  const live = await page.$eval('#announcer', (e) => [e.getAttribute('aria-live'), e.closest('[aria-hidden="true"]')]);
  assert.deepEqual(live, ['polite', null]);
  assert.equal(await page.evaluate(() => document.getElementById('keyboard').getAttribute('aria-label')), 'Eingabe für das Programm');
  // F6 leaves the terminal for the page's controls.
  await page.keyboard.press('F6');
  assert.ok(await page.evaluate(() => document.activeElement.closest('[data-after-screen]') !== null));
  await page.close();
});

// What the live region says over long sessions: only what is new each time, never the rows
// that merely scrolled up, and the last prompt.
test('the screen reader hears only what is new, also once the screen scrolls', async () => {
  const page = await openProgram('lotto');
  const announcements = () => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  let heard = 0;
  for (let draw = 1; draw <= 8; ++draw) {
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    await page.waitForFunction((n) => document.querySelectorAll('#announcer p').length > n &&
      document.querySelector('#announcer p:last-child').textContent.includes('NOCHMALS (J/N)?'), {}, heard);
    const said = await announcements();
    const latest = said[said.length - 1];
    // One draw's text: the good-luck line once, the question once.
    assert.equal(latest.split('NOCHMALS (J/N)?').length - 1, 1, `draw ${draw}: ${latest}`);
    assert.equal(latest.split('V I E L').length - 1, 1, `draw ${draw}: ${latest}`);
    if (draw === 1) assert.match(said[0], /^Haben Sie Ihren Lottoschein vorliegen\?/, 'the top row first');
    heard = said.length;
    if (draw < 8) {
      await typeText(page, 'J');
      await page.keyboard.press('Enter');
    }
  }
  await page.close();
});

// At a user's pace, each answer waited for: once the screen is full and scrolls, an answer
// brings only what is new (its reply and the next question), never the screen again.
test('at a user\'s pace, once the screen scrolls, each answer is heard alone', async () => {
  const page = await openProgram('guess');
  const announcements = () => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  await waitForPrompt(page, 'J/N');
  await typeText(page, 'J');
  await page.keyboard.press('Enter');
  let heard = 0;
  // Each answer out of range brings two rows: 14 of them scroll the screen several times.
  for (let answer = 0; answer < 14; ++answer) {
    await page.waitForFunction((n) => document.querySelectorAll('#announcer p').length > n &&
      document.querySelector('#announcer p:last-child').textContent.endsWith('HABE ICH GEZOGEN?'), {}, heard);
    const said = await announcements();
    const latest = said[said.length - 1];
    if (answer > 0) {
      assert.equal(latest, 'EINE ZAHL ZWISCHEN 1 UND 50 HABE ICH GESAGT!\nWELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN?',
        `answer ${answer}: ${latest}`);
    }
    heard = (await announcements()).length;
    await typeText(page, '60');
    await page.waitForFunction((n) => document.querySelectorAll('#announcer p').length > n, {}, heard);
    heard = (await announcements()).length;
    await page.keyboard.press('Enter');
  }
  await page.close();
});

// The end is said once, by the one live region that says the screen, after the program's
// last words: the page's status line beside the screen is text to read, not a second voice.
test('the end is said once, after the program\'s last words', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await typeText(page, 'N');
  await page.keyboard.press('Enter');
  assert.equal(await ended(page), 0);
  const live = await page.$$eval('[aria-live], [role="status"], [role="log"]', (es) => es.map((e) => e.id));
  assert.deepEqual(live, ['announcer']);
  await page.waitForFunction(() => document.querySelector('#announcer p:last-child')?.textContent.endsWith('lotto ist beendet (Status 0).'));
  const said = await page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  assert.equal(said.filter((text) => text.includes('ist beendet')).length, 1, said.join(' | '));
  await page.close();
});

// Browse mode reads a row as its text: the blanks that fill it out are drawn but not read, so
// an empty row reads as empty rather than as 80 blanks; the cells stay as drawn.
test('a row is read without the blanks that fill it out', async () => {
  const page = await openProgram('guess');
  await waitForPrompt(page, 'J/N');
  const rows = await page.$$eval('#screen .row', (es) => es.map((row) => {
    let read = '';
    const walk = (node) => {
      if (node.nodeType === Node.TEXT_NODE) read += node.textContent;
      else if (node.getAttribute('aria-hidden') !== 'true') node.childNodes.forEach(walk);
    };
    row.childNodes.forEach(walk);
    return { read, drawn: row.textContent };
  }));
  for (const { read, drawn } of rows) {
    assert.equal(drawn.length, 80);
    assert.equal(read, drawn.trimEnd());
  }
  assert.ok(rows.some(({ read }) => read === ''), 'an empty row');
  await page.close();
});

// A blank typed in running text is no word of its own (it would split the screen's text in
// the middle of what is said); moved onto with the cursor keys, a blank is still "leer".
test('a typed blank says nothing; the cursor moved onto one says "leer"', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const said = () => page.$$eval('#announcer p', (ps) => ps.map((p) => p.textContent));
  const waitSaid = (words) => page.waitForFunction((w) => document.getElementById('announcer').lastElementChild?.textContent === w, { timeout: 5000 }, words);
  await page.waitForFunction(() => document.getElementById('announcer').lastElementChild?.textContent.endsWith('NOCHMALS (J/N)?'));
  await typeText(page, 'a');
  await waitSaid('a');
  const [row, column] = await cursorCell(page);
  await typeText(page, ' ');
  await poll(async () => (await cursorCell(page))[1] === column + 1 && (await cursorCell(page))[0] === row, 'the cursor past the blank');
  await typeText(page, 'b');
  await waitSaid('b');
  assert.ok(!(await said()).includes('leer'), (await said()).join(' | '));
  await page.keyboard.press('ArrowLeft');
  await waitSaid('b');
  await page.keyboard.press('ArrowLeft');
  await waitSaid('leer');
  await page.close();
});
