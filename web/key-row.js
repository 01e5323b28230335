// The key row: the keys a phone's keyboard lacks, under the screen. On a touch screen it is
// on unless switched off; elsewhere off unless switched on. It is one stop in the Tab order,
// a toolbar whose keys the arrow keys move between.
import { storedSwitch, storeSwitch } from './switches.js';
import { kEscapeBytes } from './typing.js';

// What the key row sends: the bytes the real keys send on a terminal.
const kKeyRow = [
  { label: 'Esc', name: 'Escape', bytes: kEscapeBytes },
  { label: 'Tab', name: 'Tabulator', bytes: '\t' },
  { label: '←', name: 'Pfeil links', bytes: '\x1b[D' },
  { label: '→', name: 'Pfeil rechts', bytes: '\x1b[C' },
  { label: 'Ende', name: 'Ende', bytes: '\x1b[F' },
  { label: 'Strg+Ende', name: 'Steuerung und Ende', bytes: '\x1b[1;5F' },
  // The browser keeps Ctrl+PgDn for its tabs: only here can it be typed.
  { label: 'Strg+Bild↓', name: 'Steuerung und Bild ab', bytes: '\x1b[6;5~' },
  { label: 'Einfg', name: 'Einfügen', bytes: '\x1b[2~' },
  { label: 'Entf', name: 'Entfernen', bytes: '\x1b[3~' },
  { label: 'Strg+C', name: 'Steuerung und C: Abbruch', bytes: '\x03' },
  { label: 'Enter', name: 'Eingabe', bytes: '\r' },
];

const kKeyRowKey = 'console.keyRow';

export function setUpKeyRow(keyboard, input) {
  const row = document.getElementById('key-row');
  const toggle = document.getElementById('key-row-switch');
  if (!row) return;
  const buttons = [];
  for (const key of kKeyRow) {
    const button = document.createElement('button');
    button.type = 'button';
    // A narrow key breaks its label after the "+" ("Strg+" above "Ende"), never inside a word.
    button.textContent = key.label.replace('+', '+\u200B');
    button.setAttribute('aria-label', key.name);
    button.dataset.key = key.label;
    button.tabIndex = buttons.length === 0 ? 0 : -1;
    // A tap keeps the focus in the text area, so a phone's keyboard stays open.
    button.addEventListener('pointerdown', (e) => e.preventDefault());
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', () => {
      input.push(key.bytes);
      if (document.activeElement === button) return;  // reached by keyboard: stay there
      keyboard.focus({ preventScroll: true });
    });
    buttons.push(button);
    row.append(button);
  }
  // Arrow keys, Home and End move within the row; the key last used stays its Tab stop.
  row.addEventListener('keydown', (e) => {
    const at = buttons.indexOf(document.activeElement);
    if (at < 0) return;
    const moves = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: buttons.length - 1 };
    if (!(e.key in moves)) return;
    e.preventDefault();
    const next = buttons[(moves[e.key] + buttons.length) % buttons.length];
    for (const button of buttons) button.tabIndex = button === next ? 0 : -1;
    next.focus();
  });
  const touch = window.matchMedia('(pointer: coarse)').matches;
  const show = (on) => {
    row.hidden = !on;
    if (toggle) toggle.checked = on;
  };
  show(storedSwitch(kKeyRowKey, touch));
  if (toggle) {
    toggle.addEventListener('change', () => {
      storeSwitch(kKeyRowKey, toggle.checked);
      show(toggle.checked);
    });
  }
}
