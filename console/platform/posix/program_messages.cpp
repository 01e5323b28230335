/*
 * Writes messages to standard output or error, flushing after each so none lingers in a buffer,
 * and supplies this platform's printer note and help footer.
 */
#include "platform/program_messages.h"

#include <cstdio>

namespace console {

void write_message(MessageStream stream, std::string_view utf8) {
    std::FILE* file = stream == MessageStream::output ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

std::string_view default_printer_note() {
    return "cups: the default CUPS printer";
}

std::string help_footer(std::string_view program, bool) {
    return "See the manual page: man " + std::string(program) + "\n";
}

}  // namespace console
