/*
 * Runs three console programs as a user would and compares what they show with exact expected
 * text. The two games run inside a TmuxTerminal: a test waits for a prompt, types an answer, waits
 * again for something the answer must produce, and only then reads rows, since reading earlier
 * would see a half-drawn screen. Screen rows count from 1. The expected numbers depend on the
 * programs drawing the same series on each start. The later tests use run_command instead and
 * compare captured output, with the exit status echoed into the same text by the shell.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "tmux_terminal.h"

namespace {

const std::string kGuess = std::string(CONSOLE_BIN_DIR) + "/guess";
const std::string kLotto = std::string(CONSOLE_BIN_DIR) + "/lotto";

// The prompts are kept without the "? " that follows them on screen. Tests add it, together with
// the typed answer, when they compare a whole row.
const std::string kGuessPrompt = "WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN";
const std::string kReplayPrompt = "MÖCHTEST DU EIN WEITERES SPIEL? (J/N)";
const std::string kTitle = "    G E H E I M Z A H L   E R R A T E N";
const std::string kReady = "BIST DU FÜR EIN KLEINES SPIELCHEN BEREIT? (J/N)";
const std::string kSmall = "DIE EINGEGEBENE ZAHL IST ZU KLEIN";
const std::string kBig = "DIE EINGEGEBENE ZAHL IST ZU GROSS";
const std::string kOutside = "EINE ZAHL ZWISCHEN 1 UND 50 HABE ICH GESAGT!";

// The prompt must be on screen before anything is typed. The function has to return void because
// it uses a fatal assertion. That assertion leaves only this helper, so after a missed prompt
// nothing is typed, but the calling test runs on to its own next check.
void answer_at(TmuxTerminal& t, const std::string& prompt, const std::string& text) {
    ASSERT_NE(t.wait_for_prompt(prompt), 0) << "waiting for " << prompt << t.dump();
    t.answer(text);
}

// Splits the styled screen into lines indexed from 0, so screen row 21 is at(20). Callers read it
// through at(), which throws if the screen gave fewer lines.
std::vector<std::string> styled_lines(const TmuxTerminal& t) {
    std::vector<std::string> lines;
    std::istringstream in(t.styled());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Guess, FirstGameScreenRowByRow) {
    // The whole game as 31 lines from index 0, more than the window holds, so it is compared in
    // two parts. Before the last answer, row 1 shows index 4 ("J/N? J"). After the end, row 1
    // shows index 9 (the guess 25).
    const std::vector<std::string> lines = {
        kTitle,
        "",
        "",
        kReady,
        "J/N? J",
        "DAS IST GUT!",
        "ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!",
        "",
        "",
        kGuessPrompt + "? 25",
        "",
        "",
        kBig,
        "",
        kGuessPrompt + "? 60",
        "",
        "",
        kOutside,
        "",
        kGuessPrompt + "? 9",
        "",
        "",
        "",
        "",
        "SEHR GUT! G E W O N N E N !  DU BENÖTIGTEST 3 VERSUCHE",
        "",
        "",
        kReplayPrompt + "? N",
        "",
        "",
        "DAS SPIEL IST DAMIT BEENDET!"};
    TmuxTerminal t(kGuess);
    answer_at(t, "J/N", "J");
    answer_at(t, kGuessPrompt, "25");
    answer_at(t, kGuessPrompt, "60");
    answer_at(t, kGuessPrompt, "9");
    // Waiting for the replay question on the last row makes sure the scrolling is over before rows
    // are read. Row 24 is left out of the loop below because its expected line already contains
    // the answer N, which is not typed yet.
    ASSERT_TRUE(t.wait_for_row(24, kReplayPrompt + "?")) << t.dump();
    // Lines 5 to 28 fill the window: the win line was written on row 24 and scrolled up.
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(t.row(row), lines[static_cast<size_t>(row + 3)]) << row;
    // Taken before N is typed, because the end of the program scrolls the screen again. The win
    // line has index 24 and so stands on row 21, which is at(20). Only that row may carry
    // attribute 5, blinking; the row above it and the prompt on row 24 must not.
    const std::vector<std::string> styled = styled_lines(t);
    EXPECT_NE(styled.at(20).find("5m"), std::string::npos) << styled.at(20);
    EXPECT_EQ(styled.at(19).find("5m"), std::string::npos) << styled.at(19);
    EXPECT_EQ(styled.at(23).find("5m"), std::string::npos) << styled.at(23);
    t.answer("N");
    ASSERT_EQ(t.wait_for_exit(), 0) << t.dump();
    // Lines 10 to 31 on rows 1 to 22; the program's end left one more empty row.
    for (int row = 1; row <= 22; ++row)
        EXPECT_EQ(t.row(row), lines[static_cast<size_t>(row + 8)]) << row;
    EXPECT_EQ(t.row(23), "");
    EXPECT_EQ(t.cursor().row, 24);
}

TEST(Guess, SecretSeriesOverFourGamesAndOneTry) {
    TmuxTerminal t(kGuess);
    // Each secret is guessed at the first try, which proves both the drawn series and the wording
    // for a single try. A changed random sequence would break this test and the others that count
    // on 9 as the first secret.
    for (const char* secret : {"9", "21", "12", "37"}) {
        answer_at(t, "J/N", "J");
        answer_at(t, kGuessPrompt, secret);
        ASSERT_TRUE(t.wait_for_text("SEHR GUT! G E W O N N E N !  DU BENÖTIGTEST 1 VERSUCH"))
            << t.dump();
        // "1 VERSUCH" is also the beginning of "1 VERSUCHE", so the wait above would accept the
        // plural too. This second look rules it out.
        EXPECT_FALSE(t.wait_for_text("1 VERSUCHE", 0));
        answer_at(t, kReplayPrompt, "j");
        // A new game clears the screen and starts with the title again.
        ASSERT_TRUE(t.wait_for_row(1, kTitle)) << t.dump();
    }
    // Leaves the game in the middle. An interrupted program must end with status 3, unlike the 0
    // of a finished game.
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(Guess, AnswersToTheFirstQuestion) {
    TmuxTerminal t(kGuess);
    // A capital N brings the regret on row 6 and then the title and question again, without
    // clearing the screen. That is why the second title is on row 7 and its question on row 10.
    answer_at(t, "J/N", "N");
    ASSERT_TRUE(t.wait_for_row(6, "SCHADE")) << t.dump();
    EXPECT_EQ(t.row(7), kTitle);
    EXPECT_EQ(t.row(10), kReady);
    answer_at(t, "J/N", "  j  ");
    // Any other answer starts at once, without praise.
    ASSERT_TRUE(
        t.wait_for_row(12, "ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!"))
        << t.dump();
    // Three blanks stand before the j: one printed after the question mark and two typed. The two
    // typed after it do not show in the row text.
    EXPECT_EQ(t.row(11), "J/N?   j");
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(Guess, OtherAnswersStartTheGameWithoutPraise) {
    // Lower case counts as another answer here: j gets no praise and n no regret. Row 6 therefore
    // holds the line that comes one row later after a capital J.
    for (const char* answer : {"j", "n", "Jawohl", ""}) {
        TmuxTerminal t(kGuess);
        answer_at(t, "J/N", answer);
        ASSERT_NE(t.wait_for_prompt(kGuessPrompt), 0) << answer << t.dump();
        EXPECT_EQ(t.row(6), "ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!")
            << answer;
        t.keys({"C-c"});
        EXPECT_EQ(t.wait_for_exit(), 3);
    }
}

TEST(Guess, GuessesOutsideFractionsAndRefusedLines) {
    TmuxTerminal t(kGuess);
    answer_at(t, "J/N", "");
    // The secret is 9. Fractions are compared as typed, not rounded: 8.5 is too small, 9.5 too
    // big, and 0.5 and 50.5 are outside. 1 and 50 themselves are still inside the range.
    struct Step {
        const char* typed;
        std::string reply;
    } steps[] = {
        {"0", kOutside}, {"0.5", kOutside}, {"50.5", kOutside}, {"51", kOutside},
        {"8.5", kSmall}, {"9.5", kBig},     {"50", kBig},       {"1", kSmall},
    };
    for (const Step& s : steps) {
        answer_at(t, kGuessPrompt, s.typed);
        const int next = t.wait_for_prompt(kGuessPrompt);
        // The reply stands two rows above the new prompt, with an empty row between. A result
        // above 2 means that a prompt was found and that next - 2 is a real row.
        ASSERT_GT(next, 2) << s.typed << t.dump();
        EXPECT_EQ(t.row(next - 2), s.reply) << s.typed << t.dump();
    }
    answer_at(t, kGuessPrompt, "neun");
    // A line that is no number is refused without an empty row: the typed line, the message and
    // the repeated prompt follow each other directly.
    int next = t.wait_for_prompt(kGuessPrompt);
    EXPECT_EQ(t.row(next - 1), "?Redo from start") << t.dump();
    EXPECT_EQ(t.row(next - 2), kGuessPrompt + "? neun") << t.dump();
    // This is a well-formed number but too large, so an extra "Overflow" row comes before the same
    // refusal, which moves the typed line one row further up.
    answer_at(t, kGuessPrompt, "1e39");
    next = t.wait_for_prompt(kGuessPrompt);
    EXPECT_EQ(t.row(next - 1), "?Redo from start") << t.dump();
    EXPECT_EQ(t.row(next - 2), "Overflow") << t.dump();
    answer_at(t, kGuessPrompt, "9");
    // Eight counted tries before the hit; the refused lines did not count.
    ASSERT_TRUE(t.wait_for_text("DU BENÖTIGTEST 9 VERSUCHE")) << t.dump();
    answer_at(t, kReplayPrompt, "Nein");
    ASSERT_EQ(t.wait_for_exit(), 0);
    EXPECT_FALSE(t.wait_for_text("DAS SPIEL IST DAMIT BEENDET!", 0));
}

TEST(Guess, ReplayAnswers) {
    // All four answers end the program with status 0, but only n and N bring the farewell. The
    // first element spells out std::pair so that the type of the list can be deduced.
    for (const auto& [answer, farewell] :
         {std::pair{"n", true}, {"N", true}, {"", false}, {"Ja", false}}) {
        TmuxTerminal t(kGuess);
        answer_at(t, "J/N", "J");
        answer_at(t, kGuessPrompt, "9");
        answer_at(t, kReplayPrompt, answer);
        ASSERT_EQ(t.wait_for_exit(), 0) << answer;
        EXPECT_EQ(t.wait_for_text("DAS SPIEL IST DAMIT BEENDET!", 0), farewell)
            << answer << t.dump();
    }
}

TEST(Guess, FortyColumnsWrapLongLines) {
    // The title has 39 visible columns and two blanks, 41 in all, so it spills onto row 2 and
    // moves the question to row 5. The question breaks exactly after BEREIT, its 40th column,
    // which leaves "? (J/N)" for row 6.
    TmuxTerminal t(kGuess, TmuxTerminal::Options::sized(40, 25));
    ASSERT_TRUE(t.wait_for_row(6, "? (J/N)")) << t.dump();
    EXPECT_EQ(t.row(1), kTitle);
    EXPECT_EQ(t.row(2), "");  // the last two blanks of the title
    EXPECT_EQ(t.row(5), "BIST DU FÜR EIN KLEINES SPIELCHEN BEREIT");
    answer_at(t, "J/N", "J");
    // The guess prompt is 46 columns long, so its last six letters land on the next row and only
    // they can be matched beside the cursor.
    answer_at(t, "EZOGEN", "9");
    ASSERT_TRUE(t.wait_for_text("SEHR GUT! G E W O N N E N !  DU BENÖTIG")) << t.dump();
    t.keys({"C-c"});
    EXPECT_EQ(t.wait_for_exit(), 3);
}

TEST(Lotto, FirstDrawAndTheNextTwo) {
    TmuxTerminal t(kLotto);
    answer_at(t, "NOCHMALS (J/N)", "J");
    const std::vector<std::string> first = {"Haben Sie Ihren Lottoschein vorliegen?",
                                            "",
                                            "",
                                            "        H I E R   S I N D  I H R E",
                                            "",
                                            "",
                                            " L O T T O Z A H L E N   6  A U S  4 9 :",
                                            "",
                                            " 9  10  16  22  27  41",
                                            "",
                                            "",
                                            "     V I E L    G L Ü C K  !!!!",
                                            "",
                                            "",
                                            "NOCHMALS (J/N)? J",
                                            "",
                                            " 2  19  22  24  32  41",
                                            "",
                                            "",
                                            "     V I E L    G L Ü C K  !!!!",
                                            "",
                                            "",
                                            "NOCHMALS (J/N)?"};
    // The first question was on row 15, so the same text on row 23 shows that the second draw is
    // complete. That draw repeats the numbers and the wish but not the heading.
    ASSERT_TRUE(t.wait_for_row(23, "NOCHMALS (J/N)?")) << t.dump();
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(t.row(row), first[static_cast<size_t>(row - 1)]) << row;
    // Row 7, the heading, must blink, while row 9 with the numbers must not.
    const std::vector<std::string> styled = styled_lines(t);
    EXPECT_NE(styled.at(6).find("5m"), std::string::npos) << styled.at(6);
    EXPECT_EQ(styled.at(8).find("5m"), std::string::npos) << styled.at(8);
    t.answer("j");
    ASSERT_TRUE(t.wait_for_text(" 20  22  25  29  34  44")) << t.dump();
    answer_at(t, "NOCHMALS (J/N)", " n ");
    ASSERT_EQ(t.wait_for_exit(), 0);
    // The heading never came again.
    int headings = 0;
    // Adds 1 for each row that contains the heading. The first one may have scrolled away by now,
    // so zero is accepted as well as one.
    for (const std::string& r : t.rows()) headings += r.find("L O T T O") != std::string::npos;
    EXPECT_LE(headings, 1);
}

TEST(Lotto, AnswersThatEnd) {
    // "Ja" ends the program just as N does: the answer is not judged by its first letter.
    for (const char* answer : {"N", "n", "Ja", ""}) {
        TmuxTerminal t(kLotto);
        answer_at(t, "NOCHMALS (J/N)", answer);
        EXPECT_EQ(t.wait_for_exit(), 0) << answer;
        // The answer's row is ended, one empty line follows, and the end adds one more.
        EXPECT_EQ(t.row(16), "");
        EXPECT_EQ(t.row(17), "");
        EXPECT_EQ(t.cursor().row, 18) << answer;
    }
}

TEST(Lotto, FortyColumnsPushEverythingDown) {
    // The second heading line is exactly 40 columns wide. It stands on row 8 instead of 7, and the
    // numbers on row 11 instead of 9, so the rows after it are two lower than at 80 columns.
    TmuxTerminal t(kLotto, TmuxTerminal::Options::sized(40, 25));
    ASSERT_TRUE(t.wait_for_row(17, "NOCHMALS (J/N)?")) << t.dump();
    EXPECT_EQ(t.row(4), "        H I E R   S I N D  I H R E");
    EXPECT_EQ(t.row(5), "");
    EXPECT_EQ(t.row(8), " L O T T O Z A H L E N   6  A U S  4 9 :");
    EXPECT_EQ(t.row(11), " 9  10  16  22  27  41");
    EXPECT_EQ(t.row(14), "     V I E L    G L Ü C K  !!!!");
    t.answer("N");
    EXPECT_EQ(t.wait_for_exit(), 0);
}

}  // namespace

namespace {

// --help and --version answer on standard output without a terminal; anything else is a
// one-line usage error with status 2.
TEST(CommandLine, HelpVersionAndUnknownArguments) {
    for (const std::string program : {"transfer", "guess", "lotto"}) {
        const std::string bin = std::string(CONSOLE_BIN_DIR) + "/" + program;
        // setsid starts the program in a session without a controlling terminal, so it cannot
        // reach one by opening /dev/tty either.
        const std::string help =
            run_command("setsid " + bin + " --help </dev/null; echo status=$?");
        EXPECT_EQ(help.rfind("usage: " + program, 0), 0u) << help;
        EXPECT_NE(help.find("man " + program + "\nstatus=0"), std::string::npos) << help;
        // It fits an 80-column terminal without wrapping, and tells of printers only where
        // the program prints.
        for (size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos;
             start = end + 1) {
            // The length is counted in bytes without the newline; 79 leaves the last column free.
            EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        }
        EXPECT_EQ(help.find("rinter") != std::string::npos, program == "transfer") << help;
        // The default printer is named, never a placeholder for it.
        EXPECT_EQ(help.find('{'), std::string::npos) << help;
        if (program == "transfer") {
            EXPECT_NE(help.find("(by default\n               cups: the default CUPS printer)"),
                      std::string::npos)
                << help;
        }
        EXPECT_EQ(run_command("setsid " + bin + " --version </dev/null; echo status=$?"),
                  program + " 1.0.0\nstatus=0\n");
        // The order of the redirections matters: standard error first takes over the captured
        // output, then standard output is thrown away. What is left is the error text and the
        // echoed status.
        const std::string unknown =
            run_command("setsid " + bin + " --bogus 2>&1 >/dev/null </dev/null; echo status=$?");
        EXPECT_EQ(unknown.rfind(program + ": unknown argument '--bogus' (usage: ", 0), 0u)
            << unknown;
        // The options are alternatives: the usage line says so.
        EXPECT_NE(
            unknown.find(program == "transfer"
                             ? "(usage: transfer [--test-page | --printer | --help | --version])"
                             : "(usage: " + program + " [--help | --version])"),
            std::string::npos)
            << unknown;
        EXPECT_NE(unknown.find(")\nstatus=2\n"), std::string::npos) << unknown;
    }
    // One option at a time.
    EXPECT_NE(run_command("setsid " + std::string(CONSOLE_BIN_DIR) +
                          "/transfer --test-page --printer 2>&1 </dev/null; echo status=$?")
                  .find("unknown argument '--printer'"),
              std::string::npos);
}

// A bad line in the settings file ends every program before it looks for a terminal, with
// the file, the line and what is wrong; so does transfer --printer.
TEST(PrinterSettings, BadLineEndsTheRunWithStatus1) {
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/console-settings-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    run_command("mkdir -p " + dir + "/console && printf 'LPT1 = cups\\nLPT2.offset = 1\\n' > " +
                dir + "/console/printers.conf");
    const std::string expected_line =
        dir + "/console/printers.conf:2: LPT2.offset must be two numbers";
    for (const std::string command : {"lotto", "guess", "transfer", "transfer --printer"}) {
        const std::string said =
            run_command("XDG_CONFIG_HOME=" + dir + " setsid " + std::string(CONSOLE_BIN_DIR) + "/" +
                        command + " 2>&1 </dev/null; echo status=$?");
        // For "transfer --printer" this gives "transfer". Without a blank, find returns npos and
        // the whole command is kept.
        const std::string program = command.substr(0, command.find(' '));
        EXPECT_EQ(said.rfind(program + ": " + expected_line, 0), 0u) << said;
        EXPECT_NE(said.find("\nstatus=1\n"), std::string::npos) << said;
    }
    run_command("rm -rf " + dir);
}

// A port in the environment is checked as the settings file checks its lines: a CUPS queue
// kind without its queue ends the run at once, not at the form's first byte.
TEST(PrinterSettings, PortInTheEnvironmentWithoutItsQueueEndsTheRun) {
    // The second target has a blank after the colon: a queue name of blanks alone counts as none.
    // The quotes around the value in the command keep that blank in the variable.
    for (const std::string target : {"cups:", "cups-raw: ", "spool:"}) {
        for (const std::string command : {"transfer", "transfer --printer", "guess"}) {
            const std::string said =
                run_command("LPT1='" + target + "' setsid " + std::string(CONSOLE_BIN_DIR) + "/" +
                            command + " 2>&1 </dev/null; echo status=$?");
            const std::string program = command.substr(0, command.find(' '));
            EXPECT_EQ(said, program +
                                ": LPT1 in the environment names no queue (for the default "
                                "printer: cups on Linux, spool on Windows)\nstatus=1\n")
                << target << " " << command;
        }
    }
}

// transfer --printer says when the CUPS route it names has no default printer to go to
// (lpstat, as CUPS's own, finds none), beside its answer on standard output.
TEST(PrinterSettings, PrinterOptionSaysWhenCupsHasNoDefaultPrinter) {
    char pattern[] = "/tmp/console-lpstat-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string transfer = std::string(CONSOLE_BIN_DIR) + "/transfer --printer";
    for (const auto& [answer, warned] : {std::pair{"no system default destination", true},
                                         std::pair{"system default destination: Office", false}}) {
        // Writes a two-line shell script that prints the given answer. Its directory comes first
        // in PATH below, so it is found before an installed lpstat and the result does not depend
        // on the machine's printers.
        run_command("printf '#!/bin/sh\\necho \"%s\"\\n' '" + std::string(answer) + "' > " + dir +
                    "/lpstat && chmod +x " + dir + "/lpstat");
        // The command runs twice, once for each stream, so that the warning is shown to go to
        // standard error while standard output holds only the route. The warning leaves the status
        // at 0.
        const std::string out = run_command("LPT1=cups PATH=" + dir + ":$PATH setsid " + transfer +
                                            " 2>/dev/null </dev/null");
        const std::string err = run_command("LPT1=cups PATH=" + dir + ":$PATH setsid " + transfer +
                                            " 2>&1 >/dev/null </dev/null; echo status=$?");
        EXPECT_EQ(out, "cups\n") << answer;
        EXPECT_EQ(err, warned ? "transfer: CUPS has no default printer: printing would fail "
                                "(choose one with lpoptions -d QUEUE, or name a queue: "
                                "LPT1=cups:QUEUE)\nstatus=0\n"
                              : "status=0\n")
            << answer;
    }
    // A named queue needs no default printer.
    EXPECT_EQ(run_command("LPT1=cups:Office PATH=" + dir + ":$PATH setsid " + transfer +
                          " 2>&1 </dev/null"),
              "cups:Office\n");
    run_command("rm -rf " + dir);
}

}  // namespace
