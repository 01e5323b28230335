// What a screen reader hears: every screen's new text, in reading order, in a live region of
// the page. The program's module says how the screen scrolled, so the rows that moved up are
// known as old text and the rows that came in at the bottom as new: nothing is guessed.

// Announcements are gathered until the program has shown nothing new for this long.
const kAnnounceAfterMs = 120;
// The live region keeps this many announcements for reading back.
const kKeptAnnouncements = 30;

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
    screen.onUpdate((update) => this.changed(update));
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
    now.forEach((row, i) => {
      const was = this.shown[i];
      if (row === was) return;
      if (row === '' || !(row.startsWith(was) || was.startsWith(row))) this.keepUnsaid(i);
    });
    this.shown = now;
    if (first > 0 || this.unsaid.length > 0) this.soon();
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
    clearTimeout(this.timer);
    this.timer = null;
    const rows = this.screen.texts();
    const text = [...this.unsaid, newText(this.last, rows)].filter((part) => part !== '').join('\n');
    this.unsaid = [];
    this.last = rows;
    this.shown = rows;
    if (text) this.say(text);
  }
  // Says TEXT after whatever the screen still has to say: the program's last words come
  // before the page's word on its end.
  sayLast(text) {
    this.announce();
    this.say(text);
  }
  reset() {
    clearTimeout(this.timer);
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
