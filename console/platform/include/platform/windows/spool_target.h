#pragma once

// The Windows spooler as a printer port: a port target of the spooler's kind.
//   spool         the default printer, on the grid
//   spool:QUEUE   that printer, on the grid
//   spool-raw:QUEUE that printer, the bytes unchanged

#include <optional>
#include <string_view>

#include "core/printer_settings.h"

namespace console {

using SpoolTarget = QueueTarget;  // no queue: the default printer

inline std::optional<SpoolTarget> spool_target(std::string_view target) {
    return queue_target(target, "spool");
}

}  // namespace console
