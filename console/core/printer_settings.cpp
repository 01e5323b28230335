#include "core/printer_settings.h"

#include <cmath>
#include <cstdlib>

#include "core/code_page_437.h"
#include "core/utf8.h"

namespace console {

namespace {

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Windows users write names in any case (lpt1, Spool:): ASCII letters compare alike.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool starts_with_letters(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && same_letters(s.substr(0, prefix.size()), prefix);
}

// A queue's kind by its name (cups, spool), in any case: the name alone is the default
// printer, NAME:QUEUE and NAME-raw:QUEUE that queue, on the grid or with the bytes unchanged.
// Nothing for another target, or for a kind without its queue.
// A decimal number with a point: digits, at most one point, an optional leading sign.
std::optional<double> millimetres(std::string_view word) {
    const std::string text(word);
    if (text.empty() || text.find_first_not_of("+-0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<GridOffset> parse_offset(std::string_view value) {
    const size_t gap = value.find_first_of(" \t");
    if (gap == std::string_view::npos) return std::nullopt;
    const std::optional<double> left = millimetres(value.substr(0, gap));
    const std::optional<double> top = millimetres(trimmed(value.substr(gap)));
    if (!left || !top) return std::nullopt;
    return GridOffset{*left, *top};
}

// The byte order marks editors put first (Notepad's "UTF-8" and "Unicode", PowerShell 5's
// Set-Content and > redirection); without one, a file is UTF-8.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

int line_number_at(std::string_view text, size_t offset) {
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

// Where the first byte lies that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF), or npos.
size_t first_invalid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = first_utf8_character(text.substr(i)).length;
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

// UTF-16 after its byte order mark, as UTF-8; a broken text is an error on its line.
std::variant<std::string, SettingsError> utf8_from_utf16(std::string_view bytes, bool big_endian) {
    std::string text;
    int line = 1;
    const auto unit_at = [&](size_t i) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        if (i + 1 >= bytes.size()) {
            return SettingsError{line, "the file ends inside a UTF-16 character"};
        }
        char32_t c = unit_at(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return SettingsError{line, "is not valid UTF-16 text"};
        if (c >= 0xD800 && c <= 0xDBFF) {
            const char16_t low = i + 3 < bytes.size() ? unit_at(i + 2) : 0;
            if (low < 0xDC00 || low > 0xDFFF)
                return SettingsError{line, "is not valid UTF-16 text"};
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        line += c == '\n';
        append_utf8(text, c);
    }
    return text;
}

}  // namespace

std::variant<PrinterSettings, SettingsError> parse_printer_settings(std::string_view text) {
    PrinterSettings settings;
    int number = 0;
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return SettingsError{number, "expected NAME = VALUE"};
        }
        const std::string_view name = trimmed(line.substr(0, equals));
        // A value in double quotes, as Windows users write paths with spaces, is what is
        // inside them.
        const std::string value = unquoted(trimmed(line.substr(equals + 1)));
        const bool is_offset =
            name.size() > 7 && same_letters(name.substr(name.size() - 7), ".offset");
        const std::string_view port = is_offset ? name.substr(0, name.size() - 7) : name;
        if (port.size() != 4 || !starts_with_letters(port, "LPT") || port[3] < '1' ||
            port[3] > '3') {
            return SettingsError{number, "unknown setting '" + std::string(name) +
                                             "' (known: LPT1 to LPT3, LPTn.offset)"};
        }
        PortSettings& settings_of_port = settings.ports[static_cast<size_t>(port[3] - '1')];
        if (value.empty()) return SettingsError{number, std::string(name) + " has no value"};
        if (is_offset) {
            const std::optional<GridOffset> offset = parse_offset(value);
            if (!offset) {
                return SettingsError{number, std::string(name) +
                                                 " must be two numbers, millimetres from "
                                                 "the left and from the top, as 12.5 8.0"};
            }
            if (offset->left_mm < 0 || offset->top_mm < 0 || offset->left_mm > kLargestOffsetMm ||
                offset->top_mm > kLargestOffsetMm) {
                return SettingsError{number,
                                     std::string(name) + " must lie between 0 and 100 millimetres"};
            }
            if (settings_of_port.offset) {
                return SettingsError{number, std::string(name) + " is set twice"};
            }
            settings_of_port.offset = offset;
        } else {
            if (settings_of_port.target) {
                return SettingsError{number, std::string(name) + " is set twice"};
            }
            if (const std::optional<std::string> error = port_target_error(value)) {
                return SettingsError{number, std::string(name) + " " + *error};
            }
            settings_of_port.target = value;
        }
    }
    return settings;
}

std::variant<PrinterSettings, SettingsError> read_printer_settings_file(std::string_view bytes,
                                                                        LegacyTextDecoder legacy) {
    for (const auto& [mark, big_endian] :
         {std::pair{kUtf16LittleEndianMark, false}, std::pair{kUtf16BigEndianMark, true}}) {
        if (bytes.starts_with(mark)) {
            auto text = utf8_from_utf16(bytes.substr(mark.size()), big_endian);
            if (auto* error = std::get_if<SettingsError>(&text)) return *error;
            return parse_printer_settings(std::get<std::string>(text));
        }
    }
    // NUL bytes are in no settings text; every other character of UTF-16 is.
    if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        return SettingsError{line_number_at(bytes, nul),
                             "holds NUL bytes: UTF-16 text without a byte order mark? (save "
                             "the file as UTF-8, or as UTF-16 with Notepad)"};
    }
    // A mark says UTF-8 for certain: no other reading is tried.
    const bool marked = bytes.starts_with(kUtf8Mark);
    if (marked) bytes.remove_prefix(kUtf8Mark.size());
    if (legacy == nullptr || marked) {
        if (const size_t bad = first_invalid_utf8(bytes); bad != std::string_view::npos) {
            return SettingsError{line_number_at(bytes, bad),
                                 "is not UTF-8 text (save the file as UTF-8 or UTF-16)"};
        }
        return parse_printer_settings(bytes);
    }
    // Without a mark each line is decided on its own: a file Notepad saved as UTF-8 keeps its
    // lines when a shell appends one in the ANSI code page (PowerShell 5's Add-Content, cmd's
    // echo >>), and the other way round.
    std::string text;
    int number = 0;
    while (!bytes.empty()) {
        ++number;
        const size_t end = bytes.find('\n');
        const std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (first_invalid_utf8(line) == std::string_view::npos) {
            text += line;
        } else {
            const std::string decoded = legacy(line);
            // The bytes the ANSI code page leaves without a character come out as C1 control
            // characters (U+0080 to U+009F), which no editor writes into text.
            for (size_t at = decoded.find('\xC2'); at != std::string::npos;
                 at = decoded.find('\xC2', at + 1)) {
                const auto next = static_cast<unsigned char>(decoded[at + 1]);
                if (next >= 0x80 && next <= 0x9F) {
                    return SettingsError{
                        number,
                        "is neither UTF-8 nor text of the ANSI code page; cmd's echo writes the "
                        "OEM code page: save the file with Notepad"};
                }
            }
            text += decoded;
        }
        if (end != std::string_view::npos) text += '\n';
    }
    return parse_printer_settings(text);
}

std::optional<QueueTarget> queue_target(std::string_view target, std::string_view kind) {
    if (same_letters(target, kind)) return QueueTarget{std::nullopt, false};
    for (const bool raw : {false, true}) {
        const std::string prefix = std::string(kind) + (raw ? "-raw:" : ":");
        if (starts_with_letters(target, prefix)) {
            const std::string_view queue = trimmed(target.substr(prefix.size()));
            if (queue.empty()) return std::nullopt;
            return QueueTarget{std::string(queue), raw};
        }
    }
    return std::nullopt;
}

bool names_queue_kind(std::string_view target) {
    for (std::string_view prefix : {"cups:", "cups-raw:", "spool:", "spool-raw:"}) {
        if (starts_with_letters(target, prefix)) return true;
    }
    return false;
}

bool names_no_queue(std::string_view target) {
    return names_queue_kind(target) && !queue_target(target, "cups") &&
           !queue_target(target, "spool");
}

std::optional<std::string> port_target_error(std::string_view target) {
    if (!names_no_queue(target)) return std::nullopt;
    return std::string("names no queue (for the default printer: cups on Linux, spool on Windows)");
}

std::string unquoted(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        return std::string(value.substr(1, value.size() - 2));
    }
    return std::string(value);
}

std::optional<std::string> port_target(std::span<const PrinterSettings> files, int n) {
    for (const PrinterSettings& settings : files) {
        if (const auto& target = settings.ports[static_cast<size_t>(n - 1)].target) return target;
    }
    return std::nullopt;
}

GridOffset port_offset(std::span<const PrinterSettings> files, int n) {
    for (const PrinterSettings& settings : files) {
        if (const auto& offset = settings.ports[static_cast<size_t>(n - 1)].offset) return *offset;
    }
    return kDefaultGridOffset;
}

}  // namespace console
