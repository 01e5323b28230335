// The web edition in headless Chromium: the print sheet and its offset (web/sheet.js).
//   node --test tests/web/sheet_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { baseUrl, browser, site, nativeBin, work, openProgram, screenRows, waitFor, waitForPrompt, insertText, answer, ended, terminalVersion, entries } from './driver.mjs';

// Where each word of a printed form must stand: its text, line and last column.
function wordsOfForm(text) {
  const words = [];
  text.replace(/\r/g, '').split('\n').forEach((line, index) => {
    for (const m of line.matchAll(/\S+/g)) words.push(`${index + 1} ${m.index + m[0].length} ${m[0]}`);
  });
  return words.sort();
}

// The words of a PDF, placed on the grid of 10 characters and 6 lines per inch from the
// paper's top-left edge plus the offset (in points).
function wordsOfPdf(pdfPath, leftPt, topPt) {
  const bbox = spawnSync('pdftotext', ['-bbox', pdfPath, '-'], { encoding: 'utf8' });
  assert.equal(bbox.status, 0, bbox.stderr);
  const words = [];
  const decode = (s) => s.replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"');
  for (const m of bbox.stdout.matchAll(/<word xMin="[^"]*" yMin="[^"]*" xMax="([^"]*)" yMax="([^"]*)">([^<]*)<\/word>/g)) {
    const line = Math.round((Number(m[2]) - topPt) / 12);
    const column = Math.round((Number(m[1]) - leftPt) / 7.2);
    words.push(`${line} ${column} ${decode(m[3])}`);
  }
  const pages = (bbox.stdout.match(/<page /g) ?? []).length;
  return { words: words.sort(), pages };
}

const mmToPt = (mm) => (mm * 72) / 25.4;

const fieldValue = (page, selector, value) =>
  page.$eval(selector, (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, value);

test('another tab\'s offset moves this tab\'s sheet and its next print', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  await fieldValue(page, '#offset-left', '12.7');
  await fieldValue(page, '#offset-top', '12.7');
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 1);
  const other = await openProgram('transfer');
  await waitForPrompt(other, 'Weiter?  Dann bitte   RETURN   drücken');
  await fieldValue(other, '#offset-left', '30');
  await fieldValue(other, '#offset-top', '40');
  await page.waitForFunction(() => document.getElementById('sheet').style.getPropertyValue('--offset-left') === '30mm' &&
    document.getElementById('sheet').style.getPropertyValue('--offset-top') === '40mm');
  assert.deepEqual(await page.$$eval('#offset-left, #offset-top', (e) => e.map((x) => x.value)), ['30', '40']);
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 2);
  assert.match((await page.$eval('#sheet', (e) => e.innerText)).replace(/\s+/g, ' '), /Versatz LPT1\.offset = 30\.0 40\.0/);
  await other.close();
  await page.close();
});

test('transfer: the dialogue, a refused entry, and the form on the print sheet', async () => {
  // The form as the terminal version prints it with the same entries.
  const formFile = join(work, 'form.prn');
  await terminalVersion('transfer', {
    environment: `LPT1=${formFile}`,
    answers: [['Weiter?  Dann bitte   RETURN   drücken', ''], ...entries],
    until: () => spawnSync('sh', ['-c', `test -s ${formFile} && ! pgrep -f '${nativeBin}/transfer$'`]).status === 0,
  });
  const form = spawnSync('iconv', ['-f', 'CP437', '-t', 'UTF-8', formFile], { encoding: 'utf8' }).stdout;
  const expected = wordsOfForm(form);

  const page = await openProgram('transfer');
  await answer(page, 'Weiter?  Dann bitte   RETURN   drücken', '');
  for (const [prompt, text] of entries) {
    if (prompt === 'KONTONUMMER') {
      await answer(page, prompt, '12x4');
      await waitFor(page, (rows) => rows.includes('?Redo from start'), 'the refusal');
    }
    if (prompt === 'NACHNAME') {
      // As an on-screen keyboard, dictation or an input method's plain insert: text with no
      // key event.
      await waitForPrompt(page, prompt);
      await insertText(page, text);
      await waitFor(page, (rows) => rows.includes(`${prompt}? ${text}`), `${text} inserted`);
      await page.keyboard.press('Enter');
      continue;
    }
    await answer(page, prompt, text);
  }
  assert.equal(await ended(page), 0);
  const rows = await screenRows(page);
  assert.ok(rows.includes('BETRAG? 150') && rows.includes('DATUM? 16.12.2026'), rows.join('\n'));
  await page.waitForFunction(() => document.body.dataset.sheet === 'ready');

  // Offsets that show a sign or unit error, and one that puts the form past the paper's
  // right edge: what is cut off there never shrinks the rest off the grid. A4 and Letter
  // must not move it.
  for (const [left, top] of [[12.7, 12.7], [25.4, 8.5], [70, 20]]) {
    await page.$eval('#offset-left', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(left));
    await page.$eval('#offset-top', (e, v) => { e.value = v; e.dispatchEvent(new Event('change')); }, String(top));
    for (const format of ['A4', 'Letter']) {
      const pdfPath = join(work, `sheet-${left}-${top}-${format}.pdf`);
      writeFileSync(pdfPath, await page.pdf({ format, printBackground: false }));
      const { words, pages } = wordsOfPdf(pdfPath, mmToPt(left), mmToPt(top));
      assert.equal(pages, 1, `${format} ${left} ${top}: pages`);
      const paperColumns = ((format === 'A4' ? 210 : 215.9) - left) / 2.54;
      const onPaper = expected.filter((w) => Number(w.split(' ')[1]) <= paperColumns);
      assert.deepEqual(words.filter((w) => onPaper.includes(w)), onPaper, `${format}, offset ${left} ${top}`);
      assert.equal(await page.$eval('#sheet-edge', (e) => e.hidden), onPaper.length === expected.length, `the note at ${left} mm`);
    }
  }
  // The offset is kept in the browser.
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset'))), { left: 70, top: 20 });
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the offset fields take 0 to 100 mm; the alignment page uses them and prints once', async () => {
  const page = await openProgram('transfer');
  // A damaged stored offset gives the default, both numbers.
  await page.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 5, top: 'x' })));
  await page.reload();
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  assert.deepEqual(await page.evaluate(() => [document.getElementById('offset-left').value, document.getElementById('offset-top').value]), ['12.7', '12.7']);
  assert.deepEqual(await page.$$eval('#print, #save', (b) => b.map((e) => e.disabled)), [true, true]);
  await fieldValue(page, '#offset-left', '20');
  await fieldValue(page, '#offset-top', '30');
  // The range's own end and the decimal comma are good values; a stored 0 stays 0.
  for (const [typed, kept] of [['0', 0], ['12,7', 12.7], ['100', 100], ['20', 20]]) {
    await fieldValue(page, '#offset-left', typed);
    assert.equal(await page.$eval('#offset-left-error', (e) => e.textContent), '', typed);
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset')).left), kept, typed);
  }
  await page.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 0, top: 30 })));
  await page.reload();
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  assert.equal(await page.$eval('#offset-left', (e) => e.value), '0');
  await fieldValue(page, '#offset-left', '20');
  for (const bad of ['-50', '1e9', '']) {
    await fieldValue(page, '#offset-left', bad);
    assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /0 (bis|und) 100 mm/, bad);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('console.printer.offset'))), { left: 20, top: 30 }, bad);
  }
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; });
  // Left invalid, the field is said again when the alignment page is asked for, and nothing
  // prints; once it is mended, the page prints.
  await page.click('#test-page');
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /0 (bis|und) 100 mm/);
  await fieldValue(page, '#offset-left', '20');
  await page.evaluate(() => { const b = document.getElementById('test-page'); b.click(); b.click(); });
  await page.waitForFunction(() => window.printed >= 1);
  const sheet = await page.$eval('#sheet', (e) => [e.style.getPropertyValue('--offset-left'), e.style.getPropertyValue('--offset-top'), e.innerText]);
  assert.deepEqual(sheet.slice(0, 2), ['20mm', '30mm']);
  assert.match(sheet[2].replace(/\s+/g, ' '), /Versatz LPT1\.offset = 20\.0 30\.0/);
  assert.deepEqual(await page.$$eval('#print, #save', (b) => b.map((e) => e.disabled)), [false, false]);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));  // a second run would print by now
  assert.equal(await page.evaluate(() => window.printed), 1);
  // And once more, later: as often as it is asked for.
  await fieldValue(page, '#offset-top', '40');
  await page.click('#test-page');
  await page.waitForFunction(() => window.printed >= 2);
  assert.match((await page.$eval('#sheet', (e) => e.innerText)).replace(/\s+/g, ' '), /Versatz LPT1\.offset = 20\.0 40\.0/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('an offset typed on its way to an invalid value leaves the last good one stored', async (t) => {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const page = await context.newPage();
  await page.goto(`${baseUrl}transfer.html`);
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  const typeOver = async (typed) => {
    await page.click('#offset-left', { clickCount: 3 });
    await page.keyboard.type(typed);
    await page.keyboard.press('Tab');
  };
  const afterReload = async () => {
    await page.reload();
    await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
    return page.$eval('#offset-left', (e) => e.value);
  };
  await typeOver('15');
  assert.equal(await afterReload(), '15');
  // 1 passes on the way to 1e9: left invalid, the field says so, and 15 stays stored.
  await typeOver('1e9');
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /Zahl/);
  assert.equal(await afterReload(), '15');
  // A valid value typed and never left is kept all the same.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('25');
  assert.equal(await afterReload(), '25');
});

test('an offset typed and printed at once from the browser prints at the typed offset', async () => {
  const page = await openProgram('transfer');
  await waitForPrompt(page, 'Weiter?  Dann bitte   RETURN   drücken');
  await page.waitForFunction(() => !document.getElementById('test-page').disabled);
  await page.evaluate(() => { window.print = () => {}; });
  await page.click('#test-page');
  await page.waitForFunction(() => document.body.dataset.sheet === 'test-page');
  // Typed, not left: the value takes effect as it is typed, with the focus still in the field.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('50');
  await page.waitForFunction(() => document.getElementById('sheet').style.getPropertyValue('--offset-left') === '50mm');
  // Whatever the field shows when the browser starts printing is what prints.
  await page.evaluate(() => {
    document.getElementById('offset-left').value = '60';
    window.dispatchEvent(new Event('beforeprint'));
  });
  assert.equal(await page.$eval('#sheet', (s) => s.style.getPropertyValue('--offset-left')), '60mm');
  // The alignment page fills every field to its last cell: at 60 mm it runs past an A4
  // sheet's edge. What is cut off there must not shrink the rest off the 10 cpi grid.
  assert.equal(await page.$eval('#sheet-edge', (e) => e.hidden), false);
  const pdfPath = join(work, 'test-page-60.pdf');
  writeFileSync(pdfPath, await page.pdf({ format: 'A4', printBackground: false }));
  const top = Number(await page.$eval('#offset-top', (e) => e.value));
  const { words } = wordsOfPdf(pdfPath, mmToPt(60), mmToPt(top));
  assert.ok(words.includes('1 2 ██') && words.includes('1 33 LPT1.offset'), words.slice(0, 8).join(' | '));
  // Typed on its way to an invalid value, a valid one passed (100 on the way to 1000): the
  // browser's print says the offset is invalid instead of printing the form at 100 mm, and
  // "Drucken" and "Testseite" say it at the field.
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('1000');
  await page.evaluate(() => window.dispatchEvent(new Event('beforeprint')));
  assert.match(await page.$eval('#offset-left-error', (e) => e.textContent), /zwischen 0 und 100 mm/);
  const invalidPdf = join(work, 'test-page-invalid.pdf');
  writeFileSync(invalidPdf, await page.pdf({ format: 'A4', printBackground: false }));
  const printed = spawnSync('pdftotext', [invalidPdf, '-'], { encoding: 'utf8' });
  assert.equal(printed.status, 0, printed.stderr);
  assert.match(printed.stdout, /Nicht gedruckt: der Versatz ist ungültig/);
  assert.doesNotMatch(printed.stdout, /LPT1\.offset/);
  await page.evaluate(() => { window.printed = 0; window.print = () => { window.printed += 1; }; window.dispatchEvent(new Event('afterprint')); });
  await page.click('#print');
  await page.click('#test-page');
  assert.equal(await page.evaluate(() => window.printed), 0);
  await page.click('#offset-left', { clickCount: 3 });
  await page.keyboard.type('60');
  // Another tab of the site changed it: this one follows, but a field being typed in keeps
  // what is typed until it is left.
  const other = await browser.newPage();
  await other.goto(`${baseUrl}transfer.html`);
  await other.evaluate(() => localStorage.setItem('console.printer.offset', JSON.stringify({ left: 7, top: 8 })));
  await page.bringToFront();
  await page.waitForFunction(() => document.getElementById('offset-top').value === '8');
  assert.equal(await page.$eval('#offset-left', (e) => e.value), '60');
  await page.$eval('#offset-left', (e) => e.blur());
  await page.waitForFunction(() => document.getElementById('offset-left').value === '7');
  assert.equal(await page.$eval('#sheet', (e) => e.style.getPropertyValue('--offset-left')), '7mm');
  await other.close();
  await page.close();
});
