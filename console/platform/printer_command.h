#pragma once

#include <memory>
#include <string>

#include "core/printer_target.h"

namespace console {

// A printer port that is a command (LPTn="|lp -d QUEUE -o raw"), run by /bin/sh. It starts
// with the port's first printed byte, so a run that prints nothing starts nothing, and
// reads the printed bytes, unchanged, on its standard input. What it writes to its standard
// output and error is kept, never shown on the terminal the program owns, and handed out
// by messages() once the command has ended.
std::unique_ptr<PrinterPort> open_command_printer_port(std::string command);

// For the ending signals' handlers (async-signal-safe): closes a running command's input,
// waits for it up to the printer deadline and copies the first lines it wrote to standard
// error. The terminal is restored before this is called.
void finish_command_port_from_signal_handler();

}  // namespace console
