// The web edition in headless Chromium: the screen's fit to the window (web/fit.js) and the key
// row (web/key-row.js).
//   node --test tests/web/fit_and_key_row_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { baseUrl, browser, openProgram, waitFor, waitForPrompt, typeText, ended } from './driver.mjs';

// At every window width from 320 to 1920 pixels, in steps that meet the browser's rounding of
// cells to whole pixels, the screen as drawn lies within the window, unless its text is at
// the readable minimum (then it scrolls, by design).
test('the screen as drawn fits the window at every width from 320 to 1920 pixels', async () => {
  for (const [startWidth, columns] of [[320, 40], [1920, 80]]) {
    const page = await openProgram('lotto', { width: startWidth, height: 900 });
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), columns);
    const misfits = [];
    for (let width = 320; width <= 1920; width += 10) {
      await page.setViewport({ width, height: 900 });
      const look = await page.evaluate(async () => {
        // The fit runs in the frame after a resize.
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const grid = document.querySelector('#screen .grid').getBoundingClientRect();
        return { right: grid.right, bottom: grid.bottom, window: window.innerWidth, height: window.innerHeight,
          font: Number(document.body.dataset.fontSize) };
      });
      if (look.font > 12 && (look.right > look.window || look.bottom > look.height)) misfits.push({ width, ...look });
    }
    assert.deepEqual(misfits, [], `${columns} columns`);
    await page.close();
  }
});

test('on a phone: 40 columns fit 360 pixels, the font re-fits on resize, the key row edits', async () => {
  const page = await browser.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const fits = () => page.evaluate(() => {
    const screen = document.querySelector('#screen .grid').getBoundingClientRect();
    return { cols: Number(document.body.dataset.columns), right: screen.right, width: window.innerWidth, scroll: document.documentElement.scrollWidth };
  });
  let f = await fits();
  assert.equal(f.cols, 40);
  assert.ok(f.right <= f.width && f.scroll <= f.width, JSON.stringify(f));
  const before = await page.evaluate(() => Number(document.body.dataset.fontSize));
  await page.setViewport({ width: 320, height: 740, isMobile: true, hasTouch: true });
  await page.waitForFunction((size) => Number(document.body.dataset.fontSize) < size, {}, before);
  f = await fits();
  assert.equal(f.cols, 40);
  assert.ok(f.right <= f.width && f.scroll <= f.width, JSON.stringify(f));
  // The key row shows on a touch screen, in at most two rows of keys 44 pixels high, all in
  // the window; its keys send what the real keys send.
  assert.equal(await page.$eval('#key-row', (e) => e.hidden), false);
  const keyRow = await page.$$eval('#key-row button', (bs) => bs.map((b) => b.getBoundingClientRect())
    .map((r) => ({ top: Math.round(r.top), height: r.height, right: r.right })));
  assert.ok(new Set(keyRow.map((k) => k.top)).size <= 2, JSON.stringify(keyRow));
  assert.ok(keyRow.every((k) => k.height >= 44 && k.right <= 320), JSON.stringify(keyRow));
  const key = (label) => page.click(`#key-row button[data-key="${label}"]`);
  await typeText(page, 'abc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? abc'), 'abc');
  await key('←');
  await key('←');
  await key('Entf');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ac'), 'b deleted');
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('keyboard')), true);
  await key('Esc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared');
  // Strg+Ende deletes to the entry's end (Ende alone only moves there).
  await typeText(page, 'abc');
  await key('←');
  await key('←');
  await key('Strg+Ende');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? a'), 'deleted to the end');
  await key('Esc');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the entry cleared again');
  // Strg+Bild↓, which the browser keeps for its tabs, types what it types at a terminal.
  await key('Strg+Bild↓');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? ☺'), 'Ctrl+PgDn typed');
  await key('Esc');
  await typeText(page, 'N');
  await key('Enter');
  assert.equal(await ended(page), 0);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a pinch zoom enlarges the screen: the fit keeps its text size', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 360, height: 740, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const size = await page.evaluate(() => Number(document.body.dataset.fontSize));
  page.cdp ??= await page.createCDPSession();
  // The page scale a pinch sets (headless Chromium takes no synthesized pinch gesture).
  await page.cdp.send('Emulation.setPageScaleFactor', { pageScaleFactor: 2 });
  // Once the fit has run at the new zoom, the text has the size it had.
  await page.waitForFunction(() => window.visualViewport.scale > 1.5 &&
    Number(document.body.dataset.fitZoom) === window.visualViewport.scale, { timeout: 10000 });
  assert.equal(await page.evaluate(() => Number(document.body.dataset.fontSize)), size);
  await page.close();
});

test('the key row: off on a desktop unless switched on, one Tab stop, keys 44 pixels high', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const row = () => page.$eval('#key-row', (e) => ({ hidden: e.hidden, shown: e.getBoundingClientRect().height > 0 }));
  assert.deepEqual(await row(), { hidden: true, shown: false });
  await page.click('#key-row-switch');
  assert.deepEqual(await row(), { hidden: false, shown: true });
  const keys = await page.$$eval('#key-row button', (bs) => bs.map((b) => [b.tabIndex, b.getBoundingClientRect().height]));
  assert.deepEqual(keys.map(([tab]) => tab), [0, ...Array(keys.length - 1).fill(-1)]);
  assert.ok(keys.every(([, height]) => height >= 44), JSON.stringify(keys));
  // A keyboard user moves along the row with the arrow keys and stays there after a press.
  await page.focus('#key-row button');
  const focused = () => page.evaluate(() => document.activeElement.dataset.key);
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(), 'Tab');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(), 'Esc');
  await page.keyboard.press('ArrowLeft');  // from the first key round to the last
  assert.equal(await focused(), 'Enter');
  await page.keyboard.press('Home');
  await page.keyboard.press('End');
  await page.keyboard.press('Enter');
  assert.equal(await focused(), 'Enter');
  // Each switch is kept for the next visit, on as off: the key row on and then off, the
  // sound the other way round.
  await page.click('#sound-switch');
  let sound = await page.$eval('#sound-switch', (e) => e.checked);
  for (const on of [true, false]) {
    await page.reload();
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.deepEqual(await row(), { hidden: !on, shown: on });
    assert.deepEqual(await page.$$eval('#key-row-switch, #sound-switch', (e) => e.map((x) => x.checked)), [on, sound]);
    await page.click('#key-row-switch');
    await page.click('#sound-switch');
    sound = !sound;
  }
  await page.close();
});

// Started in landscape (80 columns), turned upright, then with the soft keyboard taking half
// the height: the text stays readable, and the cursor's cell and the Enter key stay in view.
test('a phone in landscape, turned upright, with the keyboard open: the cursor and Enter in view', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 851, height: 393, isMobile: true, hasTouch: true });
  await page.goto(`${baseUrl}lotto.html`);
  // The key row as a touch screen has it by default, whatever an earlier test switched.
  await page.evaluate(() => localStorage.removeItem('console.keyRow'));
  await page.reload();
  await waitForPrompt(page, 'NOCHMALS (J/N)');  // the cursor on row 15
  assert.equal(await page.$eval('#key-row', (e) => e.hidden), false);
  assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), 80);
  for (const [shape, viewport] of [['landscape', { width: 851, height: 393 }], ['upright', { width: 393, height: 851 }],
    ['keyboard open', { width: 393, height: 260 }]]) {
    await page.setViewport({ ...viewport, isMobile: true, hasTouch: true });
    await page.waitForFunction(() => {
      const view = window.visualViewport;
      const inView = (rect) => rect.top >= 0 && rect.bottom <= view.height + 0.5 && rect.left >= 0 && rect.right <= view.width + 0.5;
      const cursor = document.querySelector('#screen .row .cursor').getBoundingClientRect();
      const { top, left, height: cellHeight, width: cellWidth } = cursor;
      const enter = document.querySelector('#key-row button[data-key="Enter"]').getBoundingClientRect();
      // Not hidden under the key row either.
      const keyRow = document.getElementById('key-row').getBoundingClientRect();
      return inView({ top, bottom: top + cellHeight, left, right: left + cellWidth }) && inView(enter) &&
        top + cellHeight <= keyRow.top + 0.5 && Number(document.body.dataset.fontSize) >= 12;
    }, { timeout: 10000 }).catch(() => assert.fail(`${shape}: the cursor, the Enter key or the text size`));
  }
  await page.close();
});

// The column count is chosen at the start from the width: 80 where they are readable at 12
// pixels, else 40, on either side of the line.
test('80 or 40 columns, by the window\'s width at the start', async () => {
  for (const [width, columns] of [[560, 40], [600, 80], [960, 80]]) {
    const page = await openProgram('lotto', { width, height: 700 });
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), columns, `${width} pixels`);
    await page.close();
  }
});
