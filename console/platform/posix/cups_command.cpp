#include "platform/posix/cups_command.h"

namespace console {

namespace {

constexpr double kPointsPerMm = 72 / 25.4;

// A word for the shell, quoted so that nothing in it is taken as syntax.
std::string shell_word(std::string_view s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    q += '\'';
    return q;
}

// Offsets are never negative: adding a half and cutting off rounds to the nearest point.
std::string points(double mm) {
    return std::to_string(static_cast<long>(mm * kPointsPerMm + 0.5));
}

}  // namespace

std::string cups_command(const CupsTarget& target, GridOffset offset) {
    std::string command = "exec lp -d " + shell_word(target.queue.value_or(""));
    if (target.raw) return command + " -o raw";
    return command + " -o document-format=text/plain -o cpi=10 -o lpi=6 -o page-left=" +
           points(offset.left_mm) + " -o page-top=" + points(offset.top_mm) +
           " -o page-right=0 -o page-bottom=0";
}

}  // namespace console
