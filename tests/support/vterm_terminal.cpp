// libvterm, an independent terminal emulator, as a terminal the renderer is checked against.
#include <vterm.h>

#include <memory>

#include "platform/windows/console_line_ends.h"
#include "renderer_check.h"

namespace console {

namespace {

// libvterm holds the addresses of this object and of `callbacks_` once the constructor has run, so
// an instance has to stay where it was built; the makers below hand it out by pointer, which keeps
// it in place.
class VtermTerminal : public CheckedTerminal {
  public:
    VtermTerminal(int rows, int cols) : vt_(vterm_new(rows, cols), vterm_free) {
        vterm_set_utf8(vt_.get(), 1);
        // The screen belongs to the VTerm and goes with it in `vterm_free`, so it is kept as a
        // plain pointer.
        screen_ = vterm_obtain_screen(vt_.get());
        // Cursor visibility arrives as a property change, so it is noted here for
        // `cursor_visible()`; returning 1 tells libvterm the change was handled.
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) {
                static_cast<VtermTerminal*>(user)->cursor_visible_ = value->boolean != 0;
            }
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    void feed(const std::string& bytes) override {
        const std::string fed = console_line_ends_ ? with_console_line_ends(bytes) : bytes;
        vterm_input_write(vt_.get(), fed.data(), fed.size());
    }
    void use_console_line_ends() { console_line_ends_ = true; }
    void resize(int rows, int cols) override { vterm_set_size(vt_.get(), rows, cols); }
    ShownCell cell(int row, int col) const override {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &cell);
        // Gives -1 for a default colour and for an RGB one; the default flag is tested apart
        // because a default colour can carry an index as well.
        const auto index = [](const VTermColor& colour, bool is_default) {
            return !VTERM_COLOR_IS_INDEXED(&colour) || is_default ? -1 : colour.indexed.idx;
        };
        // A cell nothing was written to has 0 as its first character and is read as a space, so it
        // compares equal to a printed blank.
        return {cell.chars[0] == 0 ? U' ' : cell.chars[0],
                index(cell.fg, VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)),
                index(cell.bg, VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)), cell.attrs.blink != 0,
                cell.attrs.bold || cell.attrs.underline || cell.attrs.reverse};
    }
    bool cursor_visible() const override { return cursor_visible_; }
    int cursor_row() const override { return cursor().row + 1; }
    int cursor_col() const override { return cursor().col + 1; }

  private:
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
        return pos;
    }

    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
    bool console_line_ends_ = false;
};

}  // namespace

std::string check_renderer_against_vterm(std::span<const uint8_t> script) {
    return check_renderer(
        script, [](int rows, int cols) { return std::make_unique<VtermTerminal>(rows, cols); });
}

std::string check_renderer_against_vterm_with_console_line_ends(std::span<const uint8_t> script) {
    return check_renderer(script, [](int rows, int cols) {
        // Held as the concrete type until the switch is set, since `CheckedTerminal` has no such
        // method.
        auto terminal = std::make_unique<VtermTerminal>(rows, cols);
        terminal->use_console_line_ends();
        return terminal;
    });
}

std::string check_displays_agree_on_vterm(std::span<const uint8_t> script) {
    return check_displays_agree(
        script, [](int rows, int cols) { return std::make_unique<VtermTerminal>(rows, cols); });
}

}  // namespace console
