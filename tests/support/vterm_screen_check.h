#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace console {

// Plays screen operations chosen by `script` (text, line ends, colours, control codes,
// cursor moves and shapes, clears, scrolls, terminal resizes) on a screen model, renders
// after some of them and feeds the bytes to libvterm, an independent terminal emulator.
// Returns the first difference between the emulated terminal and the model (a cell's
// character, colours or blink, or the cursor), or an empty string when they agree.
std::string check_renderer_against_vterm(std::span<const uint8_t> script);

}  // namespace console
