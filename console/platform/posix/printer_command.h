#pragma once

#include <memory>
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

// The CUPS default destination, on the form's grid at `offset`: asked for at the first
// printed byte; without one, the port is unavailable.
std::unique_ptr<PrinterPort> open_default_cups_port(GridOffset offset);

}  // namespace console
