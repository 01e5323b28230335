#pragma once

// The printer settings file: which printer each port is, and, for the CUPS kinds that set
// the form on the grid, where the first character's cell lies on the paper.
//
//   # comment lines start with #
//   LPT1 = cups:Office            a port's target, as LPTn in the environment takes it
//   LPT1.offset = 12.5 8.0        millimetres from the paper's left and top edges
//   lpt2 = "C:\Mein Ordner\f.prn" names in any case; a value in double quotes is its inside
//
// Every line is a setting, a comment or blank; anything else is an error, never skipped.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace console {

struct GridOffset {
    double left_mm;
    double top_mm;
};

// Where the text filter of CUPS starts by default (half an inch, 36 points): within what
// common laser and inkjet printers can reach.
inline constexpr GridOffset kDefaultGridOffset{12.7, 12.7};
// An offset lies between 0 and this many millimetres from each edge: beyond it is no
// printer's margin but a typing error (centimetres, points).
inline constexpr double kLargestOffsetMm = 100;

struct PortSettings {
    std::optional<std::string> target;
    std::optional<GridOffset> offset;
};

struct PrinterSettings {
    std::array<PortSettings, 3> ports;  // LPT1..LPT3
};

struct SettingsError {
    int line;
    std::string what;
};

std::variant<PrinterSettings, SettingsError> parse_printer_settings(std::string_view text);

// Turns a settings file's bytes that are not UTF-8 into UTF-8: on Windows the ANSI code page,
// which older editors save in; elsewhere there is none, and such a line is an error.
using LegacyTextDecoder = std::string (*)(std::string_view bytes);

// A settings file's bytes as editors save them, read as settings: UTF-8 with or without a
// byte order mark, UTF-16 little- or big-endian with one. With `legacy`, each line of a file
// without a mark that is not UTF-8 goes through it; a byte it has no character for is an
// error on its line. NUL bytes (UTF-16 without its mark) are an error.
std::variant<PrinterSettings, SettingsError> read_printer_settings_file(
    std::string_view bytes, LegacyTextDecoder legacy = nullptr);

// What the settings files, the first one first (the user's before the machine's), set for
// port n (1..3): its target, if any; its offset, the default if none.
std::optional<std::string> port_target(std::span<const PrinterSettings> files, int n);
GridOffset port_offset(std::span<const PrinterSettings> files, int n);

// A port target of a printing system's queue kind, KIND in any case (CUPS's "cups", the
// Windows spooler's "spool"; each platform takes its own):
//   KIND          the system's default printer, on the grid
//   KIND:QUEUE    that queue, on the grid
//   KIND-raw:QUEUE that queue, the bytes unchanged
struct QueueTarget {
    std::optional<std::string> queue;  // none: the default printer
    bool raw;
};
std::optional<QueueTarget> queue_target(std::string_view target, std::string_view kind);

// Whether a target starts as a queue of CUPS or the spooler does (in any case), whether or
// not a queue follows: such a target is never a file's name.
bool names_queue_kind(std::string_view target);
// Such a target without its queue ("cups:"): it names no printer, and no file either.
bool names_no_queue(std::string_view target);
// What is wrong with a port's target, as the settings file and the environment are checked
// alike: "names no queue (...)" for such a target; none for a good one.
std::optional<std::string> port_target_error(std::string_view target);

// A value in double quotes is the text inside them; any other value is itself.
std::string unquoted(std::string_view value);

}  // namespace console
