// Printer ports on Windows. Port n is LPTn in the environment, else LPTn in the settings
// file (%APPDATA%\console\printers.conf, as on Linux), else, for port 1, the Windows default
// printer on the form's grid. A port is
//   a device or a file     LPT1:, \\.\..., C:\form.prn: each byte written, a file appended to
//   spool-raw:QUEUE        the bytes unchanged through the spooler (datatype RAW)
//   spool:QUEUE, spool     the form drawn with GDI on the grid of 10 characters per inch and
//                          6 lines per inch, at the offset; any printer takes it
#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/code_page_437.h"
#include "core/form_grid.h"
#include "core/runtime_error.h"
#include "platform/printer_ports.h"
#include "platform/windows/spool_target.h"
#include "platform/windows/utf16.h"

namespace console {

namespace {

// Smaller than the line pitch of 1/6 inch (12 points), so umlaut dots stay clear of the line
// above; the characters are placed cell by cell, so the font's own width does not matter.
constexpr int kFontPoints = 10;
constexpr const wchar_t* kFontFace = L"Courier New";

// The system's words for an error, in the user's language, without the line end.
[[gnu::cold]] std::string system_message(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    if (message.empty()) return "system error " + std::to_string(error);
    return utf8_from_utf16(message);
}

// Older Notepad saved in the ANSI code page (1252 in Western Europe) by default.
std::string utf8_from_ansi_code_page(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), n);
    return utf8_from_utf16(wide);
}

std::optional<std::string> read_settings(const std::string& path, PrinterSettings& into) {
    into = {};
    if (path.empty()) return std::nullopt;
    const std::wstring wide_path = utf16_from_utf8(path);
    // A folder is no settings file, and no missing one either: said, as on Linux.
    const DWORD attributes = GetFileAttributesW(wide_path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return path + ": is a folder, not a file";
    }
    FILE* file = _wfopen(wide_path.c_str(), L"rb");
    if (file == nullptr) return std::nullopt;  // no file: nothing set
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return path + ": cannot be read";
    auto parsed = read_printer_settings_file(text, utf8_from_ansi_code_page);
    if (const auto* error = std::get_if<SettingsError>(&parsed)) {
        return path + ":" + std::to_string(error->line) + ": " + error->what;
    }
    into = std::get<PrinterSettings>(std::move(parsed));
    return std::nullopt;
}

std::optional<std::wstring> default_printer() {
    DWORD size = 0;
    GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return std::nullopt;
    std::wstring name(size, L'\0');
    if (!GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
    name.resize(size > 0 ? size - 1 : 0);
    return name;
}

// A device or a file: each byte written at once, its failure the port's status.
class FilePort final : public PrinterPort {
  public:
    explicit FilePort(HANDLE file) : file_(file) {}
    ~FilePort() override { CloseHandle(file_); }
    FilePort(const FilePort&) = delete;
    FilePort& operator=(const FilePort&) = delete;

    uint8_t send(uint8_t byte) override {
        DWORD written = 0;
        if (WriteFile(file_, &byte, 1, &written, nullptr) && written == 1) return 0;
        const DWORD error = GetLastError();
        reason_ = system_message(error);
        switch (error) {
            case ERROR_DISK_FULL:
            case ERROR_HANDLE_DISK_FULL:
            case ERROR_OUT_OF_PAPER:
                return printer_status::io_error | printer_status::out_of_paper;
            case ERROR_SEM_TIMEOUT:
            case ERROR_TIMEOUT:
                return printer_status::timeout;
            default:
                return printer_status::io_error;
        }
    }

    std::string failure_reason() override { return reason_; }

  private:
    HANDLE file_;
    std::string reason_;
};

// The spooler: the printed bytes are kept and handed over as one document at the end, raw or
// drawn on the grid.
class SpoolPort final : public PrinterPort {
  public:
    SpoolPort(std::wstring queue, bool raw, GridOffset offset)
        : queue_(std::move(queue)), raw_(raw), offset_(offset) {}

    uint8_t send(uint8_t byte) override {
        bytes_.push_back(byte);
        return 0;
    }

    int complete() override {
        if (bytes_.empty()) return 0;
        const bool printed = raw_ ? print_raw() : print_on_grid();
        bytes_.clear();
        return printed ? 0 : error_code::device_fault;
    }

  private:
    bool print_raw() {
        HANDLE printer = nullptr;
        if (!OpenPrinterW(queue_.data(), &printer, nullptr)) return false;
        DOC_INFO_1W document{};
        wchar_t name[] = L"Formular";
        wchar_t datatype[] = L"RAW";
        document.pDocName = name;
        document.pDatatype = datatype;
        bool ok = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&document)) != 0;
        if (ok) {
            ok = StartPagePrinter(printer) != 0;
            DWORD written = 0;
            ok =
                ok &&
                WritePrinter(printer, bytes_.data(), static_cast<DWORD>(bytes_.size()), &written) &&
                written == bytes_.size();
            EndPagePrinter(printer);
            ok = EndDocPrinter(printer) && ok;
        }
        ClosePrinter(printer);
        return ok;
    }

    bool print_on_grid() {
        HDC dc = CreateDCW(L"WINSPOOL", queue_.c_str(), nullptr, nullptr);
        if (dc == nullptr) return false;
        const int dpi_x = GetDeviceCaps(dc, LOGPIXELSX);
        const int dpi_y = GetDeviceCaps(dc, LOGPIXELSY);
        // Device coordinates start at the printable area; the grid starts at the paper's edge.
        const int printable_left = GetDeviceCaps(dc, PHYSICALOFFSETX);
        const int printable_top = GetDeviceCaps(dc, PHYSICALOFFSETY);
        HFONT font = CreateFontW(-MulDiv(kFontPoints, dpi_y, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                                 FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, kFontFace);
        DOCINFOW document{};
        document.cbSize = sizeof document;
        document.lpszDocName = L"Formular";
        bool ok = StartDocW(dc, &document) > 0 && StartPage(dc) > 0;
        if (ok) {
            HGDIOBJ previous = SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
            const std::string_view printed(reinterpret_cast<const char*>(bytes_.data()),
                                           bytes_.size());
            for (const GridCharacter& g : characters_on_grid(printed)) {
                const DevicePoint at = grid_cell_on_device(offset_, dpi_x, dpi_y, printable_left,
                                                           printable_top, g.column, g.line);
                const wchar_t c = static_cast<wchar_t>(cp437_to_unicode(g.character));
                TextOutW(dc, at.x, at.y, &c, 1);
            }
            SelectObject(dc, previous);
            ok = EndPage(dc) > 0;
            ok = EndDoc(dc) > 0 && ok;
        }
        DeleteObject(font);
        DeleteDC(dc);
        return ok;
    }

    std::wstring queue_;
    bool raw_;
    GridOffset offset_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

std::string user_printer_settings_path() {
    const wchar_t* app_data = _wgetenv(L"APPDATA");
    if (app_data == nullptr || *app_data == L'\0') return {};
    return utf8_from_utf16(app_data) + "\\console\\printers.conf";
}

// The user's settings only: a machine's file is not looked for on Windows.
// Once, at the start: built for size, not speed (gnu::cold).
[[gnu::cold]] std::optional<std::string> load_printer_settings(PrinterSettingsFiles& settings,
                                                               const std::string& user_file,
                                                               const std::string&) {
    settings = {};
    for (int n = 1; n <= 3; ++n) {
        // Not std::to_wstring: it would bring in the whole wide printf for one digit.
        const std::wstring variable = {L'L', L'P', L'T', static_cast<wchar_t>(L'0' + n)};
        const wchar_t* value = _wgetenv(variable.c_str());
        if (value == nullptr) continue;
        if (auto error = port_target_error(unquoted(utf8_from_utf16(value)))) {
            return "LPT" + std::to_string(n) + " in the environment " + *error;
        }
    }
    return read_settings(user_file, settings[0]);
}

[[gnu::cold]] std::optional<std::string> printer_port_warning(const PrinterSettingsFiles& settings,
                                                              int n) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) return std::nullopt;
    const std::optional<SpoolTarget> spool = spool_target(*path);
    if (!spool || spool->queue || default_printer()) return std::nullopt;
    return std::string(
        "Windows has no default printer: printing would fail (choose one in the Settings, "
        "Printers & scanners, or name a printer: set LPT1=spool:NAME)");
}

std::optional<std::string> printer_port_path(const PrinterSettingsFiles& settings, int n,
                                             const std::string&) {
    const std::string variable = "LPT" + std::to_string(n);
    // The wide environment: the narrow one is in the ANSI code page, not UTF-8.
    const std::wstring wide_variable(variable.begin(), variable.end());
    if (const wchar_t* value = _wgetenv(wide_variable.c_str());
        value != nullptr && *value != L'\0') {
        // set LPT1="C:\Mein Ordner\form.prn" keeps the quotes in the value.
        return unquoted(utf8_from_utf16(value));
    }
    if (std::optional<std::string> target = port_target(settings, n)) return target;
    // The Windows default printer serves the first port, as a PC's first printer.
    if (n == 1) return std::string("spool");
    return std::nullopt;
}

GridOffset printer_port_offset(const PrinterSettingsFiles& settings, int n) {
    return port_offset(settings, n);
}

std::optional<GridOffset> printer_port_grid_offset(const PrinterSettingsFiles& settings, int n) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) return std::nullopt;
    const std::optional<SpoolTarget> spool = spool_target(*path);
    if (!spool || spool->raw) return std::nullopt;
    return printer_port_offset(settings, n);
}

std::unique_ptr<PrinterPort> open_printer_port(const PrinterSettingsFiles& settings, int n,
                                               std::string& why) {
    const std::optional<std::string> path = printer_port_path(settings, n);
    if (!path) {
        why = "no printer port is set";
        return nullptr;
    }
    // A spooler's kind without its queue names no printer, and no file either.
    if (names_queue_kind(*path) && !spool_target(*path)) {
        why = "names no printer of the Windows spooler";
        return nullptr;
    }
    if (const std::optional<SpoolTarget> spool = spool_target(*path)) {
        std::optional<std::wstring> queue =
            spool->queue ? std::optional<std::wstring>(utf16_from_utf8(*spool->queue))
                         : default_printer();
        if (!queue) {
            why = "Windows has no default printer";
            return nullptr;
        }
        HANDLE printer = nullptr;
        if (!OpenPrinterW(queue->data(), &printer, nullptr)) {
            why = system_message(GetLastError());
            return nullptr;
        }
        ClosePrinter(printer);
        return std::make_unique<SpoolPort>(std::move(*queue), spool->raw,
                                           printer_port_offset(settings, n));
    }
    const HANDLE file = CreateFileW(utf16_from_utf8(*path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = system_message(GetLastError());
        return nullptr;
    }
    // A file is appended to; a device has no end to seek to.
    if (GetFileType(file) == FILE_TYPE_DISK) SetFilePointer(file, 0, nullptr, FILE_END);
    return std::make_unique<FilePort>(file);
}

// Once, on a failure: built for size, not speed (gnu::cold).
[[gnu::cold]] std::optional<std::string> keep_unprinted_form(std::string_view program,
                                                             std::string_view bytes,
                                                             std::string& why) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') {
        why = "LOCALAPPDATA names no folder";
        return std::nullopt;
    }
    // The user's own folder, which only the user (and the administrators) may read.
    const std::string folder = utf8_from_utf16(local) + "\\console";
    if (!CreateDirectoryW(utf16_from_utf8(folder).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        why = folder + ": " + system_message(GetLastError());
        return std::nullopt;
    }
    // A new file each time: a form kept before is never written over.
    for (int n = 1; n < 1000; ++n) {
        const std::string path =
            folder + "\\" + std::string(program) + "-form-" + std::to_string(n) + ".txt";
        const HANDLE file = CreateFileW(utf16_from_utf8(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
        if (file == INVALID_HANDLE_VALUE) {
            why = path + ": " + system_message(GetLastError());
            return std::nullopt;
        }
        DWORD written = 0;
        const bool ok =
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (!ok) {
            why = path + ": " + system_message(error);
            DeleteFileW(utf16_from_utf8(path).c_str());
            return std::nullopt;
        }
        return path;
    }
    why = folder + ": holds 999 kept forms already";
    return std::nullopt;
}

void finish_command_port_from_signal_handler() {}

}  // namespace console
