// The web edition in headless Chromium: a program's page (web/page.js): its runs, its end, and
// failures to load.
//   node --test tests/web/page_test.mjs     (after web/build.sh and the plain build)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { server, baseUrl, browser, openProgram, screenRows, waitFor, waitForPrompt, answer, ended } from './driver.mjs';

test('guess: a game to its end, then the page offers to start again', async () => {
  const page = await openProgram('guess');
  await answer(page, 'J/N', 'J');
  for (const guess of ['25', '60', '9']) await answer(page, 'WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN', guess);
  await waitFor(page, (rows) => rows.some((r) => r.includes('G E W O N N E N')), 'the praise');
  await answer(page, 'MÖCHTEST DU EIN WEITERES SPIEL? (J/N)', 'N');
  assert.equal(await ended(page), 0);
  assert.ok((await screenRows(page)).includes('DAS SPIEL IST DAMIT BEENDET!'));
  assert.equal(await page.$eval('#again', (e) => e.hidden), false);
  await page.close();
});

test('before any script runs, the page already says that the program is loading', async () => {
  const page = await browser.newPage();
  await page.setJavaScriptEnabled(false);
  await page.goto(`${baseUrl}guess.html`);
  assert.equal(await page.$eval('#status', (e) => e.textContent), 'Das Programm wird geladen …');
  await page.close();
});

test('the end: the final screen stays, Enter does not restart, one click starts one run', async () => {
  const page = await openProgram('guess');
  await answer(page, 'J/N', 'N');
  await waitFor(page, (rows) => rows.includes('SCHADE'), 'the regret');
  const ctrlC = async () => {
    await page.keyboard.down('Control');
    await page.keyboard.press('KeyC');
    await page.keyboard.up('Control');
  };
  await ctrlC();
  assert.equal(await ended(page), 3);
  const final = await screenRows(page);
  assert.ok(final.includes('SCHADE') && final.includes('*Break'), final.join('\n'));
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ended');
  assert.deepEqual(await screenRows(page), final);
  // Whatever a run left on the screen, the next one starts on a clean one.
  await page.evaluate(() => { document.querySelector('#screen .row').textContent = 'LEFTOVER'; });
  // Two quick clicks: one run, and the keys go to it.
  await page.evaluate(() => { const b = document.getElementById('again'); b.click(); b.click(); });
  await waitForPrompt(page, 'J/N');
  assert.ok(!(await screenRows(page)).some((r) => r.includes('LEFTOVER')));
  const rows = await screenRows(page);
  assert.equal(rows.filter((r) => r.startsWith('J/N?')).length, 1, rows.join('\n'));
  assert.ok(rows.slice(rows.indexOf('J/N?') + 1).every((r) => r === ''), rows.join('\n'));
  // Nothing of the last run stays behind the new screen, for a screen reader either.
  const tree = await page.$eval('#screen', (e) => e.textContent);
  assert.ok(!tree.includes('SCHADE'), tree);
  assert.equal(await page.evaluate(() => document.activeElement === document.getElementById('keyboard')), true);
  await ctrlC();
  assert.equal(await ended(page), 3);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a module that does not load is said so, and the retry runs the program', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setRequestInterception(true);
  let failWasm = true;
  page.on('request', (r) => (failWasm && r.url().endsWith('.wasm') ? r.abort() : r.continue()));
  await page.goto(`${baseUrl}lotto.html`);
  await page.waitForFunction(() => !document.getElementById('problem').hidden);
  assert.match(await page.$eval('#problem', (e) => e.innerText), /konnte nicht geladen werden/);
  failWasm = false;
  await page.click('#problem button');
  await waitForPrompt(page, 'NOCHMALS (J/N)');
  await context.close();
});

// A module that arrives damaged (a captive portal, a cut download) is fetched anew by the
// retry; one the service worker refuses as another version's (409) makes the retry load the
// page anew.
test('a damaged module, then the server mended: the retry fetches it anew and plays', async () => {
  const cases = [
    { what: 'damaged', reply: { status: 200, contentType: 'application/wasm', body: Buffer.from('this is no module') }, said: /konnte nicht geladen werden/ },
    { what: 'another version', reply: { status: 409, body: '' }, said: /neue Version.*lädt die Seite neu/, reloads: true },
  ];
  for (const { what, reply, said, reloads } of cases) {
    const context = await browser.createBrowserContext();
    const page = await context.newPage();
    page.problems = [];
    await page.setRequestInterception(true);
    let damaged = true;
    page.on('request', (r) => {
      if (damaged && r.url().endsWith('lotto.wasm')) r.respond(reply);
      else r.continue();
    });
    await page.goto(`${baseUrl}lotto.html`);
    await page.waitForFunction(() => !document.getElementById('problem').hidden);
    const text = await page.$eval('#problem', (e) => e.innerText);
    assert.match(text, said, what);
    assert.doesNotMatch(text, /ASSERTIONS|Build with|Aborted|CompileError/, what);
    // The loading note goes with the failure: nothing is loading any more.
    assert.equal(await page.$eval('#status', (e) => e.textContent), '', what);
    damaged = false;
    if (reloads) await Promise.all([page.waitForNavigation(), page.click('#problem button')]);
    else await page.click('#problem button');
    await waitForPrompt(page, 'NOCHMALS (J/N)');
    assert.equal(await page.$eval('#problem', (e) => e.hidden), true, what);
    await context.close();
  }
});

test('a page whose scripts never run still says, after a while, that it could not load', async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setRequestInterception(true);
  page.on('request', (r) => (r.url().endsWith('.js') ? r.abort() : r.continue()));
  await page.goto(`${baseUrl}lotto.html`);
  await page.waitForFunction(() => getComputedStyle(document.getElementById('no-script')).visibility === 'visible', { timeout: 20000 });
  assert.match(await page.$eval('#no-script', (e) => e.textContent), /konnte nicht geladen werden/);
  await context.close();
  // Where the scripts run, the note is gone.
  const normal = await openProgram('lotto');
  await waitForPrompt(normal, 'NOCHMALS (J/N)');
  assert.equal(await normal.$('#no-script'), null);
  await normal.close();
});
