#include "platform/program_messages.h"

#include <cstdio>

namespace console {

// The page shows what the program writes to either stream (Emscripten's print).
void write_message(MessageStream stream, std::string_view utf8) {
    std::FILE* file = stream == MessageStream::output ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

std::string_view default_printer_note() {
    return "the page's print sheet";
}

std::string help_footer(std::string_view, bool prints) {
    return prints ? "The page says how to print and where the sheet is.\n" : "";
}

}  // namespace console
