#include "display/ansi_display.h"

#include <algorithm>

namespace console {

namespace {

// Sequences sent for the notice on a terminal too small, and why: no colour of the
// program's, the cursor mark hidden, the whole terminal blank, the notice on its first row.
constexpr std::string_view kNoticeStart = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";

// After an abnormal end the shell continues below what was written: below the last row that
// is not blank, or the cursor's row if that is lower.
int resume_row(const ScreenModel& model, int terminal_rows) {
    int last_row = model.cursor_row();
    for (int row = ScreenModel::kWindowRows; row > last_row; --row) {
        bool blank = true;
        for (int col = 1; col <= model.width() && blank; ++col) {
            blank = model.cell(row, col).character == ' ';
        }
        if (!blank) {
            last_row = row;
            break;
        }
    }
    return std::min(last_row + 1, terminal_rows);
}

}  // namespace

AnsiDisplay::AnsiDisplay(TerminalOutput& output, int rows, int cols, AnsiDisplayOptions options)
    : output_(output), undo_bytes_(terminal_mode_undo_bytes(options.cursor_dialect)) {
    image_.rows = rows;
    image_.cols = cols;
    image_.keep_history = options.keep_history;
    image_.cursor_dialect = options.cursor_dialect;
    image_.erases_in_background = options.erases_in_background;
    output_.keep_for_emergency(undo_bytes_, 1);
}

void AnsiDisplay::present(ScreenModel& model) {
    if (restored_) return;
    if (image_.rows < ScreenModel::kWindowRows || image_.cols < model.width()) {
        // What the program does meanwhile is kept in the model and shown once the terminal
        // is large enough again (a resize repaints everything).
        model.clear_pending_ops();
        model.take_bells();
        if (!notice_shown_) {
            output_.write_all(std::string(kNoticeStart) +
                              too_small_notice(model.width(), image_.cols));
            notice_shown_ = true;
        }
        return;
    }
    RenderResult r = render(image_, model, model.take_bells());
    model.clear_pending_ops();
    image_ = std::move(r.image);
    if (!r.bytes.empty()) output_.write_all(r.bytes);
    resume_row_ = resume_row(model, image_.rows);
    output_.keep_for_emergency(undo_bytes_, resume_row_);
}

void AnsiDisplay::restore_cursor_style(int style) {
    undo_bytes_ = terminal_mode_undo_bytes(image_.cursor_dialect, style);
    output_.keep_for_emergency(undo_bytes_, resume_row_);
}

void AnsiDisplay::invalidate(int rows, int cols) {
    notice_shown_ = false;
    const CursorDialect dialect = image_.cursor_dialect;
    const bool erases_in_background = image_.erases_in_background;
    image_ = TerminalImage{};
    image_.cursor_dialect = dialect;
    image_.erases_in_background = erases_in_background;
    image_.rows = rows;
    image_.cols = cols;
}

void AnsiDisplay::restore() {
    if (restored_) return;
    restored_ = true;
    output_.write_all(undo_bytes_);
}

}  // namespace console
