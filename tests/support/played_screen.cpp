/*
 * Plays a stream of terminal bytes onto a grid of cells, so that a test can read back what they
 * would show. play() takes one byte at a time through a small state machine whose state outlives
 * the call; finished characters go to put() and finished control sequences to control_sequence().
 * Both work on the shared cursor, attribute and scroll margins, with rows and columns counted from
 * 1. Writes, erases and scrolls also widen a range of changed rows and log scrolls, which the take
 * functions hand over and reset, so a reader must apply what it takes before it asks again.
 */
#include "played_screen.h"

#include <algorithm>
#include <utility>

#include "display/ansi_renderer.h"

namespace console {

namespace {

constexpr uint8_t kEscape = 0x1b;
// The PC colour of each ANSI colour number: the table is its own inverse.
constexpr const uint8_t (&kPcColour)[8] = kAnsiColourOfPc;
constexpr uint8_t kBlink = 0x80;
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kDefaultAttribute = 7;
// Bytes of a control sequence past this many are dropped, which bounds the memory a sequence
// without an end can use.
constexpr size_t kLongestSequence = 32;

}  // namespace

// The sizes given here are provisional: resize() clamps them to at least 1, allocates the cells
// and sets the bottom margin to match.
PlayedScreen::PlayedScreen(int rows, int cols, bool erases_in_background)
    : erases_in_background_(erases_in_background), rows_(rows), cols_(cols), bottom_margin_(rows) {
    resize(rows, cols);
}

// Bells not yet taken survive a resize; changed rows and scrolls are replaced, since they describe
// the old grid.
void PlayedScreen::resize(int rows, int cols) {
    rows_ = std::max(1, rows);
    cols_ = std::max(1, cols);
    glyphs_.assign(static_cast<size_t>(rows_ * cols_), Glyph{});
    cursor_row_ = cursor_col_ = 1;
    wrap_pending_ = false;
    autowrap_ = true;
    cursor_visible_ = true;
    application_cursor_keys_ = application_keypad_ = false;
    cursor_shape_ = CursorShape::terminal_default;
    attribute_ = kDefaultAttribute;
    top_margin_ = 1;
    bottom_margin_ = rows_;
    saved_row_ = saved_col_ = 1;
    saved_attribute_ = kDefaultAttribute;
    // The whole new screen counts as changed, so a reader that copies just the changed rows also
    // replaces what it held from before.
    first_changed_ = 1;
    last_changed_ = rows_;
    scrolls_.clear();
    // A sequence or character cut off by the resize is forgotten, and the next byte is read as
    // plain text.
    state_ = State::text;
    utf8_bytes_left_ = 0;
}

std::pair<int, int> PlayedScreen::take_changed_rows() {
    const std::pair<int, int> changed{first_changed_, last_changed_};
    // Row 0 does not exist, so 0 serves as the mark for "nothing changed".
    first_changed_ = last_changed_ = 0;
    return changed;
}

std::vector<PlayedScreen::Scroll> PlayedScreen::take_scrolls() {
    return std::exchange(scrolls_, {});
}

int PlayedScreen::take_bells() {
    const int bells = bells_;
    bells_ = 0;
    return bells;
}

void PlayedScreen::mark_changed(int row) {
    // The range is one span, not a set: marks on rows 5 and 3 give 3 to 5, and row 4 is reported
    // too. The first row needs the test for 0, while any real row is already greater than a last
    // row of 0.
    if (first_changed_ == 0 || row < first_changed_) first_changed_ = row;
    if (row > last_changed_) last_changed_ = row;
}

void PlayedScreen::play(std::string_view bytes) {
    for (const char byte : bytes) {
        const auto b = static_cast<uint8_t>(byte);
        switch (state_) {
            case State::escape:
                // Set before the byte is looked at, so an escape is over after one byte unless
                // that byte is '[' and opens a control sequence. An unknown byte is swallowed with
                // its escape.
                state_ = State::text;
                switch (b) {
                    case '[':
                        state_ = State::control_sequence;
                        sequence_.clear();
                        break;
                    case 'D':  // index: down a row, the column kept
                        line_feed();
                        break;
                    case 'E':  // next line
                        cursor_col_ = 1;
                        line_feed();
                        break;
                    case '=':
                    case '>':
                        application_keypad_ = b == '=';
                        break;
                    case '7':
                        saved_row_ = cursor_row_;
                        saved_col_ = cursor_col_;
                        saved_attribute_ = attribute_;
                        break;
                    case '8':
                        // With nothing saved since the last resize this goes to row 1, column 1 in
                        // the default attribute. A pending wrap is not part of what is saved, and
                        // move_to() cancels one.
                        move_to(saved_row_, saved_col_);
                        attribute_ = saved_attribute_;
                        break;
                    default:
                        break;
                }
                continue;
            case State::control_sequence:
                if (b >= 0x20 && b <= 0x3f) {
                    // Longer than any the renderer sends: only its end matters.
                    if (sequence_.size() < kLongestSequence) sequence_ += static_cast<char>(b);
                } else if (b >= 0x40 && b <= 0x7e) {
                    // The final byte ends the sequence, and the state returns to text before it is
                    // carried out.
                    state_ = State::text;
                    control_sequence(static_cast<char>(b));
                } else if (b == kEscape) {
                    // A new escape abandons the unfinished sequence. Other bytes outside the two
                    // ranges above are ignored and the sequence goes on.
                    state_ = State::escape;
                }
                continue;
            case State::text:
                break;
        }
        if (utf8_bytes_left_ > 0) {
            if ((b & 0xc0) == 0x80) {
                // Each continuation byte adds six bits. For E2 96 88 the lead byte leaves 2, then
                // 2 << 6 | 0x16 is 0x96, and 0x96 << 6 | 0x08 is U+2588, which is put when the
                // count reaches 0.
                utf8_character_ = (utf8_character_ << 6) | (b & 0x3f);
                if (--utf8_bytes_left_ == 0) put(utf8_character_);
                continue;
            }
            utf8_bytes_left_ = 0;  // a broken character is dropped; this byte stands alone
        }
        if (b == kEscape) {
            state_ = State::escape;
        } else if (b == '\a') {
            ++bells_;
        } else if (b == '\b') {
            cursor_col_ = std::max(1, cursor_col_ - 1);
            wrap_pending_ = false;
        } else if (b == '\n' || b == '\v' || b == '\f') {
            line_feed();
        } else if (b == '\r') {
            cursor_col_ = 1;
            wrap_pending_ = false;
        } else if (b >= 0xc0 && b < 0xf8) {
            // The lead byte tells how many bytes follow, and the mask keeps its payload bits: 0x1f
            // with one to follow, 0x0f with two, 0x07 with three.
            utf8_bytes_left_ = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
            utf8_character_ = b & (0x3f >> utf8_bytes_left_);
        } else if (b >= 0x20 && b < 0x7f) {
            // Bytes that reach no branch here, such as other control codes, 0x7f and stray
            // continuation bytes, are dropped.
            put(b);
        }
    }
}

// The wrap is put off until another character comes. On 80 columns the 80th character leaves the
// cursor in column 80, and the 81st goes to column 1 of the next row. Wrapping at once would
// scroll the screen when the last cell of the bottom row is filled.
void PlayedScreen::put(char32_t c) {
    if (wrap_pending_) {
        cursor_col_ = 1;
        line_feed();
    }
    glyphs_[static_cast<size_t>((cursor_row_ - 1) * cols_ + (cursor_col_ - 1))] = {c, attribute_};
    mark_changed(cursor_row_);
    if (cursor_col_ < cols_) {
        ++cursor_col_;
    } else {
        // With autowrap off the cursor just stays here, and the next character overwrites the last
        // column.
        wrap_pending_ = autowrap_;
    }
}

// The column is kept; a caller that wants a new line sets it to 1 itself. On the bottom margin the
// region scrolls, while on the screen's last row below the region nothing moves.
void PlayedScreen::line_feed() {
    wrap_pending_ = false;
    if (cursor_row_ == bottom_margin_) {
        scroll_up(attribute_);
    } else if (cursor_row_ < rows_) {
        ++cursor_row_;
    }
}

void PlayedScreen::scroll_up(uint8_t attribute) {
    const auto row_start = [this](int row) {
        return glyphs_.begin() + static_cast<std::ptrdiff_t>((row - 1) * cols_);
    };
    // Source and target overlap, which std::copy allows because the target starts before the
    // source. For the screen's last row, the start of the row after it is the end of the vector.
    std::copy(row_start(top_margin_ + 1), row_start(bottom_margin_ + 1), row_start(top_margin_));
    std::fill(row_start(bottom_margin_), row_start(bottom_margin_ + 1), blank(attribute));
    // Marking the two margins is enough, as the range covers the rows between them.
    mark_changed(top_margin_);
    mark_changed(bottom_margin_);
    // Scrolls in a row within the same margins are counted together: three line feeds at the
    // bottom of rows 1 to 24 give one entry {1, 24, 3}.
    if (!scrolls_.empty() && scrolls_.back().top == top_margin_ &&
        scrolls_.back().bottom == bottom_margin_) {
        ++scrolls_.back().count;
    } else {
        scrolls_.push_back({top_margin_, bottom_margin_, 1});
    }
}

// Both columns are included. The cursor and a pending wrap stay as they are.
void PlayedScreen::erase(int row, int from_col, int to_col) {
    for (int c = from_col; c <= to_col; ++c) {
        glyphs_[static_cast<size_t>((row - 1) * cols_ + (c - 1))] = blank(attribute_);
    }
    mark_changed(row);
}

PlayedScreen::Glyph PlayedScreen::blank(uint8_t attribute) const {
    return erases_in_background_ ? Glyph{U' ', attribute} : Glyph{U' ', 7, true};
}

// Positions off the screen are pulled to its edge, so the cell index in put() stays within the
// grid. The scroll margins play no part; cursor up and down apply them before they call.
void PlayedScreen::move_to(int row, int col) {
    cursor_row_ = std::clamp(row, 1, rows_);
    cursor_col_ = std::clamp(col, 1, cols_);
    wrap_pending_ = false;
}

// The sequence's numbers; a missing one is 0.
void PlayedScreen::read_parameters() {
    // Starting with one 0 means there is a first number even for an empty sequence. "5;;7" gives
    // 5, 0, 7, and other bytes such as '?' are passed over.
    parameters_.assign(1, 0);
    for (const char c : sequence_) {
        if (c == ';') {
            parameters_.push_back(0);
        } else if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing an int.
            parameters_.back() = std::min(parameters_.back() * 10 + (c - '0'), 9999);
        }
    }
}

// The Ith number, or `fallback` when it is missing or 0.
int PlayedScreen::parameter(size_t i, int fallback) const {
    return i < parameters_.size() && parameters_[i] != 0 ? parameters_[i] : fallback;
}

// The kind of sequence is settled first, by a leading '?' or a trailing space, because the same
// final byte means something else in each kind.
void PlayedScreen::control_sequence(char final_byte) {
    read_parameters();
    if (!sequence_.empty() && sequence_[0] == '?') {
        if (final_byte != 'h' && final_byte != 'l') return;
        // One sequence may switch several modes: "?7;25l" turns off both autowrap and the cursor.
        for (const int mode : parameters_) {
            if (mode == 25) cursor_visible_ = final_byte == 'h';
            if (mode == 7) autowrap_ = final_byte == 'h';
            if (mode == 1) application_cursor_keys_ = final_byte == 'h';
        }
        return;
    }
    if (!sequence_.empty() && sequence_.back() == ' ') {
        if (final_byte != 'q') return;
        // The shape asked for: 0 the terminal's own, 1-2 a block, 3-6 an underline or bar.
        const int shape = parameter(0, 0);
        cursor_shape_ = shape == 0   ? CursorShape::terminal_default
                        : shape <= 2 ? CursorShape::insert
                                     : CursorShape::normal;
        return;
    }
    const int n = parameter(0, 1);
    switch (final_byte) {
        case 'H':
        case 'f':
            move_to(parameter(0, 1), parameter(1, 1));
            break;
        case 'A':  // up, stopping at the top margin when inside the region
            // With margins 5 and 20, up 10 from row 7 stops at 5, but from row 3, already above
            // the region, it stops at 1.
            move_to(std::max(cursor_row_ - n, cursor_row_ >= top_margin_ ? top_margin_ : 1),
                    cursor_col_);
            break;
        case 'B':
            move_to(
                std::min(cursor_row_ + n, cursor_row_ <= bottom_margin_ ? bottom_margin_ : rows_),
                cursor_col_);
            break;
        case 'C':
            move_to(cursor_row_, cursor_col_ + n);
            break;
        case 'D':
            move_to(cursor_row_, cursor_col_ - n);
            break;
        case 'G':
            move_to(cursor_row_, n);
            break;
        case 'd':
            move_to(n, cursor_col_);
            break;
        case 'J': {
            const int what = parameter(0, 0);
            if (what == 0) {
                // The cursor's row is erased from the cursor on, its own cell included, then the
                // rows below in full.
                erase(cursor_row_, cursor_col_, cols_);
                for (int r = cursor_row_ + 1; r <= rows_; ++r) erase(r, 1, cols_);
            } else if (what == 1) {
                for (int r = 1; r < cursor_row_; ++r) erase(r, 1, cols_);
                erase(cursor_row_, 1, cursor_col_);
            } else {
                for (int r = 1; r <= rows_; ++r) erase(r, 1, cols_);
            }
            break;
        }
        case 'K': {
            const int what = parameter(0, 0);
            // 0 erases from the cursor to the end, 1 from the start through the cursor, and other
            // values the whole row.
            erase(cursor_row_, what == 0 ? cursor_col_ : 1, what == 1 ? cursor_col_ : cols_);
            break;
        }
        case 'm':
            select_graphic_rendition();
            break;
        case 'r': {
            const int top = parameter(0, 1);
            const int bottom = std::min(parameter(1, rows_), rows_);
            // A region needs at least two rows; otherwise the old margins and the cursor stay.
            // Without numbers the region becomes the whole screen, and an accepted one sends the
            // cursor home.
            if (top < bottom) {
                top_margin_ = top;
                bottom_margin_ = bottom;
                move_to(1, 1);
            }
            break;
        }
        default:
            break;
    }
}

void PlayedScreen::select_graphic_rendition() {
    for (const int code : parameters_) {
        // Taken again for each code, because an earlier code in the same sequence may have changed
        // the attribute.
        const uint8_t foreground = attribute_ & 0x0f;
        const uint8_t rest = attribute_ & 0xf0;
        if (code == 0) {
            attribute_ = kDefaultAttribute;
        } else if (code == 1) {
            attribute_ |= kBright;
        } else if (code == 22) {
            attribute_ &= static_cast<uint8_t>(~kBright);
        } else if (code == 5) {
            attribute_ |= kBlink;
        } else if (code == 25) {
            attribute_ &= static_cast<uint8_t>(~kBlink);
        } else if (code >= 30 && code <= 37) {
            // The low four bits are replaced as a whole, brightness included; the background and
            // blink stay.
            attribute_ = rest | kPcColour[code - 30];
        } else if (code >= 90 && code <= 97) {
            attribute_ = rest | kBright | kPcColour[code - 90];
        } else if (code == 39) {
            attribute_ = rest | kDefaultAttribute;
        } else if (code >= 40 && code <= 47) {
            // The background has three bits, above the four of the foreground. With blue as PC
            // colour 1, code 44 turns 0x8F into 0x80 | 0x10 | 0x0F, which is 0x9F.
            attribute_ = static_cast<uint8_t>((attribute_ & kBlink) | (kPcColour[code - 40] << 4) |
                                              foreground);
        } else if (code == 49) {
            attribute_ = (attribute_ & kBlink) | foreground;
        }
    }
}

}  // namespace console
