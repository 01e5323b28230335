/*
 * Decides where printer port LPTn goes, opens it, and sends bytes to it with a time limit.
 * Settings are read from a user's file and a machine's file into one PrinterSettingsFiles, which
 * the later calls take as an argument. Warning, grid offset and opening each start from
 * printer_port_path(), so they agree on the target as long as the environment and the device files
 * stay the same. Opening then picks a CUPS queue, a command or a path by the form of that target.
 * Bytes that could not be printed can be kept as a new file in the user's state folder.
 */
#include "platform/printer_ports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "platform/posix/cups_command.h"
#include "platform/posix/printer_command.h"
#include "platform/posix/printer_device.h"

namespace console {

namespace {

// Follows links, so a dangling one does not count. A path that cannot be examined for lack of
// permission counts as absent too.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The whole file, or why not. No file at all is no error: nothing is set.
std::optional<std::string> read_whole_file(const std::string& path, std::string& text) {
    // Cleared first, so that a missing file gives the caller an empty text and not an old one.
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return std::string(std::strerror(errno));
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Saved before close(), which may set errno itself.
            const int error = errno;
            ::close(fd);
            return std::string(std::strerror(error));
        }
    }
    ::close(fd);
    return std::nullopt;
}

// A missing file is parsed as an empty text, so it is no error here either. After an error `into`
// holds the defaults, never half of a file. Syntax errors read as path, line and reason, such as
// "printers.conf:3: ...".
std::optional<std::string> read_settings(const std::string& path, PrinterSettings& into) {
    into = {};
    std::string text;
    if (auto error = read_whole_file(path, text)) return path + ": " + *error;
    auto parsed = read_printer_settings_file(text);
    if (const auto* error = std::get_if<SettingsError>(&parsed)) {
        return path + ":" + std::to_string(error->line) + ": " + error->what;
    }
    into = std::get<PrinterSettings>(std::move(parsed));
    return std::nullopt;
}

}  // namespace

uint8_t send_to_printer(PrinterDevice& device, Clock& clock, uint8_t byte, int64_t deadline_ms) {
    using namespace printer_status;
    // `deadline_ms` is a length of time and `deadline` a point on the clock. The byte is tried
    // before the time is checked, so even a length of 0 makes one attempt.
    const int64_t deadline = clock.now_ms() + deadline_ms;
    for (;;) {
        const WriteAttempt attempt = device.try_write(byte);
        if (attempt.kind == WriteAttempt::Kind::written) {
            const std::optional<uint8_t> status = device.device_status();
            // Only the two error bits pass; other bits the device reports are dropped. A device
            // without a status counts as having no error.
            return static_cast<uint8_t>(status.value_or(0) & (io_error | out_of_paper));
        }
        if (attempt.kind == WriteAttempt::Kind::failed) {
            switch (attempt.error) {
                // No room left for the data is reported as paper out, without asking the device.
                case ENOSPC:
                case EFBIG:
                    return io_error | out_of_paper;
                default: {
                    // A device may tell more than its errno: paper out shows in its status.
                    const std::optional<uint8_t> status = device.device_status();
                    if (status && (*status & out_of_paper)) return io_error | out_of_paper;
                    return io_error;
                }
            }
        }
        const int64_t left = deadline - clock.now_ms();
        if (left <= 0) return timeout;
        // Waits at most a second at a time, then tries again: with 2500 ms left and no room, the
        // waits are 1000, 1000 and 500. The cap also keeps the value within an int.
        device.wait_writable(static_cast<int>(std::min<int64_t>(left, 1000)));
    }
}

std::string user_printer_settings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is ignored and HOME is used in its place.
    if (config != nullptr && *config == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = std::string(home) + "/.config";
    } else {
        // The empty path tells load_printer_settings() that there is no user file to read.
        return {};
    }
    return folder + "/console/printers.conf";
}

// Once, at the start: built for size, not speed (gnu::cold).
[[gnu::cold]] std::optional<std::string> load_printer_settings(PrinterSettingsFiles& settings,
                                                               const std::string& user_file,
                                                               const std::string& machine_file) {
    // Index 0 holds the user's settings, index 1 the machine's. The first error ends the loading:
    // a bad LPTn variable leaves both at their defaults, and an error in the user's file leaves
    // the machine's unread.
    settings = {};
    for (int n = 1; n <= 3; ++n) {
        const std::string variable = "LPT" + std::to_string(n);
        const char* value = std::getenv(variable.c_str());
        if (value == nullptr) continue;
        if (auto error = port_target_error(value))
            return variable + " in the environment " + *error;
    }
    if (!user_file.empty()) {
        if (auto error = read_settings(user_file, settings[0])) return error;
    }
    return read_settings(machine_file, settings[1]);
}

[[gnu::cold]] std::optional<std::string> printer_port_warning(const PrinterSettingsFiles& settings,
                                                              int n) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) return std::nullopt;
    const std::optional<CupsTarget> cups = cups_target(*path);
    // The order matters: CUPS is asked for its default only when the target is CUPS and names no
    // queue.
    if (!cups || cups->queue || cups_default_destination()) return std::nullopt;
    return std::string(
        "CUPS has no default printer: printing would fail (choose one with lpoptions -d QUEUE, "
        "or name a queue: LPT1=cups:QUEUE)");
}

// The first source that answers wins: the variable LPTn unless empty, the settings, then a device
// file. Ports count from 1 and devices from 0, so with the root "/" port 2 tries /dev/lp1, then
// /dev/usb/lp1. `device_root` must end in a slash, as the names are simply appended.
[[gnu::cold]] std::optional<std::string> printer_port_path(const PrinterSettingsFiles& settings,
                                                           int n, const std::string& device_root) {
    const std::string variable = "LPT" + std::to_string(n);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return std::string(value);
    }
    if (std::optional<std::string> target = port_target(settings, n)) return target;
    for (const std::string& candidate : {device_root + "dev/lp" + std::to_string(n - 1),
                                         device_root + "dev/usb/lp" + std::to_string(n - 1)}) {
        if (exists(candidate)) return candidate;
    }
    // The machine's default printer serves the first port, as a PC's first printer.
    if (n == 1) return std::string("cups");
    return std::nullopt;
}

// Only a CUPS target that is not raw has a grid offset; a command, a device or a raw queue gives
// none.
std::optional<GridOffset> printer_port_grid_offset(const PrinterSettingsFiles& settings, int n) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) return std::nullopt;
    const std::optional<CupsTarget> cups = cups_target(*path);
    if (!cups || cups->raw) return std::nullopt;
    return printer_port_offset(settings, n);
}

GridOffset printer_port_offset(const PrinterSettingsFiles& settings, int n) {
    return port_offset(settings, n);
}

// Returns null with `why` set when no target can be used. The CUPS forms are tested first, then
// the bar; what is left is taken as a path.
[[gnu::cold]] std::unique_ptr<PrinterPort> open_printer_port(const PrinterSettingsFiles& settings,
                                                             int n, std::string& why) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) {
        why = "no printer port is set, and the machine has none";
        return nullptr;
    }
    const GridOffset offset = printer_port_offset(settings, n);
    if (const std::optional<CupsTarget> cups = cups_target(*path)) {
        if (!cups->queue) return open_default_cups_port(offset);
        // On the grid the text filter of CUPS expects UTF-8: the port converts each byte.
        return open_command_printer_port(cups_command(*cups, offset), !cups->raw);
    }
    // A queue's kind without its queue names no printer, and no file either.
    if (names_no_queue(*path)) {
        why = "names no queue";
        return nullptr;
    }
    if (path->starts_with('|')) {
        // Nothing after the bar is a command that cannot be run, like one that is not found.
        const std::string command = path->substr(1);
        if (command.find_first_not_of(" \t") == std::string::npos) {
            why = "no command after the bar";
            return nullptr;
        }
        return open_command_printer_port(command);
    }
    // Static, so it still exists after this call has returned the port.
    static SystemCalls calls;
    return open_printer_port_at(*path, calls, why);
}

namespace {

// A folder and the folders above it that are missing, each only the user's.
bool make_private_folders(const std::string& folder, std::string& why) {
    // Tries each prefix that ends before a slash, then the whole: "/home/u/.local" gives "/home",
    // "/home/u" and "/home/u/.local". Starting at 1 skips the empty name before the leading slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        // A folder that exists already is accepted and keeps its mode.
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            why = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

// Once, on a failure: built for size, not speed (gnu::cold).
[[gnu::cold]] std::optional<std::string> keep_unprinted_form(std::string_view program,
                                                             std::string_view bytes,
                                                             std::string& why) {
    std::string folder;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && *state == '/') {
        folder = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        folder = std::string(home) + "/.local/state";
    } else {
        why = "neither XDG_STATE_HOME nor HOME names a folder";
        return std::nullopt;
    }
    folder += "/console";
    if (!make_private_folders(folder, why)) return std::nullopt;
    // A new file each time: a form kept before is never written over.
    for (int n = 1; n < 1000; ++n) {
        const std::string path =
            folder + "/" + std::string(program) + "-form-" + std::to_string(n) + ".txt";
        // O_EXCL makes the check and the creation one step, so two programs ending together cannot
        // get the same file. Only a taken name moves on to the next number; other errors end the
        // search.
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            why = path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        size_t written = 0;
        // write() may take only part of the bytes, so the loop goes on from where it stopped.
        while (written < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                // The reason is built before close() and unlink(), which may change errno. The
                // file is then removed, so no partial form is left under a name that looks
                // complete.
                why = path + ": " + std::strerror(errno);
                ::close(fd);
                ::unlink(path.c_str());
                return std::nullopt;
            }
            written += static_cast<size_t>(w);
        }
        // Some file systems report a failed write only at close, so the path is returned only
        // after close() succeeds.
        if (::close(fd) != 0) {
            why = path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        return path;
    }
    why = folder + ": holds 999 kept forms already";
    return std::nullopt;
}

}  // namespace console
