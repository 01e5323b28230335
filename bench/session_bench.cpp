// Plays fixed sessions of each program in a pseudo-terminal of its own (80x25) and measures
// start-up, bytes and write calls on the terminal, and peak memory, against a baseline that
// only opens the terminal, writes the final screen once and reads one key.
//
//   build/bin/session_bench [runs [bin_dir]]   (run from the build directory's parent; the
//                                              programs from bin_dir, default build/bin)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// play() handles steps strictly in order: it looks for wait_for in the output after the previous
// match, then writes send to the terminal as if typed. The match is on raw bytes, so the text must
// reach the terminal in one unbroken run.
struct Step {
    std::string wait_for;  // text the program shows before the answer is sent
    std::string send;
};

// One scripted run. The steps drive play(), while the transcript only feeds content_bytes() and
// final_screen(); play() never compares it with the output, so a change to a program's text must
// be carried over here by hand.
struct Session {
    std::string name;
    std::vector<Step> steps;
    std::vector<std::string> transcript;  // every line the program writes, typed echo included
    bool printer = false;
};

// What one play() yields. first_prompt_ms stays 0 when the first step's text does not show up.
// Both times count from just before the fork, so process creation and exec are included.
struct Measurement {
    double first_prompt_ms = 0;
    double total_ms = 0;
    size_t terminal_bytes = 0;
    long write_calls = 0;
    long peak_kb = 0;
};

double now_ms() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Reads the kernel's per-process counters, lines of a name and a number such as "syscw: 42". The
// /proc entry lasts only until the process is reaped, so play() calls this before wait4(). Gives
// -1 when the file can't be read or lacks the line.
long syscalls_written(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
        if (key == "syscw:") return value;
    }
    return -1;
}

size_t content_bytes(const Session& s) {
    size_t n = 0;
    for (const std::string& line : s.transcript) n += line.size() + 2;
    return n;
}

// Runs one program as a child on a new pty and acts as its user from the master side. The order
// matters: size the pty, fork, answer prompts, wait for the exit, drain the pty, read /proc, and
// only then reap with wait4().
Measurement play(const std::vector<std::string>& argv, const Session& session,
                 const std::string& printer_file) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    const std::string slave_name = ptsname(master);
    // 25 rows, 80 columns; set before the fork so the program finds the size in place at start-up.
    winsize size{25, 80, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
    // Removes the previous run's printer file so that its size can't be counted for this run.
    unlink(printer_file.c_str());

    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        // A new session has no controlling terminal, and only a session leader may claim one with
        // TIOCSCTTY. Without both steps, opening /dev/tty, as the baseline does, wouldn't reach
        // this pty.
        setsid();
        const int slave = open(slave_name.c_str(), O_RDWR);
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (session.printer) setenv("LPT1", printer_file.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv() fails. _exit() skips flushing the stdio buffers copied by the
        // fork, which could otherwise print the parent's pending table rows twice.
        _exit(127);
    }

    Measurement m;
    std::string output;
    size_t step = 0;
    // Where the next prompt search starts in output. Without it the lotto session's second
    // "NOCHMALS (J/N)?" would match the first one again.
    size_t searched = 0;
    // The pty answers as xterm does when the program asks for its cursor style and device
    // attributes: a real terminal answers, and one that did not would make a short run wait
    // for the answers at its end.
    bool answered = false;
    constexpr std::string_view kAnswers = "\x1bP1$r2 q\x1b\\\x1b[?64;1;2;6;22c";
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
        // The whole of output is searched, since the query's bytes may be split over two reads;
        // the flag keeps the answer to one per run.
        if (!answered && output.find("\x1b[c") != std::string::npos) {
            answered = true;
            if (write(master, kAnswers.data(), kAnswers.size()) < 0) break;
        }
        while (step < session.steps.size()) {
            const size_t at = output.find(session.steps[step].wait_for, searched);
            if (at == std::string::npos) break;
            if (step == 0) m.first_prompt_ms = now_ms() - start;
            searched = at + session.steps[step].wait_for.size();
            const std::string& send = session.steps[step].send;
            if (write(master, send.data(), send.size()) < 0) break;
            ++step;
        }
        if (step == session.steps.size()) {
            // WNOHANG makes this a mere look: with the child still running it returns 0 and leaves
            // si_pid at 0, hence the second test. WNOWAIT leaves an exited child unreaped, so its
            // /proc entry and resource usage remain for the reads below.
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 &&
                info.si_pid == pid) {
                break;
            }
        }
    }
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    m.total_ms = now_ms() - start;
    // Whatever is still in the pty belongs to the session too.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
    }
    m.write_calls = syscalls_written(pid);
    if (session.printer) {
        std::ifstream printed(printer_file, std::ios::binary | std::ios::ate);
        m.write_calls -= static_cast<long>(printed.tellg());  // one write per printed byte
    }
    rusage usage{};
    int status = 0;
    // Reaps the child, after which its /proc entry is gone; on Linux ru_maxrss is in kilobytes.
    wait4(pid, &status, 0, &usage);
    m.peak_kb = usage.ru_maxrss;
    m.terminal_bytes = output.size();
    // SESSION_BENCH_DUMP=DIR keeps what each program wrote, to see where the bytes go.
    if (const char* dump = std::getenv("SESSION_BENCH_DUMP"); dump != nullptr) {
        const std::string name = argv[0].substr(argv[0].rfind('/') + 1);
        std::ofstream(std::string(dump) + "/" + name + ".bytes", std::ios::binary) << output;
    }
    close(master);
    if (step != session.steps.size()) {
        std::fprintf(stderr, "%s: stopped at step %zu waiting for '%s'\n", session.name.c_str(),
                     step, step < session.steps.size() ? session.steps[step].wait_for.c_str() : "");
    }
    return m;
}

// Takes a copy because sorting reorders it. v must not be empty, which main() ensures with at
// least one run. For an even count this is the upper of the two middle values: index 2 of 4.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// --- The sessions -----------------------------------------------------------------------

void add_lines(std::vector<std::string>& t, std::initializer_list<std::string> lines) {
    t.insert(t.end(), lines);
}

Session lotto_session() {
    Session s{"lotto", {}, {}, false};
    add_lines(s.transcript, {"Haben Sie Ihren Lottoschein vorliegen?", "", "",
                             "        H I E R   S I N D  I H R E           ", "", "",
                             " L O T T O Z A H L E N   6  A U S  4 9 :", ""});
    const char* draws[] = {" 9  10  16  22  27  41 ", " 2  19  22  24  32  41 ",
                           " 20  22  25  29  34  44 "};
    const char* answers[] = {"J", "J", "N"};
    for (int i = 0; i < 3; ++i) {
        add_lines(s.transcript, {draws[i], "", "", "     V I E L    G L Ü C K  !!!!     ", "", "",
                                 std::string("NOCHMALS (J/N)? ") + answers[i], ""});
        s.steps.push_back({"NOCHMALS (J/N)?", std::string(answers[i]) + "\r"});
    }
    s.transcript.emplace_back();  // the end's line end
    return s;
}

// The script is fixed, so it fits only a game whose number is 9: 25 is too big, 60 out of range, 5
// too small, 9 wins. All four entries count as tries, hence the 4 in the closing line.
Session guess_session() {
    Session s{"guess", {}, {}, false};
    const std::string prompt = "WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN? ";
    add_lines(s.transcript,
              {"    G E H E I M Z A H L   E R R A T E N   ", "", "",
               "BIST DU FÜR EIN KLEINES SPIELCHEN BEREIT? (J/N)", "J/N? J", "DAS IST GUT!",
               "ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!", ""});
    s.steps.push_back({"J/N?", "J\r"});
    const std::pair<const char*, const char*> guesses[] = {
        {"25", "DIE EINGEGEBENE ZAHL IST ZU GROSS"},
        {"60", "EINE ZAHL ZWISCHEN 1 UND 50 HABE ICH GESAGT!"},
        {"5", "DIE EINGEGEBENE ZAHL IST ZU KLEIN"},
        {"9", nullptr}};
    for (const auto& [typed, reply] : guesses) {
        add_lines(s.transcript, {"", prompt + typed, "", ""});
        if (reply) s.transcript.emplace_back(reply);
        s.steps.push_back({"GEZOGEN?", std::string(typed) + "\r"});
    }
    add_lines(s.transcript, {"", "", "SEHR GUT! G E W O N N E N !  DU BENÖTIGTEST 4 VERSUCHE", "",
                             "", "MÖCHTEST DU EIN WEITERES SPIEL? (J/N)? N", "", "",
                             "DAS SPIEL IST DAMIT BEENDET!", ""});
    s.steps.push_back({"SPIEL? (J/N)?", "N\r"});
    return s;
}

// The one session with a printer. Twelve entries follow the opening RETURN, each waiting for its
// prompt plus "?", such as "NACHNAME?", and sending the value with a carriage return.
Session transfer_session() {
    Session s{"transfer", {}, {}, true};
    add_lines(s.transcript, {"Nachfolgend können Sie einen Überweisungsauftrag ausfüllen.",
                             "",
                             "",
                             "Bitte zuerst Ihren Überweisungsvordruck in den Drucker einlegen, ",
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
                             "Weiter?  Dann bitte   RETURN   drücken? ",
                             "EINGABE DER EMPFÄNGERANGABEN",
                             ""});
    s.steps.push_back({"drücken?", "\r"});
    const std::pair<const char*, const char*> entries[] = {
        {"NACHNAME", "Müller"},
        {"VORNAME", "Hans"},
        {"EMPFÄNGERADRESSE", "Hauptstraße 1 in Köln"},
        {"KONTONUMMER", "1234567890"},
        {"BEI WELCHER BANK", "Sparkasse Köln"},
        {"BANKLEITZAHL", "60050101"},
        {"VERWENDUNGSZWECK ZEILE 1", "Rechnung 4711"},
        {"VERWENDUNGSZWECK ZEILE 2", "vom 1.12.2026"},
        {"VERWENDUNGSZWECK ZEILE 3", "Danke"},
        {"BETRAG", "150"},
        {"ABSENDER", "Erika Mustermann"},
        {"DATUM", "16.12.2026"}};
    for (const auto& [prompt, value] : entries) {
        s.transcript.push_back(std::string(prompt) + "? " + value);
        if (std::string(prompt) != "DATUM") s.transcript.emplace_back();
        s.steps.push_back({std::string(prompt) + "?", std::string(value) + "\r"});
    }
    s.transcript.emplace_back();
    return s;
}

// The last 24 rows the session leaves on the screen, for the baseline to write at once.
std::string final_screen(const Session& s) {
    // 24 rows and not 25: every row ends in CR LF, so after 24 the cursor stands on row 25 and
    // nothing has scrolled. The min keeps the start index from wrapping when the transcript is
    // shorter.
    const size_t rows = std::min<size_t>(s.transcript.size(), 24);
    std::string text;
    for (size_t i = s.transcript.size() - rows; i < s.transcript.size(); ++i) {
        text += s.transcript[i] + "\r\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // The programs may come from another build (the runtime linked dynamically, say); the
    // baseline always comes from this one.
    const std::string bin = argc > 2 ? std::string(argv[2]) + "/" : "build/bin/";
    const std::string baseline_bin = "build/bin/";
    const std::string printer_file = "/tmp/session-bench-printer.prn";
    const std::string screen_file = "/tmp/session-bench-screen.txt";

    std::printf(
        "| program | first prompt ms (baseline) | ratio | end ms (baseline) | ratio | "
        "terminal bytes | content bytes | ratio | write calls | key waits | "
        "peak RSS KB (baseline) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Session& session : {lotto_session(), guess_session(), transfer_session()}) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the baseline reads it.
        std::ofstream(screen_file, std::ios::binary) << final_screen(session);
        // The baseline's only step waits for the screen's first 20 bytes and sends the one key it
        // reads. A cut inside a UTF-8 character does no harm, since the search compares bytes.
        const Session baseline{"baseline", {{final_screen(session).substr(0, 20), "x"}}, {}, false};
        std::vector<double> first, total, base_first, base_total;
        // Bytes, write calls and peak memory are reported from the last round alone; only the
        // times are medians.
        Measurement last, base_last;
        for (int r = 0; r < runs; ++r) {
            last = play({bin + session.name}, session, printer_file);
            first.push_back(last.first_prompt_ms);
            total.push_back(last.total_ms);
            base_last =
                play({baseline_bin + "session_baseline", screen_file}, baseline, printer_file);
            base_first.push_back(base_last.first_prompt_ms);
            base_total.push_back(base_last.total_ms);
        }
        size_t key_waits = 0;
        // Counts the bytes typed, Enter's included: lotto's three answers of a letter and a
        // carriage return give 6.
        for (const Step& step : session.steps) key_waits += step.send.size();
        const double content = static_cast<double>(content_bytes(session));
        std::printf(
            "| %s | %.2f (%.2f) | %.2f | %.2f (%.2f) | %.2f | %zu | %.0f | %.2f | %ld | %zu | "
            "%ld (%ld) |\n",
            session.name.c_str(), median(first), median(base_first),
            median(first) / median(base_first), median(total), median(base_total),
            median(total) / median(base_total), last.terminal_bytes, content,
            static_cast<double>(last.terminal_bytes) / content, last.write_calls, key_waits,
            last.peak_kb, base_last.peak_kb);
    }
    return 0;
}
