// Typing into Chromium as a German keyboard does, through the DevTools protocol: per character
// its key events with the key code and physical key that layout gives it (Shift pressed
// around capitals), the character as the key's text. A character the layout has no key for
// (typographic quotes, €, emoji) goes as a key event without a code, as remote desktops and
// accessibility tools send it.

// For each character typed without AltGr: the unshifted character of its key, then the key
// code and physical key. Umlauts and ß have the key codes Chromium gives them on that layout;
// Y and Z are swapped against the US keys.
const kShiftedGerman = { '!': '1', '"': '2', '§': '3', '$': '4', '%': '5', '&': '6', '/': '7', '(': '8', ')': '9', '=': '0', ';': ',', ':': '.', '_': '-', '?': 'ß' };
const kGermanKeys = {
  ' ': [32, 'Space'], ü: [186, 'BracketLeft'], ö: [192, 'Semicolon'], ä: [222, 'Quote'], ß: [219, 'Minus'],
  ',': [188, 'Comma'], '.': [190, 'Period'], '-': [189, 'Slash'], '#': [191, 'Backslash'],
};

export function germanKey(c) {
  const plain = kShiftedGerman[c] ?? c.toLowerCase();
  const shift = c in kShiftedGerman || c !== c.toLowerCase();
  if (/^[a-z]$/.test(plain)) {
    const physical = { y: 'Z', z: 'Y' }[plain] ?? plain.toUpperCase();
    return { keyCode: plain.toUpperCase().charCodeAt(0), code: `Key${physical}`, shift };
  }
  if (/^[0-9]$/.test(plain)) return { keyCode: plain.charCodeAt(0), code: `Digit${plain}`, shift };
  const [keyCode, code] = kGermanKeys[plain] ?? [0, ''];
  return { keyCode, code, shift: keyCode !== 0 && shift };
}

export async function typeWithKeyCodes(cdp, text) {
  const shiftKey = { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, nativeVirtualKeyCode: 16 };
  for (const c of text) {
    const { keyCode, code, shift } = germanKey(c);
    const key = { key: c, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers: shift ? 8 : 0 };
    if (shift) await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...shiftKey, modifiers: 8 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: c, unmodifiedText: c });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    if (shift) await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...shiftKey });
  }
}

// As a device that gives its keys no key code: the character's key events and nothing more.
export async function typeWithoutKeyCodes(cdp, text) {
  for (const c of text) {
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key: c, text: c, unmodifiedText: c });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: c });
  }
}
