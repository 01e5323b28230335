#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/end_steps.h"
#include "tmux_terminal.h"

namespace {

const std::string kBin = CONSOLE_BIN_DIR;

std::string probe(const std::string& scenario) {
    return kBin + "/console_probe " + scenario;
}

TEST(Screen, RowsGlyphsWrapAndItems) {
    TmuxTerminal t(probe("screen"));
    ASSERT_TRUE(t.wait_for_text("WEITER?")) << t.dump();
    EXPECT_EQ(t.row(1), "Erste Zeile äöüß");
    EXPECT_EQ(t.row(2), "BLINKT");
    EXPECT_EQ(t.row(3), "GELB AUF BLAU");
    EXPECT_EQ(t.row(4), "☺♥░█⌂");
    EXPECT_EQ(t.row(5), " 9  10  16  22  27  41");
    EXPECT_EQ(t.row(6), std::string(80, 'x'));
    EXPECT_EQ(t.row(7), "xxxxx");
    EXPECT_EQ(t.row(8), "a       b");
    EXPECT_EQ(t.row(9), "WEITER?");
    EXPECT_EQ(t.row(25), "");
    const TmuxTerminal::Cursor c = t.cursor();
    EXPECT_EQ(c.row, 9);
    EXPECT_EQ(c.col, 9);
    EXPECT_TRUE(c.visible);
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(Screen, ColoursAndBlink) {
    TmuxTerminal t(probe("screen"));
    ASSERT_TRUE(t.wait_for_text("WEITER?")) << t.dump();
    std::istringstream styled(t.styled());
    std::vector<std::string> lines;
    for (std::string line; std::getline(styled, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    // tmux reports the state at the start of each line's text as SGR sequences.
    EXPECT_NE(lines[1].find("5m"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("97"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("93"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("44"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[4].find("5m"), std::string::npos) << lines[4];
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(Screen, FortyColumnTerminal) {
    for (auto [width, height] : {std::pair{40, 25}, {60, 24}, {79, 30}}) {
        TmuxTerminal t(probe("screen"), TmuxTerminal::Options::sized(width, height));
        ASSERT_TRUE(t.wait_for_text("WEITER?")) << width << t.dump();
        EXPECT_EQ(t.row(6), std::string(40, 'x')) << width;
        EXPECT_EQ(t.row(7), std::string(40, 'x')) << width;
        EXPECT_EQ(t.row(8), "xxxxx") << width;
        EXPECT_EQ(t.row(10), "WEITER?") << width;
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(), 0);
    }
}

TEST(Screen, ScrollingKeepsRow25Blank) {
    TmuxTerminal t(probe("scroll"));
    ASSERT_TRUE(t.wait_for_text("WEITER?")) << t.dump();
    // 30 lines and the prompt in a window of 24 rows: seven lines scrolled away.
    EXPECT_EQ(t.row(1), "Zeile 8");
    EXPECT_EQ(t.row(23), "Zeile 30");
    EXPECT_EQ(t.row(24), "WEITER?");
    EXPECT_EQ(t.row(25), "");
    t.answer("x");
    EXPECT_EQ(t.wait_for_exit(), 0);
    EXPECT_EQ(t.row(25), "");
}

TEST(Screen, TooSmallTerminalIsRefusedAndLeftAlone) {
    TmuxTerminal t(probe("wait") + " 2> err", TmuxTerminal::Options::sized(39, 24));
    EXPECT_EQ(t.wait_for_exit(), 1);
    EXPECT_EQ(t.stty_before(), t.stty_after());
    EXPECT_NE(file_contents(t.directory() + "/err").find("40 columns"), std::string::npos);
}

// The test plays a terminal on a pseudo-terminal of its own: it reads what the probe's
// "wait" scenario sends, answers what it is asked as `answers` says, and types `keys` once
// the probe waits. Answers what the probe sent and its exit status.
struct PlayedTerminal {
    std::string answers;
    std::string keys;
    // The answers only after the keys, as over a slow line.
    bool late = false;
    const char* term = "xterm-256color";
    winsize size{25, 80, 0, 0};
    // A size reported a moment after the start (qterminal reports 0 x 0 at first).
    std::optional<winsize> size_later;
};
struct PlayedRun {
    std::string sent;
    int status = -1;
};
PlayedTerminal answering(std::string answers, std::string keys) {
    PlayedTerminal terminal;
    terminal.answers = std::move(answers);
    terminal.keys = std::move(keys);
    return terminal;
}
PlayedTerminal late_if(PlayedTerminal terminal, bool late) {
    terminal.late = late;
    return terminal;
}
PlayedTerminal under(PlayedTerminal terminal, const char* term) {
    terminal.term = term;
    return terminal;
}
PlayedRun play_terminal(const PlayedTerminal& terminal) {
    int master = -1;
    winsize size = terminal.size;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        setenv("TERM", terminal.term, 1);
        unsetenv("TMUX");
        const std::string program = std::string(CONSOLE_BIN_DIR) + "/console_probe";
        execl(program.c_str(), program.c_str(), "wait", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (terminal.size_later) {
        // The size comes once the program has looked for it at least once.
        usleep(200 * 1000);
        ioctl(master, TIOCSWINSZ, &*terminal.size_later);
    }
    const std::string& answers = terminal.answers;
    const std::string& keys = terminal.keys;
    PlayedRun run;
    bool answered = false;
    bool typed = false;
    for (;;) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, 10000) <= 0) break;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        run.sent.append(buffer, static_cast<size_t>(n));
        if (!answered && (!terminal.late || typed) &&
            run.sent.find("\x1b[c") != std::string::npos) {
            answered = true;
            if (!answers.empty()) {
                EXPECT_EQ(write(master, answers.data(), answers.size()), ssize_t(answers.size()));
            }
        }
        if (!typed && run.sent.find("WARTE? ") != std::string::npos) {
            typed = true;
            EXPECT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
            // A slow line's answers come after the keys: the end awaits them.
            if (terminal.late && !answers.empty()) {
                answered = true;
                EXPECT_EQ(write(master, answers.data(), answers.size()), ssize_t(answers.size()));
            }
        }
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A terminal that reports 0 x 0 at the start and its real size a moment later (qterminal
// does): the program judges the real size, here too small, and says so. One that never
// reports a size (a serial line) is taken, after the wait, as 80 x 24, and the run goes on.
TEST(Screen, ZeroByZeroAtTheStartIsNoSize) {
    PlayedTerminal small;
    small.size = winsize{};
    small.size_later = winsize{17, 58, 0, 0};
    const PlayedRun judged = play_terminal(small);
    EXPECT_EQ(judged.status, 1) << judged.sent;
    EXPECT_NE(judged.sent.find("this one has 58 columns and 17 rows"), std::string::npos)
        << judged.sent;
    EXPECT_EQ(judged.sent.find("\x1b["), std::string::npos)
        << "something was drawn: " << judged.sent;

    PlayedTerminal never;
    never.size = winsize{};
    never.answers = "\x1b[?1;2c";
    never.keys = "x\r";
    const PlayedRun run = play_terminal(never);
    EXPECT_EQ(run.status, 0) << run.sent;
    EXPECT_NE(run.sent.find("WARTE? "), std::string::npos) << run.sent;
}

// The cursor as the user had it: the terminal is asked for its style at the start and that
// style is put back at the end (xterm takes CSI 0 q for a blinking block, not for its own
// setting); a terminal that knows no such question keeps today's undo. The answers never
// reach the entry.
TEST(Screen, CursorStyleAsTheTerminalReportedItIsPutBack) {
    struct Case {
        const char* what;
        std::string answers;
        std::string restored;
        bool late = false;
    } cases[] = {
        {"steady block, as xterm reports it", "\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;22c", "\x1b[2 q"},
        {"steady bar", "\x1bP1$r6 q\x1b\\\x1b[?62c", "\x1b[6 q"},
        {"no DECRQSS (tmux): the terminal's own shape", "\x1b[?1;2c", "\x1b[0 q"},
        {"a style not known", "\x1bP0$r\x1b\\\x1b[?1;2c", "\x1b[0 q"},
        {"the answers after the keys", "\x1bP1$r2 q\x1b\\\x1b[?62c", "\x1b[2 q", true},
        {"no answer at all: today's undo, after a moment's wait", "", "\x1b[0 q"},
    };
    for (const Case& c : cases) {
        // The entry holds exactly what was typed, nothing of the answers: "fehler" makes the
        // probe end with a run-time error, status 3.
        const PlayedRun run = play_terminal(late_if(answering(c.answers, "fehler\r"), c.late));
        EXPECT_EQ(run.status, 3) << c.what;
        EXPECT_NE(run.sent.find("\x1bP$q q\x1b\\\x1b[c"), std::string::npos) << c.what;
        EXPECT_EQ(run.sent.find("\x07"), std::string::npos) << c.what << ": a key was refused";
        // The cursor's shape set last is the one the user had.
        size_t last_shape = std::string::npos;
        for (size_t at = run.sent.find(" q"); at != std::string::npos;
             at = run.sent.find(" q", at + 1)) {
            if (at >= 3 && run.sent.compare(at - 3, 2, "\x1b[") == 0) last_shape = at - 3;
        }
        ASSERT_NE(last_shape, std::string::npos) << c.what;
        EXPECT_EQ(run.sent.substr(last_shape, 5), c.restored) << c.what;
    }
}

// Under GNU screen (TERM=screen, no TMUX) erases leave screen's own colours unless it is told
// otherwise: the programs write their blanks out instead, so they are black there as
// everywhere. Elsewhere the erases do it, at no cost in bytes.
TEST(Screen, BlanksAreWrittenOutWhereTheTerminalErasesInItsOwnColours) {
    const auto blanks = [](const std::string& sent) {
        return std::count(sent.begin(), sent.end(), ' ');
    };
    const PlayedRun screen = play_terminal(under(answering("\x1b[?1;2c", "x\r"), "screen"));
    const PlayedRun xterm = play_terminal(answering("\x1b[?1;2c", "x\r"));
    EXPECT_EQ(screen.status, 0);
    EXPECT_EQ(xterm.status, 0);
    // The 25 rows of 80 columns, written out once (less what the prompt takes).
    EXPECT_GE(blanks(screen.sent), 24 * 80) << screen.sent;
    EXPECT_LT(blanks(xterm.sent), 80) << xterm.sent;
}

TEST(Screen, DumbTerminalIsRefusedWithoutASingleEscape) {
    TmuxTerminal t(probe("wait") + " 2> err", TmuxTerminal::Options::with("TERM", "dumb"));
    EXPECT_EQ(t.wait_for_exit(), 1);
    EXPECT_EQ(t.stty_before(), t.stty_after());
    const std::string err = file_contents(t.directory() + "/err");
    EXPECT_NE(err.find("ANSI terminal"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(t.row(1), "");  // nothing was drawn
}

TEST(Screen, NoControllingTerminal) {
    const std::string out =
        run_command("setsid " + probe("wait") + " </dev/null >/dev/null 2>&1; echo status=$?");
    EXPECT_NE(out.find("status=1"), std::string::npos) << out;
}

// An answer to a pipe or a file reaches it when it is written, not when the program ends:
// a program that then dies of a signal has still said it.
TEST(Screen, AnswerToAPipeOrFileIsThereAtOnce) {
    // The shell says "Killed" on its standard error: that death is the point here.
    EXPECT_EQ(run_command("setsid " + probe("answer-then-killed") + " </dev/null | cat",
                          CommandMayFail::yes),
              "Antwort\n");
    char pattern[] = "/tmp/console-answer-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    EXPECT_EQ(run_command("setsid " + probe("answer-then-killed") + " </dev/null > " + dir +
                              "/answer; echo status=$?",
                          CommandMayFail::yes),
              "status=" + std::to_string(128 + SIGKILL) + "\n");
    EXPECT_EQ(file_contents(dir + "/answer"), "Antwort\n");
    run_command("rm -rf " + shell_quote(dir));
}

TEST(Screen, RedirectingStandardStreamsChangesNothing) {
    TmuxTerminal t(probe("wait") + " </dev/null >out 2>&1");
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    t.answer("ja");
    EXPECT_EQ(t.wait_for_exit(), 0);
    EXPECT_EQ(file_contents(t.directory() + "/out"), "");
}

TEST(Screen, ResizeRepaintsTheScreen) {
    TmuxTerminal t(probe("screen"));
    ASSERT_TRUE(t.wait_for_text("WEITER?")) << t.dump();
    t.reset_terminal();  // whatever is shown now comes from the program's repaint
    ASSERT_TRUE(t.wait_for_row(1, "")) << t.dump();
    t.resize(81, 25);
    t.resize(80, 25);
    ASSERT_TRUE(t.wait_for_row(1, "Erste Zeile äöüß")) << t.dump();
    EXPECT_TRUE(t.wait_for_row(9, "WEITER?")) << t.dump();
    EXPECT_EQ(t.cursor().col, 9);
    t.type("a");
    EXPECT_TRUE(t.wait_for_row(9, "WEITER? a")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

// A terminal made smaller than the screen needs, in the middle of an entry, shows a short
// notice in place of the screen; typing goes on, and once the terminal is large enough the
// screen comes back as it stands.
TEST(Screen, TooSmallATerminalShowsANoticeUntilItIsLargeEnough) {
    TmuxTerminal t(probe("screen"));
    ASSERT_TRUE(t.wait_for_row(9, "WEITER?")) << t.dump();
    t.type("a");
    ASSERT_TRUE(t.wait_for_row(9, "WEITER? a")) << t.dump();
    for (const auto& [width, height] : {std::pair{70, 25}, std::pair{80, 20}}) {
        t.resize(width, height);
        ASSERT_TRUE(t.wait_for_row(1, "Fenster zu klein: mindestens 80 x 24 Zeichen"))
            << width << "x" << height << t.dump();
        EXPECT_TRUE(t.wait_for_row(2, "")) << t.dump();
        t.resize(80, 25);
        ASSERT_TRUE(t.wait_for_row(1, "Erste Zeile äöüß")) << t.dump();
    }
    t.resize(60, 18);
    ASSERT_TRUE(t.wait_for_row(1, "Fenster zu klein: mindestens 80 x 24 Zeichen")) << t.dump();
    t.type("b");
    t.resize(80, 25);
    ASSERT_TRUE(t.wait_for_row(1, "Erste Zeile äöüß")) << t.dump();
    EXPECT_TRUE(t.wait_for_row(9, "WEITER? ab")) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(Errors, ReportWithLocationAndStatus3) {
    TmuxTerminal t(probe("error"));
    ASSERT_EQ(t.wait_for_exit(), 3) << t.dump();
    // The report starts on a fresh row, whatever the column: after a finished line that
    // leaves one empty row; one more follows the report.
    EXPECT_EQ(t.row(1), "VOR DEM FEHLER");
    EXPECT_EQ(t.row(2), "");
    EXPECT_TRUE(std::regex_match(
        t.row(3), std::regex("Illegal function call at address [0-9A-F]{4}:[0-9A-F]{4}")))
        << t.row(3);
    EXPECT_EQ(t.row(4), "");
    EXPECT_EQ(t.cursor().row, 5);
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

TEST(Errors, SameCallSiteSameOffsetInEveryRun) {
    std::string offsets[2];
    for (std::string& offset : offsets) {
        TmuxTerminal t(probe("overflow"));
        ASSERT_EQ(t.wait_for_exit(), 3) << t.dump();
        const std::string report = t.row(2);  // the overflow comes before anything is shown
        ASSERT_TRUE(
            std::regex_match(report, std::regex("Overflow at address [0-9A-F]{4}:[0-9A-F]{4}")))
            << t.dump();
        offset = report.substr(report.size() - 4);
    }
    EXPECT_EQ(offsets[0], offsets[1]);
}

// Every way out leaves the terminal as it was found.
TEST(ExitPaths, TerminalIsRestored) {
    struct Case {
        const char* name;
        std::function<void(TmuxTerminal&)> end;
        int status;
        std::optional<int> died_of;  // the program dies of this signal rather than exiting
    } cases[] = {
        {"normal end", [](TmuxTerminal& t) { t.answer("x"); }, 0, std::nullopt},
        {"break key", [](TmuxTerminal& t) { t.keys({"C-c"}); }, 3, std::nullopt},
        {"run-time error",
         [](TmuxTerminal& t) {
             t.keys({"BSpace"});
             t.answer("fehler");
         },
         3, std::nullopt},
        {"break signal", [](TmuxTerminal& t) { t.send_signal(SIGINT); }, 3, std::nullopt},
        {"SIGTERM", [](TmuxTerminal& t) { t.send_signal(SIGTERM); }, 128 + SIGTERM, SIGTERM},
        {"SIGHUP", [](TmuxTerminal& t) { t.send_signal(SIGHUP); }, 128 + SIGHUP, SIGHUP},
        {"SIGQUIT", [](TmuxTerminal& t) { t.send_signal(SIGQUIT); }, 128 + SIGQUIT, SIGQUIT},
        {"SIGSEGV", [](TmuxTerminal& t) { t.send_signal(SIGSEGV); }, 128 + SIGSEGV, SIGSEGV},
        {"SIGTSTP, then fg",
         [](TmuxTerminal& t) {
             t.send_signal(SIGTSTP);
             ASSERT_TRUE(t.wait_until_stopped());
             EXPECT_EQ(t.program_state(), 'T');
             EXPECT_EQ(t.stty_before(), t.stty_now());
             EXPECT_FALSE(t.keypad_transmit());
             t.reset_terminal();  // what shows after fg comes from the program's repaint
             t.resume();
             ASSERT_TRUE(t.wait_for_row(1, "WARTE? a")) << t.dump();
             t.type("b");
             ASSERT_TRUE(t.wait_for_row(1, "WARTE? ab")) << t.dump();
             EXPECT_TRUE(t.keypad_transmit());
             // A second suspend restores the terminal again, like the first.
             t.send_signal(SIGTSTP);
             ASSERT_TRUE(t.wait_until_stopped());
             EXPECT_EQ(t.stty_before(), t.stty_now());
             t.resume();
             t.type("c");
             ASSERT_TRUE(t.wait_for_row(1, "WARTE? abc")) << t.dump();
             t.answer("");
         },
         0, std::nullopt},
    };
    for (const Case& c : cases) {
        TmuxTerminal t(probe("wait"));
        ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << c.name << t.dump();
        t.type("a");
        ASSERT_TRUE(t.wait_for_row(1, "WARTE? a")) << c.name << t.dump();
        EXPECT_TRUE(t.keypad_transmit()) << c.name;
        c.end(t);
        EXPECT_EQ(t.wait_for_exit(), c.status) << c.name << t.dump();
        EXPECT_EQ(t.wait_for_signal_death(), c.died_of) << c.name;
        EXPECT_EQ(t.stty_before(), t.stty_after()) << c.name;
        EXPECT_TRUE(t.cursor().visible) << c.name;
        EXPECT_FALSE(t.keypad_transmit()) << c.name;
        EXPECT_EQ(t.styled().find("\x1b[5m"), std::string::npos) << c.name;
    }
}

// An ending signal that meets the normal end, at each of its steps: whichever comes first,
// the terminal is restored completely, and the run ends by the signal.
TEST(ExitPaths, EndingSignalDuringTheNormalEnd) {
    constexpr int kEndSteps = console::kEndStepCount;  // begins .. released
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        for (int step = 0; step < kEndSteps; ++step) {
            const std::string name =
                "signal " + std::to_string(sig) + " at step " + std::to_string(step);
            TmuxTerminal t(probe("end-race " + std::to_string(step) + " " + std::to_string(sig)));
            ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << name << t.dump();
            t.answer("x");
            EXPECT_EQ(t.wait_for_exit(), 128 + sig) << name << t.dump();
            EXPECT_EQ(t.wait_for_signal_death(), sig) << name;
            EXPECT_EQ(t.stty_before(), t.stty_after()) << name;
            EXPECT_TRUE(t.cursor().visible) << name;
            EXPECT_FALSE(t.keypad_transmit()) << name;
            // Once the screen is flushed the end's own restore runs and the shell goes on
            // below the last line, as after a normal end; before, the emergency restore puts
            // it below the last row written.
            const int row = step < static_cast<int>(console::EndStep::screen_flushed) ? 2 : 3;
            EXPECT_EQ(t.cursor().row, row) << name << t.dump();
        }
    }
}

// Ctrl+Z from outside (SIGTSTP) at each step of the normal end, then fg: the run still ends
// as it would have, the terminal as it was before (not left in raw mode by a restore that
// stayed armed), and the shell's prompt where a normal end leaves it.
TEST(ExitPaths, StopAndContinueDuringTheNormalEnd) {
    for (int step = 0; step < console::kEndStepCount; ++step) {
        const std::string name = "SIGTSTP at step " + std::to_string(step);
        TmuxTerminal t(probe("end-race " + std::to_string(step) + " " + std::to_string(SIGTSTP)));
        ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << name << t.dump();
        t.answer("x");
        ASSERT_TRUE(t.wait_until_stopped()) << name << t.dump();
        t.resume();
        EXPECT_EQ(t.wait_for_exit(), 0) << name << t.dump();
        EXPECT_EQ(t.stty_before(), t.stty_after()) << name;
        EXPECT_TRUE(t.cursor().visible) << name;
        EXPECT_FALSE(t.keypad_transmit()) << name;
        EXPECT_EQ(t.cursor().row, 3) << name << t.dump();
    }
}

// A crash in any step of the normal end still restores the terminal: the faults a program
// raises itself are never held back, or the kernel would end it without a word.
TEST(ExitPaths, CrashDuringTheNormalEnd) {
    constexpr int kEndSteps = console::kEndStepCount;  // begins .. released
    for (int step = 0; step < kEndSteps; ++step) {
        const std::string name = "crash at step " + std::to_string(step);
        TmuxTerminal t(probe("end-crash " + std::to_string(step)));
        ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << name << t.dump();
        t.answer("x");
        EXPECT_EQ(t.wait_for_exit(), 128 + SIGILL) << name << t.dump();
        EXPECT_EQ(t.wait_for_signal_death(), SIGILL) << name;
        EXPECT_EQ(t.stty_before(), t.stty_after()) << name;
        EXPECT_TRUE(t.cursor().visible) << name;
        EXPECT_FALSE(t.keypad_transmit()) << name;
    }
}

// An ending signal before the program showed anything: the shell goes on where the
// program's screen starts, on row 1.
TEST(ExitPaths, ShellResumesOnRowOneWhenNothingWasShown) {
    TmuxTerminal t(probe("silent"));
    ASSERT_TRUE(t.wait_for([&] { return access((t.directory() + "/started").c_str(), F_OK) == 0; }))
        << t.dump();
    t.send_signal(SIGTERM);
    EXPECT_EQ(t.wait_for_exit(), 128 + SIGTERM) << t.dump();
    const TmuxTerminal::Cursor c = t.cursor();
    EXPECT_EQ(c.row, 1) << t.dump();
    EXPECT_EQ(c.col, 1);
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

// After an ending signal the shell resumes just below the last used row, wherever it is.
TEST(ExitPaths, ShellResumesBelowTheLastUsedRow) {
    for (const int lines : {2, 9, 12, 18}) {
        TmuxTerminal t(probe("lines " + std::to_string(lines)));
        ASSERT_TRUE(t.wait_for_row(lines + 1, "WARTE?")) << lines << t.dump();
        t.send_signal(SIGTERM);
        EXPECT_EQ(t.wait_for_exit(), 128 + SIGTERM) << lines;
        const TmuxTerminal::Cursor c = t.cursor();
        EXPECT_EQ(c.row, lines + 2) << lines << t.dump();
        EXPECT_EQ(c.col, 1) << lines;
    }
}

// As PID 1 of a PID namespace (a container's first process) the default action of a
// signal the process raises itself is ignored: the run still ends with status 128 + n.
TEST(ExitPaths, EndingSignalAsTheFirstProcessOfANamespace) {
    if (run_command("unshare -pf true 2>&1 && echo usable", CommandMayFail::yes) != "usable\n") {
        GTEST_SKIP() << "no PID namespaces here (needs root and unshare)";
    }
    TmuxTerminal t("unshare -pf " + probe("wait"));
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    const std::string unshare_pid = file_contents(t.directory() + "/pid");
    const std::string program_pid = run_command("pgrep -P " + unshare_pid);
    ASSERT_FALSE(program_pid.empty());
    kill(std::stoi(program_pid), SIGTERM);
    EXPECT_EQ(t.wait_for_exit(), 128 + SIGTERM) << t.dump();
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

// Once a frame has been sent, what it carried (the clear at the start) is not sent again:
// one typed key costs a few bytes, not a repaint.
TEST(Screen, TypedKeyCostsAFewBytes) {
    TmuxTerminal t(probe("wait"));
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    t.type("a");
    ASSERT_TRUE(t.wait_for_row(1, "WARTE? a")) << t.dump();
    t.record_output();
    t.type("b");
    ASSERT_TRUE(t.wait_for_row(1, "WARTE? ab")) << t.dump();
    ASSERT_TRUE(t.wait_for([&] { return !t.recorded_output().empty(); }));
    EXPECT_LE(t.recorded_output().size(), 16u) << testing::PrintToString(t.recorded_output());
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

TEST(ExitPaths, BreakShowsStarBreakOnTheNextRow) {
    TmuxTerminal t(probe("wait"));
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    t.type("abc");
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
    EXPECT_EQ(t.row(1), "WARTE? abc");
    EXPECT_EQ(t.row(2), "*Break");
    EXPECT_EQ(t.cursor().row, 3);
}

TEST(ExitPaths, NormalEndLeavesAnEmptyRowBeforeThePrompt) {
    TmuxTerminal t(probe("wait"));
    ASSERT_TRUE(t.wait_for_row(1, "WARTE?")) << t.dump();
    t.answer("ja");
    EXPECT_EQ(t.wait_for_exit(), 0);
    EXPECT_EQ(t.row(1), "WARTE? ja");
    const TmuxTerminal::Cursor c = t.cursor();
    EXPECT_EQ(c.row, 3);
    EXPECT_EQ(c.col, 1);
    EXPECT_TRUE(c.visible);
}

}  // namespace

namespace {

class PrinterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/console-printer-XXXXXX";
        dir_ = mkdtemp(pattern);
        file_ = dir_ + "/form.prn";
    }
    void TearDown() override { run_command("rm -rf " + shell_quote(dir_)); }

    static std::string expected_bytes() {
        return "Hallo M\x81ller\r\n" + std::string(7, ' ') + "Betrag" + std::string(9, ' ') +
               "150.00\r\n 49 \r\n";
    }

    std::string dir_;
    std::string file_;  // a file standing in for the printer
};

TEST_F(PrinterTest, PrintsThroughLpt1ToAFileAndAppends) {
    for (int run = 1; run <= 2; ++run) {
        TmuxTerminal t(probe("printer"), TmuxTerminal::Options::with("LPT1", file_));
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
        EXPECT_EQ(t.row(3), "FERTIG");
        std::string expected;
        for (int k = 0; k < run; ++k) expected += expected_bytes();
        EXPECT_EQ(file_contents(file_), expected) << "run " << run;
    }
}

TEST_F(PrinterTest, CommandPortStartsAtTheFirstPrintedByteAndGetsTheBytesUnchanged) {
    TmuxTerminal t(probe("printer-pause") + " 2> err",
                   TmuxTerminal::Options::with("LPT1", "|touch started; cat > printed"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    EXPECT_NE(access((t.directory() + "/started").c_str(), F_OK), 0);  // nothing printed yet
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("WEITER"), 0) << t.dump();
    EXPECT_TRUE(
        t.wait_for([&] { return access((t.directory() + "/started").c_str(), F_OK) == 0; }));
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("ENDE"), 0) << t.dump();
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    EXPECT_EQ(file_contents(t.directory() + "/printed"), expected_bytes());
    EXPECT_EQ(file_contents(t.directory() + "/err"), "");
}

TEST_F(PrinterTest, CommandThatFailsIsReportedAndHeardAfterTheEnd) {
    struct Case {
        const char* name;
        std::string command;
        std::string message;
        std::string said;  // on standard error once the terminal is restored
    } cases[] = {
        {"exits with 1", "|cat > /dev/null; echo 'lp: queue stopped' >&2; exit 1", "Device Fault",
         "lp: queue stopped"},
        {"not found", "|no-such-printer-command -d x", "Device Unavailable", "not found"},
        {"killed", "|cat > /dev/null; kill -9 $$", "Device Fault", ""},
        {"goes away with bytes unread", "|exec 0<&-; sleep 1", "Device Fault", ""},
    };
    for (const Case& c : cases) {
        TmuxTerminal t(probe("printer") + " 2> err",
                       TmuxTerminal::Options::with("LPT1", c.command));
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << c.name << t.dump();
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(), 3) << c.name << t.dump();
        const std::regex report(c.message + " at address [0-9A-F]{4}:[0-9A-F]{4}");
        const std::vector<std::string> rows = t.rows();
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                                [&](const std::string& r) { return std::regex_match(r, report); }),
                  1)
            << c.name << t.dump();
        EXPECT_EQ(t.stty_before(), t.stty_after()) << c.name;
        EXPECT_NE(file_contents(t.directory() + "/err").find(c.said), std::string::npos)
            << c.name << ": " << file_contents(t.directory() + "/err");
    }
}

TEST_F(PrinterTest, EndingSignalClosesTheCommandsInputAndAwaitsIt) {
    TmuxTerminal t(probe("printer-pause") + " 2> err",
                   TmuxTerminal::Options::with("LPT1", "|cat > printed; echo job done >&2"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("WEITER"), 0) << t.dump();
    t.send_signal(SIGTERM);
    EXPECT_EQ(t.wait_for_exit(), 128 + SIGTERM);
    EXPECT_EQ(t.wait_for_signal_death(), SIGTERM);
    EXPECT_EQ(file_contents(t.directory() + "/printed"), "Hallo M\x81ller\r\n");
    EXPECT_EQ(file_contents(t.directory() + "/err"), "job done\n");
    EXPECT_EQ(t.stty_before(), t.stty_after());
}

// Two runs printing to one file at the same moment: the second waits until the first has
// ended, so the file holds two whole forms, one after the other.
TEST_F(PrinterTest, OneFormAtATime) {
    TmuxTerminal first(probe("printer-pause"), TmuxTerminal::Options::with("LPT1", file_));
    TmuxTerminal second(probe("printer-pause"), TmuxTerminal::Options::with("LPT1", file_));
    ASSERT_TRUE(first.wait_for_row(1, "DRUCKEN?")) << first.dump();
    ASSERT_TRUE(second.wait_for_row(1, "DRUCKEN?")) << second.dump();
    first.answer("");
    ASSERT_NE(first.wait_for_prompt("WEITER"), 0) << first.dump();
    second.answer("");  // waits for the port
    EXPECT_EQ(second.wait_for_prompt("WEITER", 500), 0) << second.dump();
    first.answer("");
    ASSERT_NE(first.wait_for_prompt("ENDE"), 0) << first.dump();
    first.answer("");
    EXPECT_EQ(first.wait_for_exit(), 0) << first.dump();
    ASSERT_NE(second.wait_for_prompt("WEITER"), 0) << second.dump();
    second.answer("");
    ASSERT_NE(second.wait_for_prompt("ENDE"), 0) << second.dump();
    second.answer("");
    EXPECT_EQ(second.wait_for_exit(), 0) << second.dump();
    EXPECT_EQ(file_contents(file_), expected_bytes() + expected_bytes());
}

TEST_F(PrinterTest, PortHeldLongerThanTheDeadlineTimesOut) {
    TmuxTerminal first(probe("printer-pause"), TmuxTerminal::Options::with("LPT1", file_));
    TmuxTerminal second(probe("printer"), TmuxTerminal::Options::with("LPT1", file_));
    ASSERT_TRUE(first.wait_for_row(1, "DRUCKEN?")) << first.dump();
    first.answer("");
    ASSERT_NE(first.wait_for_prompt("WEITER"), 0) << first.dump();
    ASSERT_TRUE(second.wait_for_row(1, "DRUCKEN?")) << second.dump();
    second.answer("");
    EXPECT_EQ(second.wait_for_exit(15000), 3) << second.dump();
    EXPECT_TRUE(second.wait_for_text("Device Timeout at address", 0)) << second.dump();
    first.answer("");
    first.answer("");
    EXPECT_EQ(first.wait_for_exit(), 0) << first.dump();
    EXPECT_EQ(file_contents(file_), expected_bytes());
}

// A named pipe whose reader takes part of the form and leaves: the rest never reached the
// printer, so the run ends with a fault instead of success.
TEST_F(PrinterTest, NamedPipeReaderThatLeavesEarlyIsAFault) {
    TmuxTerminal::Options options = TmuxTerminal::Options::with("LPT1", "pipe");
    options.setup =
        "mkfifo pipe; (exec 3<>pipe; touch ready; until [ -e go ]; do sleep 0.02; done; "
        "head -c 10 <&3 > got; exec 3<&-; touch closed) & "
        "until [ -e ready ]; do sleep 0.02; done; ";
    TmuxTerminal t(probe("printer-pause"), options);
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("WEITER"), 0) << t.dump();
    t.answer("");
    ASSERT_NE(t.wait_for_prompt("ENDE"), 0) << t.dump();  // everything is in the pipe
    run_command("touch " + shell_quote(t.directory() + "/go"));
    ASSERT_TRUE(t.wait_for([&] { return access((t.directory() + "/closed").c_str(), F_OK) == 0; }));
    t.answer("");
    EXPECT_EQ(t.wait_for_exit(), 3) << t.dump();
    EXPECT_TRUE(t.wait_for_text("Device Fault at address", 0)) << t.dump();
    EXPECT_EQ(file_contents(t.directory() + "/got"), expected_bytes().substr(0, 10));
}

// A statement to the printer first shows what the screen owes and checks the port, even
// when it prints nothing: an unavailable port is reported at once, and while a slow printer
// takes the form, the screen already shows everything before it.
TEST_F(PrinterTest, StatementToThePrinterShowsTheScreenAndChecksThePortFirst) {
    {
        TmuxTerminal t(probe("printer-order"), TmuxTerminal::Options::with("LPT1", "|"));
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(), 3) << t.dump();
        EXPECT_EQ(t.row(2), "DRUCKE");
        EXPECT_TRUE(std::regex_match(
            t.row(4), std::regex("Device Unavailable at address [0-9A-F]{4}:[0-9A-F]{4}")))
            << t.dump();
        EXPECT_FALSE(t.wait_for_text("GEPRUEFT", 0)) << t.dump();
    }
    TmuxTerminal t(probe("printer-order"),
                   TmuxTerminal::Options::with(
                       "LPT1", "|until [ -e go ]; do sleep 0.02; done; cat > /dev/null"));
    ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << t.dump();
    t.answer("");
    // The reader takes nothing yet: the form waits in a full pipe, the screen is shown.
    EXPECT_TRUE(t.wait_for_row(3, "GEPRUEFT", 5000)) << t.dump();
    EXPECT_EQ(t.row(2), "DRUCKE");
    run_command("touch " + shell_quote(t.directory() + "/go"));
    EXPECT_EQ(t.wait_for_exit(), 0) << t.dump();
    EXPECT_EQ(t.row(4), "FERTIG");
}

TEST_F(PrinterTest, FailuresEndWithTheirReport) {
    struct Case {
        const char* name;
        std::string setup;  // shell commands run before the program, in its directory
        std::string lpt1;
        std::string message;
    } cases[] = {
        {"no port", "", "", "Device Unavailable"},
        {"full device", "", "/dev/full", "Out of Paper"},
        // The reader opens the pipe (read and write, so without waiting for a writer) before
        // the program starts, and leaves once the test says so.
        {"reader gone",
         "mkfifo pipe; (exec 3<>pipe; touch ready; until [ -e go ]; do sleep 0.02; done; "
         "exec 3<&-; touch closed) & until [ -e ready ]; do sleep 0.02; done; ",
         "pipe", "Device Fault"},
        {"directory", "mkdir dir; ", "dir", "Device Unavailable"},
        {"empty command", "", "|", "Device Unavailable"},
    };
    for (const Case& c : cases) {
        if (c.lpt1.empty() &&
            (access("/dev/lp0", F_OK) == 0 || access("/dev/usb/lp0", F_OK) == 0)) {
            continue;  // this machine has a real first port
        }
        TmuxTerminal::Options options = TmuxTerminal::Options::with("LPT1", c.lpt1);
        options.setup = c.setup;
        TmuxTerminal t(probe("printer"), options);
        ASSERT_TRUE(t.wait_for_row(1, "DRUCKEN?")) << c.name << t.dump();
        if (c.name == std::string("reader gone")) {
            run_command("touch " + shell_quote(t.directory() + "/go"));
            ASSERT_TRUE(
                t.wait_for([&] { return access((t.directory() + "/closed").c_str(), F_OK) == 0; }));
        }
        t.answer("");
        EXPECT_EQ(t.wait_for_exit(), 3) << c.name << t.dump();
        EXPECT_TRUE(std::regex_match(t.row(4),
                                     std::regex(c.message + " at address [0-9A-F]{4}:[0-9A-F]{4}")))
            << c.name << t.dump();
        EXPECT_EQ(t.row(5), "") << c.name;
        EXPECT_EQ(t.stty_before(), t.stty_after()) << c.name;
    }
}

}  // namespace
