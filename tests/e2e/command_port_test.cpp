// A command as printer port (LPT1="|..."): its time-outs measure stillness, a command given
// up on is ended with everything it started, and it never reaches the program's terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>

#include "tmux_terminal.h"

namespace {

const std::string kProbe = std::string(CONSOLE_BIN_DIR) + "/console_probe";

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processes, other than zombies, left in the process group the command recorded in `pgid`.
std::string live_processes_of_command(const TmuxTerminal& t) {
    const std::string recorded = file_contents(t.directory() + "/pgid");
    // Only a whole number, without the line end echo wrote, makes a valid awk program.
    const size_t end = recorded.find_first_not_of("0123456789");
    if (end == 0 || end == std::string::npos || recorded.substr(end) != "\n") {
        return "no pgid recorded: " + recorded;
    }
    const std::string pgid = recorded.substr(0, end);
    return run_command("ps -eo pgid=,stat=,args= | awk '$1 == " + pgid + " && $2 !~ /^Z/'");
}

// The command writes its process group's id first: `echo $$ > pgid` (it leads its group).
const std::string kRecordGroup = "|echo $$ > pgid; ";

bool shows_report(const TmuxTerminal& t, const std::string& message) {
    const std::regex report(message + " at address [0-9A-F]{4}:[0-9A-F]{4}");
    for (const std::string& row : t.rows()) {
        if (std::regex_match(row, report)) return true;
    }
    return false;
}

TEST(CommandPort, GivenUpOnAfterItsBoundAndEndedWithEverythingItStarted) {
    struct Case {
        const char* name;
        const char* scenario;
        std::string command;
        double at_least_s;  // after the last key
        double at_most_s;   // below a second wait of the same 10 s, whatever the machine's load
    } cases[] = {
        // Takes nothing: timed out 10 s after the last byte was offered.
        {"never reads", "printer", kRecordGroup + "sleep 60", 10, 19.5},
        // Takes every byte, then neither exits nor lets go of its children.
        {"never exits", "printer", kRecordGroup + "cat > /dev/null; sleep 60 & sleep 60", 10, 19.5},
        {"writes to standard error forever", "printer",
         kRecordGroup + "cat > /dev/null; while :; do echo spam >&2; sleep 0.01; done", 10, 19.5},
        // The pipe fills up while printing: the byte that waits 10 s is the time-out, and the
        // command is given up on at once, not awaited once more.
        {"never reads a full pipe", "printer-flood", kRecordGroup + "sleep 60", 10, 19.5},
    };
    for (const Case& c : cases) {
        TmuxTerminal t(kProbe + " " + c.scenario + " 2> err",
                       TmuxTerminal::Options::with("LPT1", c.command));
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << c.name << t.dump();
        const Clock::time_point last_key = Clock::now();
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(40000), 3) << c.name << t.dump();
        const double took = seconds_since(last_key);
        EXPECT_GE(took, c.at_least_s) << c.name;
        EXPECT_LT(took, c.at_most_s) << c.name;
        EXPECT_TRUE(shows_report(t, "Device Timeout")) << c.name << t.dump();
        EXPECT_EQ(live_processes_of_command(t), "") << c.name;
        EXPECT_EQ(t.stty_before(), t.stty_after()) << c.name;
    }
}

// An ending signal while the command takes nothing: the handler gives it the same 10 s of
// stillness, then ends it with everything it started, and the run dies of the signal.
TEST(CommandPort, EndingSignalGivesUpOnACommandThatTakesNothing) {
    TmuxTerminal t(kProbe + " printer-pause 2> err",
                   TmuxTerminal::Options::with("LPT1", kRecordGroup + "sleep 60"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("WEITER"), 0) << t.dump();
    const Clock::time_point signalled = Clock::now();
    t.send_signal(SIGTERM);
    EXPECT_EQ(t.wait_for_signal_death(40000), SIGTERM);
    const double took = seconds_since(signalled);
    EXPECT_GE(took, 10);
    EXPECT_LT(took, 19.5);  // one wait of 10 s, not two
    EXPECT_EQ(live_processes_of_command(t), "");
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

// The alignment page prints without a terminal, and still an ending signal ends it as it
// ends a run with one: the command that takes nothing is given up on, and nothing it
// started outlives the program.
TEST(CommandPort, EndingSignalDuringATestPageWithoutTerminal) {
    TmuxTerminal t(
        "setsid " + std::string(CONSOLE_BIN_DIR) + "/transfer --test-page </dev/null 2> err",
        TmuxTerminal::Options::with("LPT1", kRecordGroup + "sleep 60"));
    ASSERT_TRUE(t.wait_for_row(1, "Die Testseite geht an den Drucker.")) << t.dump();
    // Looked at without reading it: a file not there yet is no failure, only not yet.
    const std::string pgid = t.directory() + "/pgid";
    ASSERT_TRUE(t.wait_for([&] {
        struct stat st {};
        return stat(pgid.c_str(), &st) == 0 && st.st_size > 1;
    })) << "the command did not start";
    t.send_signal(SIGTERM);
    EXPECT_EQ(t.wait_for_signal_death(40000), SIGTERM);
    EXPECT_EQ(live_processes_of_command(t), "");
}

// Sleeps 6 s before it reads, then takes a line every 3 s: it is done after 12 s, yet was
// never still for 10 s. That is a success.
TEST(CommandPort, SlowButSteadyReaderIsASuccess) {
    TmuxTerminal t(kProbe + " printer 2> err",
                   TmuxTerminal::Options::with(
                       "LPT1",
                       "|sleep 6; while IFS= read -r l; do printf '%s\\n' \"$l\" >> got; "
                       "sleep 3; done"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(25000), 0) << t.dump();
    EXPECT_EQ(t.row(3), "FERTIG");
    EXPECT_EQ(file_contents(t.directory() + "/got"), "Hallo M\x81ller\r\n" + std::string(7, ' ') +
                                                         "Betrag" + std::string(9, ' ') +
                                                         "150.00\r\n 49 \r\n");
}

// The command runs in a session of its own: no controlling terminal, so it can neither
// draw on the program's screen nor stop on reading it, and the terminal's signals (a
// hangup, a Ctrl-C) are not sent to it.
TEST(CommandPort, HasNoTerminal) {
    TmuxTerminal t(
        kProbe + " printer 2> err",
        TmuxTerminal::Options::with("LPT1",
                                    "|ps -o sid=,pgid=,tty= -p $$ > who; echo $$ > pid; "
                                    "echo HI > /dev/tty; read x < /dev/tty; cat > /dev/null"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    const Clock::time_point last_key = Clock::now();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    // No stall on a stopped reader, which would last the 10 s of the printer's deadline.
    EXPECT_LT(seconds_since(last_key), 9.5);
    for (const std::string& row : t.rows()) EXPECT_EQ(row.find("HI"), std::string::npos) << row;
    std::string pid = file_contents(t.directory() + "/pid");
    pid.pop_back();
    std::istringstream who(file_contents(t.directory() + "/who"));
    std::string sid, pgid, tty;
    who >> sid >> pgid >> tty;
    EXPECT_EQ(sid, pid) << "leads a session of its own";
    EXPECT_EQ(pgid, pid) << "and a process group of its own";
    EXPECT_EQ(tty, "?") << "without a controlling terminal";
    // What it said about the missing terminal comes afterwards, on standard error.
    EXPECT_NE(file_contents(t.directory() + "/err").find("/dev/tty"), std::string::npos);
}

TEST(CommandPort, MessagesAreCutAfterTwentyLines) {
    TmuxTerminal t(
        kProbe + " printer 2> err",
        TmuxTerminal::Options::with("LPT1",
                                    "|cat > /dev/null; echo >&2; i=1; while [ $i -le 30 ]; do "
                                    "echo line $i >&2; i=$((i + 1)); done"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    std::string expected = "\n";
    for (int i = 1; i <= 19; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(file_contents(t.directory() + "/err"), expected);
}

TEST(CommandPort, NeverPrintedToEndsNormally) {
    TmuxTerminal t(kProbe + " wait 2> err", TmuxTerminal::Options::with("LPT1", "|touch started"));
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    EXPECT_NE(access((t.directory() + "/started").c_str(), F_OK), 0);
    EXPECT_EQ(file_contents(t.directory() + "/err"), "");
}

// The first ending signal closes the command's input and awaits it; a second one, while it
// is awaited, changes nothing: one wait, one report of what it said, one death.
TEST(CommandPort, SecondEndingSignalDuringTheWaitChangesNothing) {
    TmuxTerminal t(kProbe + " printer-pause 2> err",
                   TmuxTerminal::Options::with(
                       "LPT1", "|cat > printed; touch awaited; sleep 1; echo job done >&2"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("WEITER"), 0) << t.dump();
    t.send_signal(SIGTERM);
    ASSERT_TRUE(
        t.wait_for([&] { return access((t.directory() + "/awaited").c_str(), F_OK) == 0; }));
    t.send_signal(SIGHUP);
    EXPECT_EQ(t.wait_for_exit(), 128 + SIGTERM);
    EXPECT_EQ(t.wait_for_signal_death(), SIGTERM);
    EXPECT_EQ(file_contents(t.directory() + "/err"), "job done\n");
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

}  // namespace

namespace {

// The CUPS default printer serves port 1 when nothing else is set. CUPS is played here by
// an lpstat and an lp of the test's own, found first on PATH.
TEST(CupsDefaultPrinter, AskedAtTheFirstByteAndPrintedOnTheGrid) {
    if (access("/dev/lp0", F_OK) == 0 || access("/dev/usb/lp0", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a printer device for port 1";
    }
    const std::string fake_lp =
        "printf '#!/bin/sh\\ncat > printed; echo \"$*\" > lp-arguments\\n' > bin/lp; ";
    struct Case {
        const char* name;
        std::string lpstat;  // the fake lpstat's body
        int status;
        const char* report;
        double at_most_s;  // below the fault's: the 10 s deadline waited for once too often
    } cases[] = {
        {"no default printer", "echo 'no system default destination'", 3, "Device Unavailable",
         9.5},
        // An lpstat that says nothing is given up on after the printer deadline, with all it
        // started.
        {"lpstat says nothing", "echo $$ > pgid; sleep 60", 3, "Device Unavailable", 19.5},
        {"a default printer", "echo 'system default destination: B\xc3\xbcro'", 0, nullptr, 9.5},
    };
    for (const Case& c : cases) {
        TmuxTerminal::Options options;
        options.setup =
            "mkdir bin config; printf '#!/bin/sh\\n%s\\n' " + shell_quote(c.lpstat) +
            " > bin/lpstat; " + fake_lp +
            "chmod +x bin/*; export PATH=\"$PWD/bin:$PATH\" XDG_CONFIG_HOME=\"$PWD/config\"; ";
        options.environment.emplace_back("LPT1", "");
        TmuxTerminal t(kProbe + " printer 2> err", options);
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << c.name << t.dump();
        EXPECT_FALSE(access((t.directory() + "/printed").c_str(), F_OK) == 0) << c.name;
        const Clock::time_point last_key = Clock::now();
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(40000), c.status) << c.name << t.dump();
        EXPECT_LT(seconds_since(last_key), c.at_most_s) << c.name;
        if (c.report != nullptr) {
            EXPECT_TRUE(shows_report(t, c.report)) << c.name << t.dump();
            EXPECT_EQ(t.row(3), "") << "reported at the first print, not at the end" << t.dump();
        }
        if (file_contents_if_any(t.directory() + "/pgid") != "") {
            EXPECT_EQ(live_processes_of_command(t), "") << c.name;
        }
        EXPECT_EQ(t.stty_before(), t.stty_after()) << c.name;
    }
}

TEST(CupsDefaultPrinter, GetsTheFormAsUtf8WithTheGridAndTheOffset) {
    if (access("/dev/lp0", F_OK) == 0 || access("/dev/usb/lp0", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a printer device for port 1";
    }
    TmuxTerminal::Options options;
    options.setup =
        "mkdir -p bin config/console; "
        "printf '#!/bin/sh\\necho \"system default destination: Office\"\\n' > bin/lpstat; "
        "printf '#!/bin/sh\\ncat > printed; echo \"$*\" > lp-arguments\\n' > bin/lp; "
        "echo 'LPT1.offset = 25.4 8.5' > config/console/printers.conf; "
        "chmod +x bin/*; export PATH=\"$PWD/bin:$PATH\" XDG_CONFIG_HOME=\"$PWD/config\"; ";
    options.environment.emplace_back("LPT1", "");
    TmuxTerminal t(kProbe + " printer 2> err", options);
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    EXPECT_EQ(file_contents(t.directory() + "/printed"),
              "Hallo M\xc3\xbcller\r\n" + std::string(7, ' ') + "Betrag" + std::string(9, ' ') +
                  "150.00\r\n 49 \r\n");
    // 25.4 mm is 72 points, 8.5 mm 24.
    EXPECT_EQ(file_contents(t.directory() + "/lp-arguments"),
              "-d Office -o document-format=text/plain -o cpi=10 -o lpi=6 -o page-left=72 -o "
              "page-top=24 -o page-right=0 -o page-bottom=0\n");
}

}  // namespace
