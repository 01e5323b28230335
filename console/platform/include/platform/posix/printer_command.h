#pragma once

#include <cerrno>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "core/printer_settings.h"
#include "core/printer_target.h"

namespace console {

// A printer port that is a command (LPTn="|lp -d QUEUE -o raw"), run by /bin/sh. It starts
// with the port's first printed byte, so a run that prints nothing starts nothing, and
// reads the printed bytes, unchanged, on its standard input. What it writes to its standard
// output and error is kept, never shown on the terminal the program owns, and handed out
// by messages() once the command has ended.
// With `code_page_437_to_utf8`, each printed character reaches the command as its UTF-8
// glyph; control codes (the line ends) pass unchanged.
std::unique_ptr<PrinterPort> open_command_printer_port(std::string command,
                                                       bool code_page_437_to_utf8 = false);

// What a command said, as it is shown after the run: the first lines are enough to see what
// went wrong.
inline constexpr int kCommandMessageLines = 20;
inline constexpr size_t kCommandMessageBytes = 4096;

// The first lines of the file behind fd, read from its start into `buffer` (at least
// kCommandMessageBytes); their length. A read that is interrupted is tried again; one that
// fails keeps what came before it. Async-signal-safe with the system's calls.
template <class Calls>
size_t first_message_lines(Calls& calls, int fd, char* buffer) {
    if (calls.lseek(fd, 0, SEEK_SET) < 0) return 0;
    size_t n = 0;
    while (n < kCommandMessageBytes) {
        const ssize_t r = calls.read(fd, buffer + n, kCommandMessageBytes - n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += static_cast<size_t>(r);
    }
    int lines = 0;
    for (size_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n' && ++lines == kCommandMessageLines) return i + 1;
    }
    return n;
}

// Asks CUPS for its default destination, as `lpstat -d` tells it; none when there is none,
// or no CUPS. Run like a port's command: no terminal, bounded by the printer deadline.
std::optional<std::string> cups_default_destination();

// The CUPS default destination, on the form's grid at `offset`: asked for at the first
// printed byte; without one, the port is unavailable.
std::unique_ptr<PrinterPort> open_default_cups_port(GridOffset offset);

}  // namespace console
