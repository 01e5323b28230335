/*
 * Plays a user filling in a transfer form at the terminal and checks what reaches the printer, the
 * screen and standard error. The LPT1 variable decides where the form goes: a file in the test's
 * own folder, a device that is full, a command, or nothing. A typical test calls start(), which
 * waits for the first screen, then fill_in(), then wait_for_exit(), and reads the printed file
 * only after that. Entries are typed in UTF-8 while the form is compared in CP437, one byte to a
 * column. Exit status 0 means the form was printed, 3 that the run was interrupted or printing
 * failed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tmux_terminal.h"

namespace {

// Pasted into shell commands without quotes, so that tests can append a redirection; the build
// path must therefore hold no blanks.
const std::string kTransfer = std::string(CONSOLE_BIN_DIR) + "/transfer";

// In the order the program asks, because fill_in() uses one index for prompt and answer. The
// question mark is left out here, as wait_for_prompt() adds it.
const char* const kPrompts[] = {"NACHNAME",
                                "VORNAME",
                                "EMPFÄNGERADRESSE",
                                "KONTONUMMER",
                                "BEI WELCHER BANK",
                                "BANKLEITZAHL",
                                "VERWENDUNGSZWECK ZEILE 1",
                                "VERWENDUNGSZWECK ZEILE 2",
                                "VERWENDUNGSZWECK ZEILE 3",
                                "BETRAG",
                                "ABSENDER",
                                "DATUM"};

// Answers in the order of kPrompts. One left empty is answered with Enter alone.
struct Entries {
    std::string values[12];
};

// The characters of a UTF-8 line: what a terminal's columns hold of it.
size_t characters(const std::string& utf8) {
    size_t n = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: "Müller" has 7 bytes
    // and gives 6.
    for (const char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Cuts or pads to exactly the width, as the form does with text: "Hans" in 15 columns gets 11
// blanks. The text must be CP437, since the width is counted in bytes. After the cut the size is
// at most the width, so the subtraction cannot wrap.
std::string field(const std::string& cp437, size_t width) {
    std::string s = cp437.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}

// Gives each test a fresh folder, so a form found there can only come from that test.
class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/console-transfer-XXXXXX";
        dir_ = mkdtemp(pattern);
        // Just a name so far; the file appears when the program prints.
        printer_file_ = dir_ + "/form.prn";
    }
    // Runs after the test body has returned, also after a failed ASSERT, so terminals held in the
    // body are already closed.
    void TearDown() override { run_command("rm -rf " + shell_quote(dir_)); }

    // Returns with the program waiting at its first screen. A failure is recorded with EXPECT,
    // since ASSERT cannot be used in a function that returns a value; the test then goes on.
    std::unique_ptr<TmuxTerminal> start(const std::string& lpt1) {
        auto t =
            std::make_unique<TmuxTerminal>(kTransfer, TmuxTerminal::Options::with("LPT1", lpt1));
        EXPECT_NE(t->wait_for_prompt("Weiter?  Dann bitte   RETURN   drücken"), 0) << t->dump();
        return t;
    }
    // Expects the first screen, which the empty answer leaves. Waiting for each prompt before
    // typing ties an answer to its question. A failed ASSERT leaves only this function, so callers
    // still check the exit status.
    static void fill_in(TmuxTerminal& t, const Entries& e) {
        t.answer("");
        for (size_t i = 0; i < 12; ++i) {
            ASSERT_NE(t.wait_for_prompt(kPrompts[i]), 0) << kPrompts[i] << t.dump();
            t.answer(e.values[i]);
        }
    }

    std::string dir_;
    std::string printer_file_;
};

// Compares the opening text row by row and then leaves with Ctrl-C, which ends the run with status
// 3.
TEST_F(TransferTest, StartScreen) {
    auto t = start(printer_file_);
    const char* rows[] = {"Nachfolgend können Sie einen Überweisungsauftrag ausfüllen.",
                          "",
                          "",
                          "Bitte zuerst Ihren Überweisungsvordruck in den Drucker einlegen,",
                          "",
                          "so daß der Drucker in der linken oberen Ecke des Formulars den",
                          "",
                          "ersten Buchstaben drucken kann.",
                          "",
                          "",
                          "",
                          "Dieses Programm ist urheberrechtlich geschützt.",
                          "",
                          "",
                          "Weitere Informationen können Sie sich auf der",
                          "",
                          "Diskette ansehen.",
                          "",
                          "",
                          "",
                          "Weiter?  Dann bitte   RETURN   drücken?"};
    for (int r = 1; r <= 21; ++r) EXPECT_EQ(t->row(r), rows[r - 1]) << r;
    // The prompt with its question mark takes 39 columns and a blank follows, so typing starts in
    // column 41.
    EXPECT_EQ(t->cursor().col, 41);
    t->keys({"C-c"});
    EXPECT_EQ(t->wait_for_exit(), 3);
}

// The expected form is built line by line from fixed widths, so a shift by a single column or a
// changed line end shows up.
TEST_F(TransferTest, HappyPathPrintsTheWholeFormByteForByte) {
    auto t = start(printer_file_);
    const Entries e{{"Müller", "Hans", "Hauptstraße 1 in Köln", "1234567890", "Sparkasse Köln",
                     "60050101", "Rechnung 4711", "vom 1.12.2026", "", "150", "Erika Mustermann",
                     "16.12.2026"}};
    fill_in(*t, e);
    ASSERT_EQ(t->wait_for_exit(), 0) << t->dump();
    const std::string crlf = "\r\n";
    const std::string indent(7, ' ');
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += crlf;
    // In CP437 ü is 81, ß is E1 and ö is 94 in hexadecimal. The line holds 7 + 20 + 1 + 15 + 7 + 8
    // = 58 columns.
    expected += indent + field("M\x81ller", 20) + "," + field("Hans", 15) + std::string(7, ' ') +
                "60050101" + crlf;
    // The literal is split behind \xe1 because a hex escape takes in every hex digit that follows,
    // and the next letter is an e.
    expected += indent +
                field(
                    "Hauptstra\xe1"
                    "e 1 in K\x94ln",
                    42) +
                crlf;
    expected += crlf;
    expected += indent + "1234567890" + std::string(6, ' ') + field("Sparkasse K\x94ln", 29) + crlf;
    expected += crlf;
    expected += indent + field("Rechnung 4711", 41) + crlf;
    // The amount sits at the right of 11 columns with two decimals: 150 becomes five blanks and
    // "150.00".
    expected += indent + field("vom 1.12.2026", 36) + "  " + "     150.00" + crlf;
    // The purpose line left empty is still printed, as blanks over its full width.
    expected += indent + field("", 41) + crlf;
    expected += crlf;
    expected += indent + field("Erika Mustermann", 63) + crlf;
    expected += crlf + crlf;
    expected += std::string(22, ' ') + field("16.12.2026", 14) + crlf;
    EXPECT_EQ(file_contents(printer_file_), expected);
    // The dialogue scrolled twice: the heading is gone, DATUM stood on row 24.
    EXPECT_EQ(t->row(1), "");
    EXPECT_EQ(t->row(2), "VORNAME? Hans");
    // VORNAME on row 2 and DATUM, ten prompts later, on row 22: two rows for each prompt.
    EXPECT_EQ(t->row(22), "DATUM? 16.12.2026");
    EXPECT_EQ(t->row(23), "");
    EXPECT_EQ(t->cursor().row, 24);
}

// ./run on a machine without a printer port prints to transfer-form.txt beside the caller and
// then shows the form as it stands on the paper.
TEST_F(TransferTest, RunWithoutAPrinterShowsTheFormInAFrame) {
    const std::string source = CONSOLE_SOURCE_DIR;
    // Skipped if a printer port exists, because ./run would then not take the route to the file.
    if (access((source + "/build/bin/transfer").c_str(), X_OK) != 0 ||
        access("/dev/lp0", F_OK) == 0 || access("/dev/usb/lp0", F_OK) == 0) {
        GTEST_SKIP() << "needs the plain build in build/ and a machine without a printer port";
    }
    // Standard output goes to a file in the terminal's folder, and the prompts are nevertheless
    // awaited on the screen, so the dialogue must not depend on standard output.
    TmuxTerminal t(shell_quote(source + "/run") + " transfer > preview");
    ASSERT_NE(t.wait_for_prompt("Weiter?  Dann bitte   RETURN   drücken"), 0) << t.dump();
    const Entries e{{"Müller", "Hans", "Hauptstraße 1 in Köln", "1234567890", "Sparkasse Köln",
                     "60050101", "Rechnung 4711", "vom 1.12.2026", "", "150", "Erika Mustermann",
                     "16.12.2026"}};
    fill_in(t, e);
    ASSERT_EQ(t.wait_for_exit(), 0) << t.dump();
    // Fields have fixed widths, so the size does not depend on the entries: 417 bytes in the 18
    // lines and 36 for their line ends.
    EXPECT_EQ(file_contents(t.directory() + "/transfer-form.txt").size(), 453u);
    std::vector<std::string> lines;
    std::istringstream preview(file_contents(t.directory() + "/preview"));
    for (std::string line; std::getline(preview, line);) lines.push_back(line);
    // Finds a row of the frame by its number, set right in three columns, and returns what follows
    // the left bar, the right bar included. A row that is not there gives a text no real row would
    // match.
    const auto framed = [&](int n) {
        const std::string prefix = (n < 10 ? "  " : " ") + std::to_string(n) + " |";
        for (const std::string& l : lines) {
            if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
        }
        return std::string("(missing)");
    };
    // The width counts bytes, so a row with one umlaut needs 71 to fill 70 columns. The text must
    // not be longer than the width, or the subtraction wraps.
    const auto padded = [](std::string text, size_t width) {
        return text + std::string(width - text.size(), ' ') + "|";
    };
    // The frame holds the form's 70 columns: it fits the 80-column terminal.
    EXPECT_EQ(framed(1), padded("", 70));
    EXPECT_EQ(framed(12), padded("       vom 1.12.2026                         "
                                 "     150.00",
                                 70));
    EXPECT_EQ(framed(18), padded(std::string(22, ' ') + "16.12.2026", 70));
    // Umlauts take one column, as on the paper.
    EXPECT_EQ(framed(6), padded("       Müller              ,Hans                  60050101", 71));
    EXPECT_EQ(framed(19), "(missing)");
    const std::string all = file_contents(t.directory() + "/preview");
    // The ruler counts to 70 and must end there, as wide as the form's rows.
    EXPECT_NE(all.find("1234567890123456789012345678901234567890123456789012345678901234567890\n"),
              std::string::npos)
        << all;
    for (const std::string& l : lines) EXPECT_LE(characters(l), 80u) << l;
    // The hint names the grid route a laser or inkjet printer needs, and the raw one.
    EXPECT_NE(
        all.find("iconv -f CP437 -t UTF-8 transfer-form.txt | lp -o document-format=text/plain"),
        std::string::npos)
        << all;
    EXPECT_NE(all.find("-o cpi=10 -o lpi=6 -o page-left=36 -o page-top=36"), std::string::npos)
        << all;
    EXPECT_NE(all.find("  lp -o raw transfer-form.txt"), std::string::npos) << all;
}

// The alignment page is printed without a terminal, from a script or a launcher, also through
// ./run; what the program says goes to standard output, a failure to standard error.
TEST_F(TransferTest, TestPageNeedsNoTerminal) {
    const std::string source = CONSOLE_SOURCE_DIR;
    for (const std::string& command : {kTransfer, shell_quote(source + "/run") + " transfer"}) {
        // Without this, the second command could pass on the page the first one left behind.
        run_command("rm -f " + shell_quote(printer_file_));
        // setsid takes away the controlling terminal, and the input is empty, so any attempt to
        // ask something would show. Standard error is merged in, so an unexpected message breaks
        // the comparison. The closing echo puts the status into the output and lets the shell
        // itself end with 0, which run_command() insists on.
        EXPECT_EQ(
            run_command("cd " + shell_quote(dir_) + " && LPT1=" + shell_quote(printer_file_) +
                        " setsid " + command + " --test-page </dev/null 2>&1; echo status=$?"),
            "Die Testseite geht an den Drucker.\nstatus=0\n")
            << command;
        const std::string page = file_contents(printer_file_);
        EXPECT_EQ(page.rfind("\xdb\xdb TESTSEITE  ", 0), 0u) << command;
        size_t lines = 0;
        // Steps over both bytes of a line end before looking for the next.
        for (size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2))
            ++lines;
        EXPECT_EQ(lines, 18u) << command;
    }
    // The order of the redirections matters: standard error goes to the pipe first, then standard
    // output is dropped, so only the failure report is compared. Every write to /dev/full fails
    // for lack of space.
    const std::string failed =
        run_command("LPT1=/dev/full setsid " + kTransfer +
                    " --test-page </dev/null 2>&1 >/dev/null; echo status=$?");
    // Nothing typed, nothing kept: the report, then which port failed and why.
    EXPECT_TRUE(std::regex_match(
        failed, std::regex("Out of Paper at address [0-9A-F]{4}:[0-9A-F]{4}\ntransfer: printing on "
                           "LPT1 \\(/dev/full\\) failed: Out of Paper \\(No space left on "
                           "device\\)\nstatus=3\n")))
        << failed;
}

// Gives entries that are too long, empty or in need of rounding, and checks that the columns
// behind them stay in place.
TEST_F(TransferTest, FieldsCutEmptyAndNumberCases) {
    auto t = start(printer_file_);
    const Entries e{{"", "Maximilianus-Friedrich", std::string(50, 'A'), "4711", "", "123",
                     std::string(45, 'z'), "", "", "0.999", std::string(70, 's'),
                     "Mittwoch, 16.12."}};
    Entries typed = e;
    // An unquoted comma would get the entry refused, so the date is typed in quotes; the form must
    // show it without them.
    typed.values[11] = "\"Mittwoch, 16.12.\"";
    fill_in(*t, typed);
    ASSERT_EQ(t->wait_for_exit(), 0) << t->dump();
    const std::string form = file_contents(printer_file_);
    std::vector<std::string> lines;
    // Every line of the form, the last one too, ends in CR LF, so the start lands exactly on the
    // size and the loop stops.
    for (size_t start = 0; start < form.size();) {
        const size_t end = form.find("\r\n", start);
        lines.push_back(form.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 18u);
    // The empty surname still fills its 20 columns, which with the indent puts 27 blanks before
    // the comma. The first name is cut to 15 characters, and 123 stands at the right of 8 columns.
    EXPECT_EQ(lines[5],
              std::string(27, ' ') + "," + "Maximilianus-Fr" + std::string(7, ' ') + "     123");
    EXPECT_EQ(lines[5].find(','), 27u);  // column 28
    EXPECT_EQ(lines[6], std::string(7, ' ') + std::string(42, 'A'));
    // 4711 stands at the right of 10 columns; the gap of 6 and the empty bank field of 29 make the
    // 35 blanks behind it.
    EXPECT_EQ(lines[8], std::string(7, ' ') + "      4711" + std::string(35, ' '));
    EXPECT_EQ(lines[10], std::string(7, ' ') + std::string(41, 'z'));
    // 0.999 is rounded to two decimals and so prints as 1.00, not 0.99.
    EXPECT_EQ(lines[11], std::string(7 + 36 + 2, ' ') + "       1.00");
    EXPECT_EQ(lines[14], std::string(7, ' ') + std::string(63, 's'));
    // The date field has 14 columns, so the last two of the 16 characters are lost.
    EXPECT_EQ(lines[17], std::string(22, ' ') + "Mittwoch, 16.1");
    // The widest line is the sender's: an indent of 7 and a field of 63.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 70u);
}

// A number too wide for its field is not cut as text is: it is printed whole behind a percent sign
// and pushes the rest of the line to the right. Eleven digits do not fit the account's 10 columns,
// and 123456789.00 needs 12 where the amount has 11. A minus sign takes up one of the columns, so
// -20.00 still fits.
TEST_F(TransferTest, NumbersThatDoNotFitAndNegativeAmounts) {
    struct Case {
        const char* account;
        const char* amount;
        std::string line9;
        std::string line12_amount;
    } cases[] = {
        {"12345678901", "-20", "%12345678901" + std::string(6, ' '), "     -20.00"},
        {"1234567890", "123456789", "1234567890" + std::string(6, ' '), "%123456789.00"},
    };
    for (const Case& c : cases) {
        // Each case must read its own form, not the one printed before it.
        run_command("rm -f " + shell_quote(printer_file_));
        auto t = start(printer_file_);
        fill_in(*t, Entries{{"a", "b", "c", c.account, "Bank", "1", "x", "y", "z", c.amount, "s",
                             "d"}});
        ASSERT_EQ(t->wait_for_exit(), 0) << t->dump();
        const std::string form = file_contents(printer_file_);
        // The search runs from the line end to the bank's name, so it also proves that nothing
        // else stands before the number and that the gap of 6 is kept.
        EXPECT_NE(form.find("\r\n" + std::string(7, ' ') + c.line9 + "Bank"), std::string::npos)
            << form;
        EXPECT_NE(form.find("  " + c.line12_amount + "\r\n"), std::string::npos) << form;
    }
}

// A refused entry brings a message and the same prompt again below it; the run itself goes on. The
// test stops before the last prompt, so nothing is printed.
TEST_F(TransferTest, RefusedEntriesAreAskedAgain) {
    auto t = start(printer_file_);
    t->answer("");
    int row = t->wait_for_prompt("NACHNAME");
    ASSERT_NE(row, 0) << t->dump();
    // The comma would split this into two values where one is asked for; the same text in quotes
    // is accepted further down.
    t->answer("Meier, Hans");
    // The answered row no longer equals the bare prompt, so this finds the new one, with the
    // message right above it.
    row = t->wait_for_prompt("NACHNAME");
    EXPECT_EQ(t->row(row - 1), "?Redo from start") << t->dump();
    t->answer("\"Meier, Hans\"");
    ASSERT_NE(t->wait_for_prompt("VORNAME"), 0) << t->dump();
    t->answer("x");
    ASSERT_NE(t->wait_for_prompt("EMPFÄNGERADRESSE"), 0);
    t->answer("y");
    ASSERT_NE(t->wait_for_prompt("KONTONUMMER"), 0);
    // The account number must be numeric, so letters are refused there, although the name fields
    // take them.
    t->answer("zwölf");
    row = t->wait_for_prompt("KONTONUMMER");
    EXPECT_EQ(t->row(row - 1), "?Redo from start") << t->dump();
    EXPECT_EQ(t->row(row - 2), "KONTONUMMER? zwölf") << t->dump();
    t->keys({"C-c"});
    EXPECT_EQ(t->wait_for_exit(), 3);
}

// When printing fails, the run's report on the screen is as it always was; after the end,
// standard error says which port failed and why, and where the whole form is kept: a new
// file, as the file route writes the form, that only the user may read.
TEST_F(TransferTest, PrinterFailures) {
    const Entries entries{{"a", "b", "c", "1", "d", "2", "e", "f", "g", "3", "h", "i"}};
    // The form as the file route prints it, to compare the kept one with.
    {
        // Closed at the end of this block, before the failing runs start.
        auto t = start(printer_file_);
        fill_in(*t, entries);
        ASSERT_EQ(t->wait_for_exit(), 0) << t->dump();
    }
    const std::string form = file_contents(printer_file_);
    ASSERT_EQ(form.size(), 453u);
    // The message is expected on the screen and on standard error, the reason on standard error
    // alone. It stays empty where no system error text is checked.
    struct Case {
        const char* name;
        std::string lpt1;
        std::string message;
        std::string reason;
    } cases[] = {
        {"no printer port", "", "Device Unavailable", ""},
        {"a folder that does not exist", "/nonexistent-folder/form.prn", "Device Unavailable",
         " (No such file or directory)"},
        {"out of paper", "/dev/full", "Out of Paper", " (No space left on device)"},
        {"a queue that refuses the job", "|cat > /dev/null; echo 'lp: refused' >&2; exit 1",
         "Device Fault", ""},
    };
    for (const Case& c : cases) {
        // With a real port present, an empty LPT1 would not lead to the missing printer this case
        // is about.
        if (c.lpt1.empty() &&
            (access("/dev/lp0", F_OK) == 0 || access("/dev/usb/lp0", F_OK) == 0)) {
            continue;
        }
        // The index gives each case a folder of its own, so the kept form has number 1 every time.
        const std::string state = dir_ + "/state-" + std::to_string(&c - cases);
        TmuxTerminal::Options options = TmuxTerminal::Options::with("LPT1", c.lpt1);
        options.environment.emplace_back("XDG_STATE_HOME", state);
        // Standard error goes to a file, so the rows checked below hold just what the program put
        // on the terminal itself.
        auto t = std::make_unique<TmuxTerminal>(kTransfer + " 2> said", options);
        ASSERT_NE(t->wait_for_prompt("Weiter?  Dann bitte   RETURN   drücken"), 0) << t->dump();
        fill_in(*t, entries);
        ASSERT_EQ(t->wait_for_exit(), 3) << c.name << t->dump();
        // The report follows on a fresh row, then an empty row; each line end scrolled.
        EXPECT_EQ(t->row(20), "DATUM? i") << c.name << t->dump();
        EXPECT_EQ(t->row(21), "") << c.name;
        // The address is checked for its shape alone: two groups of four hex digits.
        EXPECT_TRUE(std::regex_match(t->row(22),
                                     std::regex(c.message + " at address [0-9A-F]{4}:[0-9A-F]{4}")))
            << c.name << t->dump();
        EXPECT_EQ(t->row(23), "") << c.name;
        EXPECT_EQ(t->cursor().row, 24) << c.name;
        // A failed run must hand the terminal back with the settings it found.
        EXPECT_EQ(t->stty_before(), t->stty_after());
        const std::string said = file_contents(t->directory() + "/said");
        // For an empty LPT1 the report names cups in place of a path.
        const std::string path = c.lpt1.empty() ? "cups" : c.lpt1;
        EXPECT_NE(
            said.find("transfer: printing on LPT1 (" + path + ") failed: " + c.message + c.reason),
            std::string::npos)
            << c.name << "\n"
            << said;
        const std::string kept = state + "/console/transfer-form-1.txt";
        EXPECT_NE(said.find("transfer: the whole form is kept, readable only by you, in\n  " +
                            kept + "\n"),
                  std::string::npos)
            << c.name << "\n"
            << said;
        // The kept copy must match the form printed to a file byte for byte, CP437 characters and
        // line ends included.
        EXPECT_EQ(file_contents(kept), form) << c.name;
        struct stat file {};
        struct stat folder {};
        ASSERT_EQ(stat(kept.c_str(), &file), 0) << c.name;
        ASSERT_EQ(stat((state + "/console").c_str(), &folder), 0) << c.name;
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, so none of those may be set either.
        EXPECT_EQ(file.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ(folder.st_mode & 07777, 0700u) << c.name;
    }
    // A form kept before is never written over; a folder that cannot be made is said.
    const std::string state = dir_ + "/state-again";
    // Number 1 is taken beforehand, so the next form has to become number 2.
    run_command("mkdir -p " + shell_quote(state + "/console") + " && echo before > " +
                shell_quote(state + "/console/transfer-form-1.txt"));
    // The second home is the form printed at the start of this test, an ordinary file; no folder
    // can be made beneath it, which gives "Not a directory".
    for (const auto& [home, expected] :
         {std::pair{state, "in\n  " + state + "/console/transfer-form-2.txt\n"},
          std::pair{printer_file_, "transfer: the form could not be kept: " + printer_file_ +
                                       "/console: Not a directory\n"}}) {
        TmuxTerminal::Options options = TmuxTerminal::Options::with("LPT1", "/dev/full");
        options.environment.emplace_back("XDG_STATE_HOME", home);
        auto t = std::make_unique<TmuxTerminal>(kTransfer + " 2> said", options);
        ASSERT_NE(t->wait_for_prompt("Weiter?  Dann bitte   RETURN   drücken"), 0) << t->dump();
        fill_in(*t, entries);
        ASSERT_EQ(t->wait_for_exit(), 3) << t->dump();
        const std::string said = file_contents(t->directory() + "/said");
        EXPECT_NE(said.find(expected), std::string::npos) << said;
    }
    // Checked after both runs: the earlier file still holds what was put there.
    EXPECT_EQ(file_contents(state + "/console/transfer-form-1.txt"), "before\n");
}

}  // namespace
