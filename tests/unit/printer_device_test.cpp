// Printer devices played through the port's system-call seam: how a port is recognised and
// initialised, how its status becomes the PC's status byte, and how it fails.
#include <gtest/gtest.h>
#include <linux/lp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/printer_target.h"
#include "core/runtime_error.h"
#include "platform/posix/printer_device.h"
#include "platform/printer_ports.h"

namespace console {
namespace {

// The one descriptor the fake hands out: close, write and flock check that they are given it back.
constexpr int kFd = 7;
// The error line reads inverted, so a set LP_PERRORP means no error and the fault cases below
// clear it. Paper out works the other way round: those cases set LP_POUTPA.
constexpr int kHealthyParallel = LP_PBUSY | LP_PACK | LP_PSELECD | LP_PERRORP;  // 0xD8

// A machine with one printer device or file; every call it takes is logged.
struct FakeCalls {
    // Path to file type. A path not listed here does not exist, and stat answers ENOENT for it.
    std::map<std::string, mode_t> nodes;
    // Anything but 0 makes open fail with that errno, before it reaches the log.
    int open_errno = 0;
    int raw_status = kHealthyParallel;
    // What each write does: 1 takes the byte, a negative value fails with that errno.
    // When the script runs out the device takes nothing more (EAGAIN).
    std::deque<int> writes;
    // Holds accepted bytes only; a write that fails leaves no trace here.
    std::string written;
    // Tests compare this list whole and in order, so a call that logs one more entry changes what
    // they must expect.
    std::vector<std::string> log;
    // A clock that moves only when poll or sleep_ms is called, so a test can run through a full
    // deadline without really waiting.
    int64_t now = 0;
    // Another run's lock: flock fails with EWOULDBLOCK this many times.
    int locked_by_another_run = 0;
    // A named pipe's buffer and its reader, who takes this many bytes each waiting step.
    int unread = 0;
    int reader_takes = 0;
    bool reader_gone = false;

    int open(const char* path, int flags, mode_t) {
        if (open_errno != 0) {
            errno = open_errno;
            return -1;
        }
        std::string entry = std::string("open ") + path;
        if (flags & O_CREAT) entry += " create";
        if (flags & O_APPEND) entry += " append";
        // An open without O_NONBLOCK leaves a mark, so an expected entry without "blocking" also
        // proves that the port was opened non-blocking.
        if (!(flags & O_NONBLOCK)) entry += " blocking";
        log.push_back(entry);
        return kFd;
    }
    // The machine's links and how its folders resolve: none, and each as it is spelt.
    std::map<std::string, std::string> links;
    std::map<std::string, std::string> folders;
    std::optional<std::string> read_link(const char* path) {
        const auto it = links.find(path);
        if (it == links.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> real_path(const char* path) {
        const auto it = folders.find(path);
        return it == folders.end() ? std::string(path) : it->second;
    }
    // Fills in the mode and nothing else; the other fields of st keep what the caller had in them.
    int stat(const char* path, struct stat* st) {
        const auto it = nodes.find(path);
        if (it == nodes.end()) {
            errno = ENOENT;
            return -1;
        }
        st->st_mode = it->second;
        return 0;
    }
    int close(int fd) {
        EXPECT_EQ(fd, kFd);
        log.push_back("close");
        return 0;
    }
    // Takes one byte a call and uses up one script entry for it. With {-EAGAIN, 1} the first call
    // fails with EAGAIN and stores nothing, the second stores its byte.
    ssize_t write(int fd, const void* bytes, size_t n) {
        EXPECT_EQ(fd, kFd);
        EXPECT_EQ(n, 1u);
        if (writes.empty()) {
            errno = EAGAIN;
            return -1;
        }
        const int result = writes.front();
        writes.pop_front();
        if (result < 0) {
            errno = -result;
            return -1;
        }
        written += *static_cast<const char*>(bytes);
        return 1;
    }
    // Charges the whole timeout to the clock at once and then reports that nothing happened, so a
    // caller that keeps polling gets to its deadline. Only a reader that has gone is an event:
    // POLLERR, as Linux reports on a pipe whose read end is closed.
    int poll(pollfd* fds, nfds_t, int ms) {
        now += ms;
        if (reader_gone) {
            fds->revents = POLLERR;
            return 1;
        }
        return 0;
    }
    void sleep_ms(int ms) {
        now += ms;
        // The floor of 0 matters when the last step takes more than is left: 353 bytes at 100 a
        // step go 253, 153, 53, 0.
        unread = std::max(0, unread - reader_takes);
    }
    int flock(int fd, int operation) {
        EXPECT_EQ(fd, kFd);
        EXPECT_EQ(operation, LOCK_EX | LOCK_NB);
        // Logged before the outcome is known, so "lock" entries count attempts and not locks held.
        log.push_back("lock");
        if (locked_by_another_run > 0) {
            --locked_by_another_run;
            errno = EWOULDBLOCK;
            return -1;
        }
        return 0;
    }
    int64_t now_ms() { return now; }
    // The third argument's type picks between the two overloads: numbers come here, pointers for a
    // result go to the one below. A plain literal 0 would fit both equally and not compile.
    int ioctl(int, unsigned long request, long argument) {
        if (request == LPABORT) log.push_back("abort " + std::to_string(argument));
        if (request == LPRESET) log.push_back("reset");
        return 0;
    }
    int ioctl(int, unsigned long request, int* result) {
        if (request == FIONREAD) {
            *result = unread;
            return 0;
        }
        // Whatever is not FIONREAD has to be the status request; any other request that passes a
        // result pointer fails the test here.
        EXPECT_EQ(request, static_cast<unsigned long>(LPGETSTATUS));
        *result = raw_status;
        return 0;
    }
};

// The log tells the kinds apart. The parallel port gets LPABORT 1 and a reset, and LPABORT 0
// before it closes; the USB printer gets LPABORT 1 alone. A regular or new file is opened with
// create and append, a named pipe with neither.
TEST(PrinterDevice, RecognisedAndInitialisedByKind) {
    struct Case {
        const char* path;
        std::optional<mode_t> node;  // none: the path does not exist yet
        std::vector<std::string> at_open;
        std::vector<std::string> at_close;
    } cases[] = {
        {"/dev/lp0", S_IFCHR, {"open /dev/lp0", "abort 1", "reset"}, {"abort 0", "close"}},
        {"/dev/usb/lp0", S_IFCHR, {"open /dev/usb/lp0", "abort 1"}, {"close"}},
        {"/srv/form.txt", S_IFREG, {"open /srv/form.txt create append"}, {"close"}},
        {"/srv/new-form.txt", std::nullopt, {"open /srv/new-form.txt create append"}, {"close"}},
        {"/srv/printer.fifo", S_IFIFO, {"open /srv/printer.fifo"}, {"close"}},
    };
    for (const Case& c : cases) {
        // Declared before the port so that it outlives it: the port's destructor still calls into
        // this object.
        FakeCalls calls;
        if (c.node) calls.nodes[c.path] = *c.node;
        std::unique_ptr<PrinterPort> port = open_printer_port_at(c.path, calls);
        // A failed ASSERT leaves the whole test, not just this case, so the cases after it do not
        // run.
        ASSERT_NE(port, nullptr) << c.path;
        EXPECT_EQ(calls.log, c.at_open) << c.path;
        // Emptied here so that the entries made by closing are compared on their own.
        calls.log.clear();
        port.reset();
        EXPECT_EQ(calls.log, c.at_close) << c.path;
    }
}

// A device path that is missing is a printer that is not there: nothing is made in its place.
TEST(PrinterDevice, MissingDevicePathIsUnavailableAndNothingIsCreated) {
    // No node is set, so stat reports each path as missing. The last name is no usual printer
    // name: the rule holds for the folder, not for a list of devices.
    for (const char* path : {"/dev/lp1", "/dev/usb/lp0", "/dev/null-printer"}) {
        FakeCalls calls;
        EXPECT_EQ(open_printer_port_at(path, calls), nullptr) << path;
        // The message is built only when the expectation fails, so front() is not called on an
        // empty log.
        EXPECT_TRUE(calls.log.empty()) << path << ": " << calls.log.front();
    }
}

// However the path spells /dev, a missing device is not made: checked on this machine's own
// folders and links. A file anywhere else is made, as a file standing in for the printer.
TEST(PrinterDevice, MissingDeviceIsNotMadeUnderAnySpellingOfDev) {
    // A writable array, because mkdtemp puts the folder's real name in place of the X's.
    char pattern[] = "/tmp/console-dev-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string missing = "console-test-missing-printer";
    // Stops the test if the name is taken: the loop below unlinks this path whenever it finds it,
    // and would remove something the test did not make.
    ASSERT_NE(access(("/dev/" + missing).c_str(), F_OK), 0) << "/dev/" << missing << " exists";
    // Three ways in through links: a link to the folder, a link straight to the missing device,
    // and a relative one. The last is resolved from the link's own folder, so two steps up from
    // /tmp/console-dev-... and down into dev is /dev again.
    ASSERT_EQ(symlink("/dev", (dir + "/devices").c_str()), 0);
    ASSERT_EQ(symlink(("/dev/" + missing).c_str(), (dir + "/printer").c_str()), 0);
    ASSERT_EQ(symlink(("../../dev/" + missing).c_str(), (dir + "/relative").c_str()), 0);
    for (const std::string& path :
         {"//dev/" + missing, "/dev/../dev/" + missing, "/dev/./" + missing,
          "/tmp/../dev/" + missing, dir + "/devices/" + missing, dir + "/printer",
          dir + "/relative"}) {
        // The real system calls instead of the fake, since it is the machine's own path resolution
        // that counts here.
        SystemCalls calls;
        EXPECT_EQ(open_printer_port_at(path, calls), nullptr) << path;
        if (access(("/dev/" + missing).c_str(), F_OK) == 0) {
            ADD_FAILURE() << path << " made /dev/" << missing;
            // Taken away at once, or the next spellings would find a device that exists and fail
            // for the wrong reason.
            unlink(("/dev/" + missing).c_str());
        }
    }
    SystemCalls calls;
    // The port is a temporary and closes at the end of this statement; the file it made stays for
    // the next check.
    EXPECT_NE(open_printer_port_at(dir + "/form.prn", calls), nullptr);
    EXPECT_EQ(access((dir + "/form.prn").c_str(), F_OK), 0);
    // Removes the links themselves without following them, so /dev behind "devices" is left alone.
    std::filesystem::remove_all(dir);
}

// A cleared error line gives 0x08 and paper out gives 0x20. For paper out with an error the raw
// byte is 0xD8 + 0x20 - 0x08 = 0xF0 and the status 0x28. Busy, acknowledge and select change
// nothing by themselves. A failed write counts as an error even when the lines look healthy, and
// ENOSPC from a USB printer means paper out.
TEST(PrinterDevice, StatusLinesBecomeThePcStatusByte) {
    struct Case {
        const char* name;
        const char* path;
        int raw;
        int write;  // 1: accepted; negative: that errno
        uint8_t status;
        int error;
    } cases[] = {
        {"parallel ready", "/dev/lp0", kHealthyParallel, 1, 0x00, 0},
        {"parallel busy line", "/dev/lp0", kHealthyParallel & ~LP_PBUSY, 1, 0x00, 0},
        {"parallel not acknowledged", "/dev/lp0", kHealthyParallel & ~LP_PACK, 1, 0x00, 0},
        {"parallel error line", "/dev/lp0", kHealthyParallel & ~LP_PERRORP, 1, 0x08,
         error_code::device_fault},
        {"parallel paper out", "/dev/lp0", (kHealthyParallel | LP_POUTPA) & ~LP_PERRORP, 1, 0x28,
         error_code::out_of_paper},
        {"parallel paper out without error", "/dev/lp0", kHealthyParallel | LP_POUTPA, 1, 0x20, 0},
        {"parallel off line", "/dev/lp0", kHealthyParallel & ~LP_PSELECD, 1, 0x00, 0},
        {"parallel paper out, write fails", "/dev/lp0",
         (kHealthyParallel | LP_POUTPA) & ~LP_PERRORP, -EIO, 0x28, error_code::out_of_paper},
        {"parallel write fails", "/dev/lp0", kHealthyParallel, -EIO, 0x08,
         error_code::device_fault},
        {"usb ready", "/dev/usb/lp0", LP_PSELECD | LP_PERRORP, 1, 0x00, 0},
        {"usb error", "/dev/usb/lp0", LP_PSELECD, 1, 0x08, error_code::device_fault},
        {"usb paper empty", "/dev/usb/lp0", LP_PSELECD | LP_POUTPA, 1, 0x28,
         error_code::out_of_paper},
        {"usb unplugged", "/dev/usb/lp0", LP_PSELECD | LP_PERRORP, -ENODEV, 0x08,
         error_code::device_fault},
        {"usb paper out on write", "/dev/usb/lp0", LP_PSELECD | LP_PERRORP, -ENOSPC, 0x28,
         error_code::out_of_paper},
    };
    for (const Case& c : cases) {
        FakeCalls calls;
        calls.nodes[c.path] = S_IFCHR;
        calls.raw_status = c.raw;
        calls.writes = {c.write};
        std::unique_ptr<PrinterPort> port = open_printer_port_at(c.path, calls);
        ASSERT_NE(port, nullptr);
        const uint8_t status = port->send('x');
        EXPECT_EQ(status, c.status) << c.name;
        // Stays 0 if check_printer_status returns without throwing, as it must for 0x20: paper out
        // without the error bit is no runtime error.
        int error = 0;
        try {
            check_printer_status(status);
        } catch (const RuntimeError& e) {
            error = e.code;
        }
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(PrinterDevice, BusyPrinterIsWaitedForUpToTheDeadline) {
    FakeCalls calls;
    calls.nodes["/dev/lp0"] = S_IFCHR;
    // Three refusals and then success: each refusal costs one retry step, which makes the exact 3
    // * kParallelRetryMs below.
    calls.writes = {-EAGAIN, -EAGAIN, -EAGAIN, 1};
    std::unique_ptr<PrinterPort> port = open_printer_port_at("/dev/lp0", calls);
    EXPECT_EQ(port->send('a'), 0x00);
    EXPECT_EQ(calls.written, "a");
    EXPECT_EQ(calls.now, 3 * kParallelRetryMs);  // a parallel port is retried in short steps

    calls.writes.clear();  // from now on it takes nothing
    // The deadline is measured for each byte, so the time spent on 'a' must not shorten the wait
    // for 'b'.
    const int64_t start = calls.now;
    EXPECT_EQ(port->send('b'), printer_status::timeout);
    EXPECT_GE(calls.now - start, kPrinterDeadlineMs);
    // The wait may run past the deadline by one retry step, but by no more.
    EXPECT_LE(calls.now - start, kPrinterDeadlineMs + kParallelRetryMs);
}

TEST(PrinterDevice, UsbPrinterThatTakesNothingTimesOutThroughPoll) {
    FakeCalls calls;
    calls.nodes["/dev/usb/lp0"] = S_IFCHR;
    // No write script is set, so each write answers EAGAIN and the send can end only by running
    // out of time.
    std::unique_ptr<PrinterPort> port = open_printer_port_at("/dev/usb/lp0", calls);
    EXPECT_EQ(port->send('a'), printer_status::timeout);
    EXPECT_GE(calls.now, kPrinterDeadlineMs);
    EXPECT_TRUE(calls.written.empty());
}

TEST(PrinterDevice, PortThatCannotBeOpenedIsUnavailable) {
    for (int error : {EBUSY, ENXIO, ENODEV, EACCES}) {
        FakeCalls calls;
        // The device exists, so stat succeeds and the refusal comes from open itself. Each of
        // these errors gives a null port, not an exception.
        calls.nodes["/dev/lp0"] = S_IFCHR;
        calls.open_errno = error;
        EXPECT_EQ(open_printer_port_at("/dev/lp0", calls), nullptr) << error;
    }
}

TEST(PrinterDevice, PortIsLockedFromTheFirstPrintedByteOn) {
    FakeCalls calls;
    calls.nodes["/srv/form.txt"] = S_IFREG;
    calls.writes = {1, 1};
    std::unique_ptr<PrinterPort> port = open_printer_port_at("/srv/form.txt", calls);
    // Opening alone takes no lock, so a run that prints nothing does not hold up another.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open /srv/form.txt create append"}));
    port->send('a');
    port->send('b');
    // Two bytes but one attempt: the lock is kept between bytes and not asked for again.
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "lock"), 1);
    EXPECT_EQ(calls.written, "ab");
}

TEST(PrinterDevice, SecondRunWaitsItsTurnUpToTheDeadline) {
    struct Case {
        int held_for;  // lock attempts that find the port taken
        uint8_t status;
        const char* written;
    } cases[] = {
        {3, 0x00, "a"},
        {100000, printer_status::timeout, ""},
    };
    // With 3 the fourth attempt gets the lock and the byte goes out. 100000 stands for a lock that
    // is not given up before the deadline.
    for (const Case& c : cases) {
        FakeCalls calls;
        calls.nodes["/srv/form.txt"] = S_IFREG;
        calls.locked_by_another_run = c.held_for;
        // The device would take the byte, so an empty result in the second case shows that it was
        // held back for want of the lock.
        calls.writes = {1};
        std::unique_ptr<PrinterPort> port = open_printer_port_at("/srv/form.txt", calls);
        EXPECT_EQ(port->send('a'), c.status) << c.held_for;
        EXPECT_EQ(calls.written, c.written) << c.held_for;
        EXPECT_LE(calls.now, kPrinterDeadlineMs + kPortRetryMs) << c.held_for;
    }
}

TEST(PrinterDevice, NamedPipeEndsOnlyWhenItsReaderHasEverything) {
    // The longest wait allowed when no byte moves: the deadline and one step beyond it.
    constexpr int64_t kStillnessBound = kPrinterDeadlineMs + kPortRetryMs;
    struct Case {
        const char* name;
        int unread;
        int reader_takes;  // bytes per waiting step
        bool reader_gone;
        int error;
        int64_t at_most_ms;
    } cases[] = {
        {"all taken", 0, 0, false, 0, 0},
        {"taken while waiting", 353, 100, false, 0, kStillnessBound},
        // A byte every step for 30 s: never still for the deadline, so never timed out.
        {"slow but steady reader", 3000, 1, false, 0, 3000 * kPortRetryMs + kPortRetryMs},
        {"reader left with bytes unread", 353, 0, true, error_code::device_fault, kStillnessBound},
        {"reader stopped reading", 353, 0, false, error_code::device_timeout, kStillnessBound},
    };
    for (const Case& c : cases) {
        FakeCalls calls;
        calls.nodes["/srv/printer.fifo"] = S_IFIFO;
        calls.writes = {1};
        std::unique_ptr<PrinterPort> port = open_printer_port_at("/srv/printer.fifo", calls);
        // One byte has to be printed first, since complete() waits for nothing on a port that has
        // printed nothing.
        port->send('x');
        // Set after the send, so that a wait during it cannot drain the pipe before complete()
        // looks.
        calls.unread = c.unread;
        calls.reader_takes = c.reader_takes;
        calls.reader_gone = c.reader_gone;
        EXPECT_EQ(port->complete(), c.error) << c.name;
        // The limit of 0 in the first case means that an empty pipe is noticed without a single
        // waiting step.
        EXPECT_LE(calls.now, c.at_most_ms) << c.name;
    }
}

TEST(PrinterDevice, NothingToWaitForWhenNothingWasPrinted) {
    FakeCalls calls;
    calls.nodes["/srv/printer.fifo"] = S_IFIFO;
    // The reader takes nothing here, so if complete() did look at these bytes it would wait and
    // time out.
    calls.unread = 10;  // another run's bytes
    std::unique_ptr<PrinterPort> port = open_printer_port_at("/srv/printer.fifo", calls);
    EXPECT_EQ(port->complete(), 0);
    EXPECT_EQ(calls.now, 0);
}

TEST(PrinterPortPath, FallsBackToTheParallelThenTheUsbDevice) {
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("printer-root-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "dev" / "usb");
    const std::string prefix = root.string() + "/";
    // A variable left over from the caller's environment would win over every device below.
    unsetenv("LPT2");
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2, prefix), std::nullopt);
    // Device numbers start at 0, so port 2 belongs to lp1. An empty ordinary file is enough, as
    // the lookup is asked only for a path and opens no port.
    std::fclose(std::fopen((root / "dev/usb/lp1").c_str(), "w"));
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2, prefix), prefix + "dev/usb/lp1");
    std::fclose(std::fopen((root / "dev/lp0").c_str(), "w"));  // port 1's device is not port 2's
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2, prefix), prefix + "dev/usb/lp1");
    std::fclose(std::fopen((root / "dev/lp1").c_str(), "w"));
    // The USB file is still there, so this shows the order of the two and not just that the
    // parallel device is found.
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2, prefix), prefix + "dev/lp1");
    setenv("LPT2", "/srv/form.txt", 1);
    // The variable's value comes back as written, without the prefix, and ahead of both devices
    // that exist.
    EXPECT_EQ(printer_port_path(PrinterSettingsFiles{}, 2, prefix), "/srv/form.txt");
    unsetenv("LPT2");
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace console
