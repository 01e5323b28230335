// The web edition in headless Chromium: the program's screen on the page (web/screen.js): rows,
// colours, cursor, 80 and 40 columns.
//   node --test tests/web/screen_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { root, openProgram, waitFor, waitForPrompt, typeText, terminalVersion } from './driver.mjs';

const padTo25 = (rows) => [...rows, ...Array(25).fill('')].slice(0, 25);

test('lotto: the first draw shows the terminal version\'s screen, row for row', async () => {
  const page = await openProgram('lotto');
  const web = await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the first draw');
  const terminal = await terminalVersion('lotto', { until: (rows) => rows.includes('NOCHMALS (J/N)?') });
  assert.deepEqual(padTo25(web), padTo25(terminal));
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('40 columns in a window 400 pixels wide, as on a narrow terminal', async () => {
  const page = await openProgram('lotto', { width: 400, height: 700 });
  assert.equal(await page.evaluate(() => Number(document.body.dataset.columns)), 40);
  const web = await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)?'), 'the first draw at 40 columns');
  const terminal = await terminalVersion('lotto', { width: 40, until: (rows) => rows.includes('NOCHMALS (J/N)?') });
  assert.deepEqual(padTo25(web), padTo25(terminal));
  // The widget fits the window: nothing to scroll sideways.
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
  await page.close();
});

// Einfg (insert mode) changes only the cursor's shape: the page shows it at once, a block,
// and the underline again at the second press, with no other key to move the cursor.
test('Einfg at a prompt turns the cursor into a block and back, at once', async () => {
  const page = await openProgram('lotto');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  const shape = (name) => page.waitForFunction((want) => document.querySelector('#screen .cursor')?.classList.contains(want),
    { timeout: 5000 }, name).catch(async () => {
    assert.fail(`the cursor is not a ${name}: ${await page.$eval('#screen .cursor', (e) => e.className)}`);
  });
  await typeText(page, 'ab');
  await page.keyboard.press('ArrowLeft');
  await shape('underline');
  await page.keyboard.press('Insert');
  await shape('block');
  await page.keyboard.press('Insert');
  await shape('underline');
  await page.keyboard.press('Insert');
  await typeText(page, 'x');
  await waitFor(page, (rows) => rows.includes('NOCHMALS (J/N)? axb'), 'x inserted');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// The cells as the PC shows them: its sixteen colours for text, eight for the background,
// blinking text, and the cursor as an underline or, in insert mode, a block.
test('the screen draws the PC\'s colours, blink and both cursor shapes', async () => {
  const page = await openProgram('guess');
  await waitForPrompt(page, 'J/N');
  // The screen's module, as the page's script bundles it, for cells no program shows.
  const bundled = spawnSync('esbuild', [join(root, 'web/screen.js'), '--bundle', '--format=iife',
    '--global-name=PageScreenModule', `--alias:console-tables=${join(root, 'build-web/generated/console-tables.js')}`]);
  assert.equal(bundled.status, 0, String(bundled.stderr));
  await page.evaluate(`${bundled.stdout}\nwindow.PageScreen = PageScreenModule.Screen;`);
  const drawn = await page.evaluate(() => {
    const area = document.createElement('div');
    area.className = 'screen';
    document.body.append(area);
    const screen = new window.PageScreen(area, 16, 3);
    const cells = [];
    for (let fg = 0; fg < 16; ++fg) cells.push((0x41 << 8) | fg | (fg === 0 ? 0x70 : 0));
    for (let bg = 0; bg < 16; ++bg) cells.push((0x42 << 8) | ((bg % 8) << 4) | 15 | (bg === 15 ? 0x80 : 0));
    for (let c = 0; c < 16; ++c) cells.push((0x43 << 8) | 7);
    const show = (shape) => screen.show(Int32Array.from([1, 3, 3, 2, 1, shape, 0, 0, ...cells]));
    // Each cell with the colours it is drawn in (a text node's are its row's).
    const look = () => [...area.querySelectorAll('.row')].map((row) => [...row.childNodes].flatMap((node) => {
      const element = node.nodeType === Node.ELEMENT_NODE ? node : row;
      const style = getComputedStyle(element);
      const background = style.backgroundColor === 'rgba(0, 0, 0, 0)' ? getComputedStyle(row.parentElement).backgroundColor
        : style.backgroundColor;
      return [...node.textContent].map((text) => ({ text, colour: style.color, background,
        blinks: style.animationName !== 'none', cursor: element.classList.contains('cursor') }));
    }));
    show(0);
    const underline = look();
    const underlineShadow = getComputedStyle(area.querySelector('.cursor')).boxShadow;
    show(1);
    const block = look()[2].find((cell) => cell.cursor);
    area.remove();
    return { underline, underlineShadow, block };
  });
  const rgb = (hex) => `rgb(${parseInt(hex.slice(1, 3), 16)}, ${parseInt(hex.slice(3, 5), 16)}, ${parseInt(hex.slice(5, 7), 16)})`;
  const pc = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
    '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
  const [foregrounds, backgrounds, plain] = drawn.underline;
  // Row 1: the sixteen text colours (black on grey, to be seen).
  assert.deepEqual(foregrounds.map((cell) => cell.colour), pc.map(rgb));
  assert.equal(foregrounds[0].background, rgb(pc[7]));
  // Row 2: the eight backgrounds, twice; only the last cell blinks.
  assert.deepEqual(backgrounds.map((cell) => cell.background), [...pc.slice(0, 8), ...pc.slice(0, 8)].map(rgb));
  assert.deepEqual(backgrounds.map((cell) => cell.blinks), [...Array(15).fill(false), true]);
  // The cursor on row 3, column 2: an underline in the text's colour, then a block.
  assert.deepEqual(plain.map((cell) => cell.cursor), plain.map((_, column) => column === 1));
  assert.match(drawn.underlineShadow, /rgb\(170, 170, 170\).*inset/);
  assert.deepEqual([drawn.block.colour, drawn.block.background], [rgb('#000000'), rgb('#aaaaaa')]);
  await page.close();
});
