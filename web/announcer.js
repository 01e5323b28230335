// What a screen reader hears: every screen's new text, in reading order, in a live region of
// the page. The program's module says how the screen scrolled, so the rows that moved up are
// known as old text and the rows that came in at the bottom as new: nothing is guessed.

// Announcements are gathered until the program has shown nothing new for this long.
const kAnnounceAfterMs = 120;
// The live region keeps this many announcements for reading back.
const kKeptAnnouncements = 30;
// What the cursor's moves and insert mode sound like, as terminal screen readers say them:
// the character the cursor came to, a blank as a word; the cursor shapes of insert mode.
const kBlankWord = 'leer';
const kInsertWords = { 0: 'Einfügen aus', 1: 'Einfügen an' };

// The text of `now` that `before` did not show: a row that changed, or of a row that only
// grew (the echo of typing), the part it grew by.
function newText(before, now) {
  const parts = [];
  now.forEach((row, i) => {
    const was = before[i] ?? '';
    if (row === was || row === '') return;
    parts.push(was && row.startsWith(was) ? row.slice(was.length).trim() : row);
  });
  return parts.filter((part) => part !== '').join('\n');
}

export class Announcer {
  constructor(screen, region) {
    this.screen = screen;
    this.region = region;
    this.last = [];  // the rows as last announced, moved along with every scroll since
    this.shown = [];  // the rows as the screen showed them before its latest update
    this.unsaid = [];  // text that left the screen before it was announced, in order
    this.timer = null;
    this.cursor = { ...screen.cursor };
    this.lastTyped = '';
    screen.onUpdate((update) => this.changed(update));
  }
  // What was typed last: a blank typed in running text moves the cursor onto the next cell
  // without a change a screen reader could hear, and is no word of its own.
  typed(text) {
    this.lastTyped = text;
  }
  changed({ first, scrolls }) {
    const rows = this.screen.rows;
    while (this.last.length < rows) this.last.push('');
    while (this.shown.length < rows) this.shown.push('');
    // Rows that scroll off leave with whatever of them was not said yet: it is kept for the
    // next announcement, so answers typed ahead skip no screen.
    for (const { top, bottom, count } of scrolls) {
      const leaving = Math.min(count, bottom - top + 1);
      for (let i = top - 1; i < top - 1 + leaving; ++i) this.keepUnsaid(i);
      for (const list of [this.last, this.shown]) {
        const moved = list.slice(top - 1 + count, bottom);
        list.splice(top - 1, bottom - top + 1, ...moved, ...new Array(leaving).fill(''));
      }
    }
    // A row cleared or written over likewise; one that only grows or shrinks is being typed
    // in, and its latest text is what counts.
    const now = this.screen.texts();
    // A cursor moved by rewriting the character it passes changes no text either.
    this.followCursor(scrolls.length === 0 && now.every((row, i) => row === this.shown[i]));
    now.forEach((row, i) => {
      const was = this.shown[i];
      if (row === was) return;
      if (row === '' || !(row.startsWith(was) || was.startsWith(row))) this.keepUnsaid(i);
    });
    this.shown = now;
    if (first > 0 || this.unsaid.length > 0) this.soon();
  }
  // Where the cursor went without a change to the screen (Left, Right, End in an entry): the
  // character under it is said; a change of insert mode likewise. The text area itself never
  // holds what was typed, so this is how a screen reader learns where the cursor stands.
  followCursor(onlyTheCursor) {
    const before = this.cursor;
    const now = this.screen.cursor;
    this.cursor = { ...now };
    if (!now.visible || !before.visible) return;
    if (now.shape !== before.shape && now.shape in kInsertWords && before.shape in kInsertWords) {
      this.announce();
      this.say(kInsertWords[now.shape]);
    } else if (onlyTheCursor && now.row === before.row && now.col !== before.col) {
      const typedBlank = this.lastTyped === ' ' && now.col === before.col + 1;
      this.lastTyped = '';
      if (typedBlank) return;
      const character = this.screen.text(now.row)[now.col - 1] ?? ' ';
      this.announce();
      this.say(character === ' ' ? kBlankWord : character);
    }
  }
  keepUnsaid(i) {
    const text = newText([this.last[i]], [this.shown[i]]);
    if (text) this.unsaid.push(text);
    this.last[i] = this.shown[i];
  }
  soon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.announce(), kAnnounceAfterMs);
  }
  announce() {
    const text = this.takeNewText();
    if (text) this.say(text);
  }
  // What the screen has to say since its last announcement; from now on it counts as said.
  takeNewText() {
    clearTimeout(this.timer);
    this.timer = null;
    const rows = this.screen.texts();
    const text = [...this.unsaid, newText(this.last, rows)].filter((part) => part !== '').join('\n');
    this.unsaid = [];
    // Two arrays, not one under two names: a scroll moves each of them once.
    this.last = rows;
    this.shown = [...rows];
    return text;
  }
  // Says TEXT after whatever the screen still has to say, in one announcement: given as two
  // at once, a screen reader may say the second first (Orca does, now and then), and the
  // page's word on the end would come before the program's last words.
  sayLast(text) {
    this.say([this.takeNewText(), text].filter((part) => part !== '').join('\n'));
  }
  reset() {
    clearTimeout(this.timer);
    this.cursor = { ...this.screen.cursor };
    this.last = [];
    this.shown = [];
    this.unsaid = [];
    this.region.replaceChildren();
  }
  say(text) {
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    this.region.append(paragraph);
    while (this.region.childElementCount > kKeptAnnouncements) this.region.firstElementChild.remove();
  }
}
