// What a screen reader hears: every screen's new text, in reading order, in a live region of
// the page. The screen's text is followed, not its rows: once the program's screen scrolls,
// the rows that came in at the bottom are new and the rows that moved up are not.
'use strict';

// Announcements are gathered until the program has written for this long.
const kAnnounceAfterMs = 120;
// The live region keeps this many announcements for reading back.
const kKeptAnnouncements = 30;

// How many rows the screen scrolled between two looks at it: the shift that lines up the
// longest run of rows with text in it. A run, not a count: a screen of repeated rows (every
// draw's "V I E L   G L Ü C K") lines up in many places row by row, but only the true shift
// keeps the rows between them in order too.
function scrolledBy(before, now) {
  let best = 0;
  let bestRun = 0;
  for (let shift = 0; shift < now.length; ++shift) {
    let run = 0;
    let withText = false;
    for (let i = 0; i + shift < before.length; ++i) {
      if (now[i] === before[i + shift]) {
        run += 1;
        withText ||= now[i] !== '';
        if (withText && run > bestRun) {
          best = shift;
          bestRun = run;
        }
      } else {
        run = 0;
        withText = false;
      }
    }
  }
  return best;
}

// The text of `now` that `before` did not show: a row in its place that changed, the part of
// a row that only grew (the echo of typing), and every row that scrolled in.
function newText(before, now) {
  const shift = scrolledBy(before, now);
  const parts = [];
  now.forEach((row, i) => {
    const was = before[i + shift] ?? '';
    if (row === was || row === '') return;
    parts.push(was && row.startsWith(was) ? row.slice(was.length).trim() : row);
  });
  return parts.filter((part) => part !== '').join('\n');
}

class Announcer {
  constructor(term, region) {
    this.term = term;
    this.region = region;
    this.last = [];
    this.timer = null;
  }
  rows() {
    const buffer = this.term.buffer.active;
    const rows = [];
    for (let i = 0; i < this.term.rows; ++i) rows.push(buffer.getLine(buffer.baseY + i)?.translateToString(true).trimEnd() ?? '');
    return rows;
  }
  soon() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.announce(), kAnnounceAfterMs);
  }
  announce() {
    const rows = this.rows();
    const text = newText(this.last, rows);
    this.last = rows;
    if (text) this.say(text);
  }
  reset() {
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
