#pragma once

// The printer ports, as every platform provides them: the lookup of port n, its offset on
// the form's grid, and the port opened at start.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/printer_settings.h"
#include "core/printer_target.h"

namespace console {

// The settings files, the user's before the machine's.
std::string user_printer_settings_path();
inline constexpr const char* kMachinePrinterSettingsPath = "/etc/console/printers.conf";

// What the settings files set, the user's file first, then the machine's.
using PrinterSettingsFiles = std::array<PrinterSettings, 2>;

// Reads and checks the settings files (a missing file is no error) into `settings`, which
// the port lookup below is given, and the ports named in the environment (LPTn); answers
// what is wrong with a bad line, as "FILE:LINE: what", or with a port in the environment, as
// "LPTn in the environment: what".
std::optional<std::string> load_printer_settings(
    PrinterSettingsFiles& settings, const std::string& user_file = user_printer_settings_path(),
    const std::string& machine_file = kMachinePrinterSettingsPath);

// Printer port n (1..3): LPTn in the environment, else LPTn in the user's, then the
// machine's settings file (a path, "|command", or a CUPS kind: cups, cups:QUEUE,
// cups-raw:QUEUE), else /dev/lp(n-1), else /dev/usb/lp(n-1), the devices looked up under
// `device_root`; else, for port 1 only, "cups": the CUPS default destination, asked for
// only at the first printed byte.
std::optional<std::string> printer_port_path(const PrinterSettingsFiles& settings, int n,
                                             const std::string& device_root = "/");

// The offset kept for port n: from the settings file, or the default.
GridOffset printer_port_offset(const PrinterSettingsFiles& settings, int n);
// Where port n sets the first character's cell on the paper, when the port itself places
// the text on the form's grid (a CUPS grid kind, the browser's print sheet); otherwise
// the printer places it, and none.
std::optional<GridOffset> printer_port_grid_offset(const PrinterSettingsFiles& settings, int n);

// What keeps port n from printing although it is set (the CUPS route without a default
// printer, say), as a program's --printer says it; none when nothing is known to.
std::optional<std::string> printer_port_warning(const PrinterSettingsFiles& settings, int n);

// A port opened and initialised at start (a command port starts at its first byte); null
// when the port is unavailable, and then `why` says why.
std::unique_ptr<PrinterPort> open_printer_port(const PrinterSettingsFiles& settings, int n,
                                               std::string& why);

// Keeps the bytes of a form whose printing failed (code page 437, CR LF, as a file port gets
// them) in a new file of the user's state folder that only the user may read, so that
// nothing typed is lost: answers its path, or says in `why` why it could not be written.
std::optional<std::string> keep_unprinted_form(std::string_view program, std::string_view bytes,
                                               std::string& why);

// For the ending signals' handlers (async-signal-safe): lets a running command port finish
// as the normal end would, and shows what it said. The terminal is restored before.
void finish_command_port_from_signal_handler();

}  // namespace console
