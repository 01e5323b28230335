// The page's switches (key row, sound), kept in the browser for the next visit.

export function storedSwitch(key, fallback) {
  try {
    const value = localStorage.getItem(key);
    if (value === 'on') return true;
    if (value === 'off') return false;
  } catch (e) {
    // No storage (a private window may refuse it): the default serves.
  }
  return fallback;
}

export function storeSwitch(key, on) {
  try {
    localStorage.setItem(key, on ? 'on' : 'off');
  } catch (e) {
    // Not kept; it still holds for this visit.
  }
}
