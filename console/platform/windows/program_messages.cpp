/*
 * Writes messages to standard output or standard error, and supplies the Windows wording for the
 * help text. A console gets UTF-16 through its own call; a redirected stream gets the UTF-8
 * through the C library.
 */
#include "platform/program_messages.h"

#include <windows.h>

#include <cstdio>

#include "platform/windows/utf16.h"

namespace console {

void write_message(MessageStream stream, std::string_view utf8) {
    std::FILE* file = stream == MessageStream::output ? stdout : stderr;
    const HANDLE handle =
        GetStdHandle(stream == MessageStream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe, which sends redirected output to the fwrite below.
    // The flush comes first because WriteConsoleW bypasses the C stream's buffer, and earlier text
    // would otherwise appear after this message.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        // The console's own code page is rarely UTF-8: its UTF-16 call shows every letter.
        std::fflush(file);
        std::wstring wide = utf16_from_utf8(utf8);
        // A console takes line ends as they come; CR LF is what its users' tools write.
        std::wstring with_crlf;
        for (wchar_t c : wide) {
            if (c == L'\n') with_crlf += L'\r';
            with_crlf += c;
        }
        DWORD written = 0;
        WriteConsoleW(handle, with_crlf.data(), static_cast<DWORD>(with_crlf.size()), &written,
                      nullptr);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

std::string_view default_printer_note() {
    return "spool: the Windows default printer";
}

std::string help_footer(std::string_view, bool prints) {
    const std::string ports =
        "Printer port n: LPTn in the environment, else LPTn in\n"
        "%APPDATA%\\console\\printers.conf, else for port 1 the Windows default\n"
        "printer. A port is a device (LPT1:) or a file, spool:PRINTER or spool (the\n"
        "form on the grid of 10 characters and 6 lines per inch), or spool-raw:PRINTER\n"
        "(the bytes unchanged).\n";
    // Without prints the port paragraph is left out and the pointer to the text files stands
    // alone.
    return (prints ? ports : "") + "See LIESMICH.txt (deutsch) or README.txt beside the program.\n";
}

}  // namespace console
