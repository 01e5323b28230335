#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>

#include "core/printer_target.h"
#include "core/runtime_error.h"
#include "platform/posix/printer_device.h"
#include "platform/printer_ports.h"

namespace console {
namespace {

class FakePort final : public PrinterPort {
  public:
    // The byte is recorded before the status is handed back, so a byte that is answered with an
    // error still shows in the record.
    uint8_t send(uint8_t byte) override {
        bytes += static_cast<char>(byte);
        return status;
    }
    std::string bytes;
    uint8_t status = 0;
};

// Gives the code of the runtime error an operation raises, or 0 if it raises none; other
// exceptions pass through and fail the test.
int error_of(auto&& operation) {
    try {
        operation();
    } catch (const RuntimeError& e) {
        return e.code;
    }
    return 0;
}

TEST(PrinterTarget, LinesEndWithCarriageReturnAndLineFeed) {
    FakePort port;
    PrinterTarget printer(&port);
    print_text_item(printer, "abc");
    printer.end_line();
    // A number is printed with a blank in place of the plus sign and another blank behind it,
    // hence " 150 ".
    print_number_item(printer, Number(150));
    printer.end_line();
    EXPECT_EQ(port.bytes, "abc\r\n 150 \r\n");
    EXPECT_EQ(printer.column(), 0);
}

TEST(PrinterTarget, EndsTheLineByItselfAfter80Characters) {
    FakePort port;
    PrinterTarget printer(&port);
    // One character more than fits: the line end must stand between the 80th and the 81st, and the
    // 81st then counts as column 1.
    for (int i = 0; i < 81; ++i) printer.write_char('x');
    EXPECT_EQ(port.bytes, std::string(80, 'x') + "\r\n" + "x");
    EXPECT_EQ(printer.column(), 1);
}

TEST(PrinterTarget, ControlCodesDoNotMoveTheColumn) {
    FakePort port;
    PrinterTarget printer(&port);
    printer.write_char('a');
    printer.write_char(0x1B);
    // A line feed written as a character goes out alone, without a carriage return, and does not
    // reset the column as end_line does.
    printer.write_char('\n');
    printer.write_char(0x0C);
    EXPECT_EQ(printer.column(), 1);
    EXPECT_EQ(port.bytes, "a\x1b\n\x0c");
}

TEST(PrinterTarget, MoveToColumn) {
    FakePort port;
    PrinterTarget printer(&port);
    // Columns count from 1, so reaching column 8 on an empty line takes seven blanks.
    move_to_column(printer, 8);
    EXPECT_EQ(port.bytes, std::string(7, ' '));
    port.bytes.clear();
    for (int i = printer.column(); i < 30; ++i) printer.write_char('x');
    port.bytes.clear();
    // The line is already past column 8 and a printer cannot go back, so the line is ended first
    // and the blanks start on the next one.
    move_to_column(printer, 8);
    EXPECT_EQ(port.bytes, "\r\n" + std::string(7, ' '));
}

// Paper out needs both 0x20 and 0x08, and it is tested first, since 0x28 would also pass for a
// fault. Then 0x08 alone is a fault, and then 0x01 a timeout, so 0x29 is paper out and 0x21 a
// timeout. 0x20 without the others is no error.
TEST(PrinterTarget, StatusIsCheckedInOrder) {
    struct Case {
        uint8_t status;
        int error;
    } cases[] = {{0x28, error_code::out_of_paper},
                 {0x29, error_code::out_of_paper},
                 {0x08, error_code::device_fault},
                 {0x09, error_code::device_fault},
                 {0x01, error_code::device_timeout},
                 {0x21, error_code::device_timeout},
                 {0x20, 0},
                 {0x90, 0},
                 {0x00, 0}};
    for (const Case& c : cases) {
        FakePort port;
        port.status = c.status;
        PrinterTarget printer(&port);
        EXPECT_EQ(error_of([&] { printer.write_char('x'); }), c.error) << int{c.status};
    }
}

TEST(PrinterTarget, FailingLineFeedAfterCarriageReturnIsReported) {
    FakePort port;
    PrinterTarget printer(&port);
    printer.write_char('a');
    // Takes effect with the next byte, the carriage return: it is recorded, its status raises the
    // error, and no further byte follows.
    port.status = 0x08;
    EXPECT_EQ(error_of([&] { printer.end_line(); }), error_code::device_fault);
    EXPECT_EQ(port.bytes, "a\r");  // the character that failed is lost; nothing retried
}

TEST(PrinterTarget, WithoutAPortEveryOperationIsUnavailable) {
    PrinterTarget printer(nullptr);
    EXPECT_EQ(error_of([&] { printer.end_line(); }), error_code::device_unavailable);
    EXPECT_EQ(error_of([&] { printer.require_available(); }), error_code::device_unavailable);
}

// A printer device whose answers are scripted; waiting moves a fake clock.
class ScriptedDevice final : public PrinterDevice, public Clock {
  public:
    WriteAttempt try_write(uint8_t byte) override {
        ++attempts;
        // A script that has run out keeps answering that the device is busy, so an empty script is
        // a printer that never accepts.
        if (script.empty()) return {WriteAttempt::Kind::would_block};
        const WriteAttempt a = script.front();
        script.pop_front();
        if (a.kind == WriteAttempt::Kind::written) written += static_cast<char>(byte);
        return a;
    }
    void wait_writable(int ms) override {
        // A wait of zero would leave the fake clock where it is, and the deadline would never
        // come.
        EXPECT_GT(ms, 0);
        now += ms;
    }
    std::optional<uint8_t> device_status() override { return status; }
    int64_t now_ms() override { return now; }

    std::deque<WriteAttempt> script;
    std::optional<uint8_t> status;
    std::string written;
    int attempts = 0;
    // Starts away from zero, so that a deadline not reckoned from the current time would show.
    int64_t now = 1000;
};

TEST(SendToPrinter, StatusFromTheWriteAndTheDevice) {
    using K = WriteAttempt::Kind;
    struct Case {
        const char* name;
        std::deque<WriteAttempt> script;
        // Empty for a device that cannot tell its status, in which case the result rests on the
        // write alone.
        std::optional<uint8_t> device_status;
        uint8_t expected;
    } cases[] = {
        {"accepted", {{K::written}}, std::nullopt, 0x00},
        {"accepted after a wait",
         {{K::would_block}, {K::would_block}, {K::written}},
         std::nullopt,
         0x00},
        {"disk full", {{K::failed, ENOSPC}}, std::nullopt, 0x28},
        {"file too big", {{K::failed, EFBIG}}, std::nullopt, 0x28},
        {"I/O error", {{K::failed, EIO}}, std::nullopt, 0x08},
        {"reader gone", {{K::failed, EPIPE}}, std::nullopt, 0x08},
        {"unplugged", {{K::failed, ENODEV}}, std::nullopt, 0x08},
        {"paper out told by the device", {{K::failed, EIO}}, uint8_t{0xA8}, 0x28},
        {"device reports paper out", {{K::written}}, uint8_t{0x38}, 0x28},
        {"selected and not busy", {{K::written}}, uint8_t{0x90}, 0x00},
        {"never accepted", {}, std::nullopt, 0x01},
    };
    for (Case& c : cases) {
        ScriptedDevice device;
        device.script = c.script;
        device.status = c.device_status;
        // The same object serves as device and clock. The device's status matters even after a
        // successful write: 0x38 comes out as 0x28, while 0x90 comes out as 0x00.
        EXPECT_EQ(send_to_printer(device, device, 'x', 5000), c.expected) << c.name;
    }
}

TEST(SendToPrinter, TimeOutComesAtTheDeadlineWithoutRealWaiting) {
    ScriptedDevice device;
    EXPECT_EQ(send_to_printer(device, device, 'x', 10000), printer_status::timeout);
    EXPECT_GE(device.now, 1000 + 10000);
    EXPECT_LE(device.now, 1000 + 10000 + 1000);
    // Ten seconds in fewer than 50 attempts: the sender must wait between tries instead of polling
    // in a tight loop.
    EXPECT_LT(device.attempts, 50);
}

TEST(PrinterPortPath, EnvironmentNamesThePort) {
    setenv("LPT2", "/tmp/some-printer-file", 1);
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2), "/tmp/some-printer-file");
    unsetenv("LPT2");
    setenv("LPT2", "", 1);
    const auto fallback = printer_port_path(PrinterSettingsFiles{}, 2);
    if (fallback) {
        EXPECT_NE(fallback->find("lp1"), std::string::npos);
    }
    unsetenv("LPT2");
}

}  // namespace
}  // namespace console
