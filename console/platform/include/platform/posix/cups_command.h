#pragma once

// CUPS as a printer port: a port target of CUPS's kind, run as a command through lp.
//   cups          the default destination (as lpstat -d reports it), on the grid
//   cups:QUEUE    that queue, on the grid
//   cups-raw:QUEUE that queue, the bytes unchanged

#include <optional>
#include <string>
#include <string_view>

#include "core/printer_settings.h"

namespace console {

using CupsTarget = QueueTarget;  // no queue: the default destination

inline std::optional<CupsTarget> cups_target(std::string_view target) {
    return queue_target(target, "cups");
}

// The shell command that prints to a queue through lp; on the grid of 10 characters per
// inch and 6 lines per inch, with margins that put the first character's cell at `offset`.
std::string cups_command(const CupsTarget& target, GridOffset offset);

}  // namespace console
