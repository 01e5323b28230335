// Printer port 1 in a web browser: a print sheet. The page (web/sheet.js) collects the
// printed bytes and, once the form is complete, shows it on the form's grid at the offset
// the user set there, for the browser's print dialog. Ports 2 and 3 do not exist.
#include <emscripten.h>

#include <memory>

#include "platform/printer_ports.h"

namespace console {

namespace {

// clang-format off
EM_JS(void, web_printed, (int byte), { Module.web.printed([byte]); });
EM_JS(void, web_print_complete, (), { Module.web.printComplete(); });
EM_JS(double, web_offset_left, (), { return Module.web.offset().left; });
EM_JS(double, web_offset_top, (), { return Module.web.offset().top; });
// clang-format on

class PrintSheetPort final : public PrinterPort {
  public:
    uint8_t send(uint8_t byte) override {
        printed_ = true;
        web_printed(byte);
        return 0;
    }
    int complete() override {
        if (printed_) web_print_complete();
        return 0;
    }

  private:
    bool printed_ = false;
};

}  // namespace

std::string user_printer_settings_path() {
    return {};
}

// The page keeps the offset; there is no settings file.
std::optional<std::string> load_printer_settings(PrinterSettingsFiles& settings, const std::string&,
                                                 const std::string&) {
    settings = {};
    return std::nullopt;
}

std::optional<std::string> printer_port_path(const PrinterSettingsFiles&, int n,
                                             const std::string&) {
    if (n == 1) return std::string("print sheet");
    return std::nullopt;
}

std::optional<std::string> printer_port_warning(const PrinterSettingsFiles&, int) {
    return std::nullopt;
}

GridOffset printer_port_offset(const PrinterSettingsFiles&, int) {
    return GridOffset{web_offset_left(), web_offset_top()};
}

std::optional<GridOffset> printer_port_grid_offset(const PrinterSettingsFiles& settings, int n) {
    if (n != 1) return std::nullopt;
    return printer_port_offset(settings, n);
}

std::unique_ptr<PrinterPort> open_printer_port(const PrinterSettingsFiles&, int n,
                                               std::string& why) {
    if (n != 1) {
        why = "a page has no such port";
        return nullptr;
    }
    return std::make_unique<PrintSheetPort>();
}

// The print sheet never fails: the page keeps what it was handed.
std::optional<std::string> keep_unprinted_form(std::string_view, std::string_view,
                                               std::string& why) {
    why = "a page keeps no files";
    return std::nullopt;
}

void finish_command_port_from_signal_handler() {}

}  // namespace console
