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
    this.timer = null;
    screen.onUpdate((update) => this.changed(update));
  }
  changed({ first, scrolls }) {
    for (const { top, bottom, count } of scrolls) {
      while (this.last.length < this.screen.rows) this.last.push('');
      const moved = this.last.slice(top - 1 + count, bottom);
      const blanks = new Array(Math.min(count, bottom - top + 1)).fill('');
      this.last.splice(top - 1, bottom - top + 1, ...moved, ...blanks);
    }
    if (first > 0) this.soon();
  }
  soon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.announce(), kAnnounceAfterMs);
  }
  announce() {
    const rows = this.screen.texts();
    const text = newText(this.last, rows);
    this.last = rows;
    if (text) this.say(text);
  }
  reset() {
    clearTimeout(this.timer);
    this.last = [];
    this.region.replaceChildren();
  }
  say(text) {
    const paragraph = document.createElement('p');
    paragraph.textContent = text;
    this.region.append(paragraph);
    while (this.region.childElementCount > kKeptAnnouncements) this.region.firstElementChild.remove();
  }
}
