#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace console {

// A cell as a terminal shows it. Colours are ANSI colour numbers (foreground 0-15,
// background 0-7), -1 for the terminal's default colour.
struct ShownCell {
    char32_t character = U' ';
    int foreground = -1;
    int background = -1;
    bool blink = false;
    bool other_rendition = false;  // bold, underline or reverse, which the renderer never sets
};

// A terminal the renderer's bytes are fed to and read back from. Positions are 1-based.
class CheckedTerminal {
  public:
    virtual ~CheckedTerminal() = default;
    virtual void feed(const std::string& bytes) = 0;
    virtual void resize(int rows, int cols) = 0;
    virtual ShownCell cell(int row, int col) const = 0;
    virtual bool cursor_visible() const = 0;
    virtual int cursor_row() const = 0;
    virtual int cursor_col() const = 0;
};
using TerminalMaker = std::function<std::unique_ptr<CheckedTerminal>(int rows, int cols)>;

// Plays screen operations chosen by `script` (text, line ends, colours, control codes,
// cursor moves and shapes, clears, scrolls, terminal resizes) on a screen model, renders
// after some of them and feeds the bytes to a terminal. Returns the first difference between
// the terminal and the model (a cell's character, colours or blink, or the cursor), or an
// empty string when they agree.
std::string check_renderer(std::span<const uint8_t> script, const TerminalMaker& make_terminal,
                           bool erases_in_background = true);

// The same against libvterm, an independent terminal emulator.
std::string check_renderer_against_vterm(std::span<const uint8_t> script);
// The same with the line ends the Windows console edition writes instead.
std::string check_renderer_against_vterm_with_console_line_ends(std::span<const uint8_t> script);
// The same against the tests' own terminal.
std::string check_renderer_against_played_screen(std::span<const uint8_t> script);
// The same for a terminal whose erases leave its own default colours (GNU screen without
// defbce), told so: every blank must still show the model's colours.
std::string check_renderer_on_a_terminal_without_bce(std::span<const uint8_t> script);

// Plays the same operations through both displays: the ANSI display's bytes fed to a terminal
// (which must show the model), and the cell display's cells kept as the page keeps them.
// Returns the first difference between the two (a cell, the cursor), or "".
std::string check_displays_agree(std::span<const uint8_t> script,
                                 const TerminalMaker& make_terminal);
// The same, the ANSI display read by the tests' terminal or by libvterm.
std::string check_displays_agree_on_played_screen(std::span<const uint8_t> script);
std::string check_displays_agree_on_vterm(std::span<const uint8_t> script);

}  // namespace console
