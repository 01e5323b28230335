#pragma once

// What a program says outside its screen: the answers to --help, --version and --printer on
// standard output, its one-line reports on standard error, and the help's platform lines.

#include <string>
#include <string_view>

namespace console {

enum class MessageStream { output, error };

// UTF-8 text to standard output or error. A Windows console is written in UTF-16, so umlauts
// read right whatever its code page; a file or a pipe gets the UTF-8 bytes.
void write_message(MessageStream stream, std::string_view utf8);

// How the help names the default printer port, in the place of "{default printer}".
std::string_view default_printer_note();

// The help's last lines: where to read more about `program`, and, for a program that
// prints, where its printer ports are set.
std::string help_footer(std::string_view program, bool prints);

}  // namespace console
