#pragma once

// The printer ports, as every platform provides them: the lookup of port n, its offset on
// the form's grid, and the port opened at start.

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "core/printer_settings.h"
#include "core/printer_target.h"

namespace console {

// The settings files, the user's before the machine's.
std::string user_printer_settings_path();
inline constexpr const char* kMachinePrinterSettingsPath = "/etc/console/printers.conf";

// What the settings files set, the user's file first, then the machine's.
using PrinterSettingsFiles = std::array<PrinterSettings, 2>;

// Reads and checks the settings files (a missing file is no error) into `settings`, which
// the port lookup below is given; answers what is wrong with a bad line, as
// "FILE:LINE: what".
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

// A port opened and initialised at start (a command port starts at its first byte); null
// when the port is unavailable.
std::unique_ptr<PrinterPort> open_printer_port(const PrinterSettingsFiles& settings, int n);

// For the ending signals' handlers (async-signal-safe): lets a running command port finish
// as the normal end would, and shows what it said. The terminal is restored before.
void finish_command_port_from_signal_handler();

}  // namespace console
