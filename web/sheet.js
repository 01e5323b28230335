// The print sheet: what transfer prints on port 1, shown as it will stand on the paper, on
// the form's grid of 10 characters per inch and 6 lines per inch from the paper's top-left
// edge plus the offset the user sets here (kept in the browser, 0 to 100 mm as in the
// settings file). "Drucken" prints it at 100 %, "Testseite" makes the alignment page,
// "Speichern" downloads the form as text.

import { kCp437Glyphs, kDefaultOffsetMm, kLargestOffsetMm } from 'console-tables';

const kOffsetKey = 'console.printer.offset';
// The narrower of the common papers, A4 (Letter is 215.9 mm): text beyond it is cut off.
const kNarrowestPaperMm = 210;
const kColumnMm = 2.54;  // 10 characters per inch


function validMillimetres(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 && value <= kLargestOffsetMm;
}

// The stored offset, or the default when anything of it is missing or out of range.
function loadOffset() {
  try {
    const stored = JSON.parse(localStorage.getItem(kOffsetKey));
    if (stored && validMillimetres(stored.left) && validMillimetres(stored.top)) {
      return { left: stored.left, top: stored.top };
    }
  } catch (e) {
    // A damaged entry gives the default.
  }
  return { ...kDefaultOffsetMm };
}

function saveOffset(offset) {
  try {
    localStorage.setItem(kOffsetKey, JSON.stringify(offset));
  } catch (e) {
    // Not kept: it still holds for this visit.
  }
}

// A field's millimetres, or why not (in German).
function parseMillimetres(text) {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '') return { error: `Bitte einen Wert von 0 bis ${kLargestOffsetMm} mm eingeben.` };
  if (!/^[+]?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return { error: `Bitte eine Zahl von 0 bis ${kLargestOffsetMm} mm eingeben.` };
  const value = Number(trimmed);
  if (!validMillimetres(value)) return { error: `Der Versatz muss zwischen 0 und ${kLargestOffsetMm} mm liegen.` };
  return { value };
}

function cp437ToText(bytes) {
  let text = '';
  for (const b of bytes) {
    if (b === 13) continue;  // CR LF line ends: the LF ends the line
    // The printer's bytes below 128 are ASCII: line ends stay line ends.
    text += b < 128 ? String.fromCharCode(b) : kCp437Glyphs[b];
  }
  return text;
}

// Each word placed on the grid, counted from the paper's top-left edge plus the offset.
// Words, not characters, are the unit, so the printed page holds one text word per word.
function renderSheet(container, bytes, offset) {
  container.replaceChildren();
  let widest = 0;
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
      widest = Math.max(widest, match.index + match[0].length);
    }
  });
  // Said before printing: the browser would otherwise cut the text off without a word.
  const note = document.getElementById('sheet-edge');
  if (note) {
    const right = offset.left + widest * kColumnMm;
    note.hidden = right <= kNarrowestPaperMm;
    note.textContent = note.hidden ? '' : `Bei diesem Versatz reicht der Text bis ${right.toFixed(1).replace('.', ',')} mm ` +
      `vom linken Rand; was über den Papierrand (A4: 210 mm) hinausgeht, wird nicht gedruckt.`;
  }
}

// The preview is scaled down to the screen; the printed sheet stays at 100 %.
function fitSheetPreview() {
  const frame = document.getElementById('sheet-frame');
  const sheet = document.getElementById('sheet');
  if (!frame || !sheet) return;
  const scale = Math.min(1, frame.clientWidth / sheet.offsetWidth);
  sheet.style.setProperty('--preview-scale', String(scale));
  frame.style.height = `${sheet.offsetHeight * scale}px`;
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

// The sheet's controls. `makeTestPage(done)` runs the program for the alignment page and
// calls done(bytes) with what it printed, or done(null) when it failed.
export function setUpSheet({ program, makeTestPage }) {
  const sheet = document.getElementById('sheet');
  // A page without a sheet prints nowhere, at no offset.
  if (!sheet) return { show: () => {}, offset: () => ({ left: 0, top: 0 }) };
  const fields = { left: document.getElementById('offset-left'), top: document.getElementById('offset-top') };
  const printButton = document.getElementById('print');
  const saveButton = document.getElementById('save');
  const testPageButton = document.getElementById('test-page');
  let bytes = null;
  let offset = loadOffset();

  const show = (printed, kind = 'ready') => {
    bytes = printed;
    renderSheet(sheet, bytes, offset);
    document.body.dataset.sheet = kind;
    printButton.disabled = false;
    saveButton.disabled = false;
    fitSheetPreview();
  };

  // A valid value takes effect as it is typed, so what the field shows is what prints, also
  // when the browser's own print command comes while the field has the focus. It is kept for
  // the next visit once the field is left with it (`report`): a value passed on the way to
  // another (1 on the way to 1e9) is not. Only a value that is left behind invalid is
  // reported; it is never stored or used.
  const take = (side, field, report) => {
    const parsed = parseMillimetres(field.value);
    const message = document.getElementById(`${field.id}-error`);
    if (parsed.error && !report) return;
    message.textContent = parsed.error ?? '';
    field.setAttribute('aria-invalid', parsed.error ? 'true' : 'false');
    if (parsed.error) return;
    if (offset[side] !== parsed.value) {
      offset = { ...offset, [side]: parsed.value };
      unsaved = true;
      if (bytes) renderSheet(sheet, bytes, offset);
    }
    if (report && unsaved) {
      saveOffset(offset);
      unsaved = false;
    }
  };
  let unsaved = false;
  // Whether both fields hold valid values; an invalid one is said at its field. A value
  // typed on its way to an invalid one (100 on the way to 1000) took effect as it passed:
  // printing must not use it as if it were the one the field shows.
  const fieldsValid = () => {
    let valid = true;
    for (const [side, field] of Object.entries(fields)) {
      take(side, field, true);
      if (parseMillimetres(field.value).error) valid = false;
    }
    return valid;
  };
  // A field with the focus whose value another tab changed: it is replaced once the field is
  // left, unless the user typed on meanwhile (then that value is the latest).
  const replaceWhenLeft = new Set();
  for (const [side, field] of Object.entries(fields)) {
    field.value = String(offset[side]);
    field.addEventListener('input', () => {
      replaceWhenLeft.delete(side);
      take(side, field, false);
    });
    field.addEventListener('change', () => {
      if (!replaceWhenLeft.has(side)) take(side, field, true);
    });
    field.addEventListener('blur', () => {
      // Another window taking the focus does not leave the field: the user comes back to it.
      if (!document.hasFocus() || !replaceWhenLeft.delete(side)) return;
      field.value = String(offset[side]);
      take(side, field, true);
    });
  }
  // A valid value typed into a field the user never left is kept all the same.
  window.addEventListener('pagehide', () => {
    if (unsaved && Object.values(fields).every((field) => !parseMillimetres(field.value).error)) saveOffset(offset);
  });
  // The browser's own print command (Ctrl+P): with an invalid field the paper says so instead
  // of carrying the form at another offset than the one shown.
  window.addEventListener('beforeprint', () => {
    document.body.dataset.offsetInvalid = String(!fieldsValid());
  });
  window.addEventListener('afterprint', () => {
    delete document.body.dataset.offsetInvalid;
  });
  // Another open tab of the site changed the offset: this one follows.
  window.addEventListener('storage', (event) => {
    if (event.key !== kOffsetKey) return;
    offset = loadOffset();
    for (const [side, field] of Object.entries(fields)) {
      if (document.activeElement === field && field.value !== String(offset[side])) replaceWhenLeft.add(side);
      else field.value = String(offset[side]);
    }
    if (bytes) renderSheet(sheet, bytes, offset);
  });

  printButton.disabled = true;
  saveButton.disabled = true;
  printButton.addEventListener('click', () => bytes && fieldsValid() && window.print());
  saveButton.addEventListener('click', () => bytes && downloadText(`${program}-formular.txt`, cp437ToText(bytes)));

  let makingTestPage = false;
  testPageButton.addEventListener('click', () => {
    if (makingTestPage || !fieldsValid()) return;  // one alignment page at a time, at a valid offset
    makingTestPage = true;
    testPageButton.setAttribute('aria-busy', 'true');
    makeTestPage((printed) => {
      makingTestPage = false;
      testPageButton.removeAttribute('aria-busy');
      if (!printed) return;
      show(printed, 'test-page');
      window.print();
    });
  });

  window.addEventListener('resize', fitSheetPreview);
  fitSheetPreview();
  // The alignment page needs the program: the button waits until it is loaded.
  const ready = () => { testPageButton.disabled = false; };
  return { show, offset: () => offset, ready };
}
