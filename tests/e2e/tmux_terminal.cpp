/*
 * Runs a program inside a tmux server of its own and steers it with tmux commands issued through
 * the shell. The constructor makes a temporary directory and starts a shell wrapper there; input
 * then goes in by send-keys, and the screen comes back by capture-pane. Whatever the screen cannot
 * show passes through small files in that directory: the wrapper's side leaves notes such as
 * status and stopped, and the test answers with go and resume. Since the two sides share no other
 * signal, the waiting methods poll screen or files until a deadline. The destructor ends the
 * server before it deletes the directory.
 */
#include "tmux_terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Joined with the process id in the socket name, so terminals of one test process, or of several
// at once, never share a tmux server.
int session_counter = 0;

// Tabs stay: "ab \r\n" becomes "ab", a line of blanks becomes empty.
std::string rstrip(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// The output is returned even when the command failed, so a caller that goes on works with
// whatever was printed until then.
std::string run_command(const std::string& command, CommandMayFail may_fail) {
    // What the command says on standard error goes to a file of its own, so that a command
    // that fails cannot pass for one that printed nothing.
    char pattern[] = "/tmp/console-e2e-stderr-XXXXXX";
    // mkstemp writes the final name into the array itself, so the path can be taken from it only
    // after this call.
    const int err_fd = mkstemp(pattern);
    if (err_fd < 0) {
        ADD_FAILURE() << "no file for the standard error of: " << command;
        return "";
    }
    // Only the name is needed from here on; the shell opens the file again by its path.
    close(err_fd);
    const std::string err_path = pattern;
    std::string output;
    // The braces make the redirection cover a whole list or pipeline, not just its last command;
    // the newline ends the command before the closing brace.
    FILE* pipe = popen(("{ " + command + "\n} 2> " + shell_quote(err_path)).c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "could not start: " << command;
        unlink(err_path.c_str());
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    // Reached after the pipe has been read to its end, so the command cannot block on a full pipe
    // while it is waited for. The result is a wait status, not an exit status: exit 3 shows as
    // 768.
    const int status = pclose(pipe);
    const std::string said = file_contents(err_path);
    unlink(err_path.c_str());
    if (may_fail == CommandMayFail::no &&
        (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !said.empty())) {
        ADD_FAILURE() << "command failed (wait status " << status << "): " << command
                      << "\nits standard error: " << said;
    }
    return output;
}

// Within single quotes the shell leaves everything alone but the quote itself, which is written as
// close, escaped quote, reopen: it's becomes 'it'\''s'. An empty string becomes '' and so remains
// an argument. The result can be quoted again for a second shell.
std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// The program goes into the wrapper unquoted, so a caller may add arguments and redirections to
// it. The setup text is also pasted in as it stands and must end with its own separator, or the
// words after it become its arguments.
TmuxTerminal::TmuxTerminal(const std::string& program, Options options) {
    char pattern[] = "/tmp/console-e2e-XXXXXX";
    directory_ = mkdtemp(pattern);
    socket_ = "console-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++session_counter);
    // A form kept after a failed print goes to the run's own folder, not the user's.
    std::string environment = "XDG_STATE_HOME=" + shell_quote(directory_ + "/state") + " ";
    // These come after the default XDG_STATE_HOME, and of two assignments to one name the shell
    // keeps the later, so a test can choose its own folder. Names stay unquoted, since the shell
    // would not take a quoted name for an assignment.
    for (const auto& [name, value] : options.environment) {
        environment += name + "=" + shell_quote(value) + " ";
    }
    const std::string d = shell_quote(directory_);
    // The wrapper is a shell with job control, as a user's is: the program runs as a
    // foreground job of its own, under the exit reporter, which notes its pid and whether it
    // exited or died of a signal. The wrapper notes the terminal settings before and after
    // and the exit status, and stays so the last screen can be read. When the program
    // stops, the wrapper waits for the test to say "resume", then brings it back to the
    // foreground as fg does.
    const std::string wrapper =
        "cd " + d + " && stty -g > stty_before; set -m; " + options.setup +
        (options.held ? "until [ -e go ]; do sleep 0.02; done; " : "") + environment +
        shell_quote(std::string(CONSOLE_BIN_DIR) + "/exit_reporter") + " " + program +
        " & { while :; do fg > /dev/null; s=$?; [ $s -ne 148 ] && break; "
        "touch stopped; until [ -e resume ]; do sleep 0.02; done; rm -f resume stopped; done; "
        "} 2> /dev/null; echo $s > status.tmp; stty -g > stty_after; mv status.tmp status; "
        "exec sleep 600";
    // Two shells read this line, the one of run_command and the one tmux starts, hence the nested
    // quoting. The empty configuration keeps the user's tmux settings out of the test.
    tmux("-f /dev/null new-session -d -x " + std::to_string(options.width) + " -y " +
         std::to_string(options.height) + " " + shell_quote("sh -c " + shell_quote(wrapper)));
    tmux("set-option -g status off");
    // The status line is switched off after the start; let the pane take the full height.
    tmux("resize-window -x " + std::to_string(options.width) + " -y " +
         std::to_string(options.height));
}

// The server goes first, so that the wrapper and the program are not left at work in a directory
// being removed.
TmuxTerminal::~TmuxTerminal() {
    tmux("kill-server");
    run_command("rm -rf " + shell_quote(directory_));
}

// The arguments reach a shell as they are, so callers quote what they pass. A tmux error fails the
// test through run_command.
std::string TmuxTerminal::tmux(const std::string& arguments) const {
    return run_command("tmux -L " + socket_ + " " + arguments);
}

void TmuxTerminal::keys(const std::vector<std::string>& names) {
    std::string args;
    for (const std::string& n : names) {
        args += ' ';
        args += shell_quote(n);
    }
    tmux("send-keys" + args);
}

// With -l the word Enter is typed as five letters instead of pressing the key; the -- lets a text
// begin with a dash.
void TmuxTerminal::type(const std::string& text) {
    tmux("send-keys -l -- " + shell_quote(text));
}

void TmuxTerminal::answer(const std::string& text) {
    if (!text.empty()) type(text);
    keys({"Enter"});
}

// Filled up to 25 entries, so row(1) to row(25) can be asked for even when tmux gave fewer lines
// or none; beyond the end, row() throws.
std::vector<std::string> TmuxTerminal::rows() const {
    std::vector<std::string> out;
    std::istringstream in(tmux("capture-pane -p -N"));
    for (std::string line; std::getline(in, line);) out.push_back(rstrip(line));
    while (out.size() < 25) out.emplace_back();
    return out;
}

std::string TmuxTerminal::styled() const {
    return tmux("capture-pane -p -N -e");
}

// tmux counts from 0. If its answer cannot be read, the result is row 1, column 1, hidden.
TmuxTerminal::Cursor TmuxTerminal::cursor() const {
    std::istringstream in(tmux("display -p '#{cursor_x} #{cursor_y} #{cursor_flag}'"));
    int x = 0, y = 0, flag = 0;
    in >> x >> y >> flag;
    return {y + 1, x + 1, flag != 0};
}

// The two flags are printed side by side and must agree; "10" or "01" fails the test instead of
// passing for either mode.
bool TmuxTerminal::keypad_transmit() const {
    const std::string flags = tmux("display -p '#{keypad_cursor_flag}#{keypad_flag}'");
    if (flags.rfind("11", 0) == 0) return true;
    if (flags.rfind("00", 0) == 0) return false;
    ADD_FAILURE() << "keypad flags half set or unreadable: " << flags;
    return false;
}

bool TmuxTerminal::wait_for(const std::function<bool()>& condition, int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // One last look, for a condition that came true during the final sleep; a timeout of 0 thus
    // still checks once.
    return condition();
}

bool TmuxTerminal::wait_for_row(int n, const std::string& text, int timeout_ms) const {
    return wait_for([&] { return row(n) == text; }, timeout_ms);
}

// Searches row by row, so a text that wraps onto the next row is not found.
bool TmuxTerminal::wait_for_text(const std::string& text, int timeout_ms) const {
    return wait_for(
        [&] {
            for (const std::string& r : rows()) {
                if (r.find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout_ms);
}

// row() strips the blank behind the question mark, so the comparison is with "PROMPT?". A prompt
// already answered, such as "VORNAME? Hans", does not match.
int TmuxTerminal::wait_for_prompt(const std::string& prompt, int timeout_ms) const {
    int row = 0;
    wait_for(
        [&] {
            const Cursor c = cursor();
            row = c.row;
            return c.visible && this->row(c.row) == prompt + "?";
        },
        timeout_ms);
    // Polls that failed have set the row too, so it counts only if the prompt really stands there.
    return row > 0 && this->row(row) == prompt + "?" ? row : 0;
}

// An empty file counts as not yet written, so this cannot wait for the markers made with touch.
std::string TmuxTerminal::wait_for_file(const std::string& name, int timeout_ms) const {
    std::string contents;
    wait_for([&] { return !(contents = read_file(name)).empty(); }, timeout_ms);
    return contents;
}

// "signal 15" gives 15; any other note, or none in time, gives no value.
std::optional<int> TmuxTerminal::wait_for_signal_death(int timeout_ms) const {
    const std::string ended_by = wait_for_file("ended_by", timeout_ms);
    if (ended_by.rfind("signal ", 0) != 0) return std::nullopt;
    return std::stoi(ended_by.substr(7));
}

// The wrapper renames status into place after writing stty_after, so once this returns a value the
// number is whole and the later settings can be read.
std::optional<int> TmuxTerminal::wait_for_exit(int timeout_ms) const {
    const std::string status = wait_for_file("status", timeout_ms);
    if (status.empty()) return std::nullopt;
    return std::stoi(status);
}

// The pid may not be noted yet right after the start, so this waits for it; if it never comes, no
// signal is sent.
void TmuxTerminal::send_signal(int signal) const {
    std::string pid;
    wait_for([&] { return !(pid = read_file("pid")).empty(); });
    if (!pid.empty()) kill(std::stoi(pid), signal);
}

char TmuxTerminal::program_state() const {
    const std::string pid = read_file("pid");
    if (pid.empty()) return '?';
    const std::string stat =
        file_contents_if_any("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
    // The line reads like "123 (name) S ...", and the name may itself hold blanks and parentheses,
    // so the state is found from the last one. A process that is gone gives '?'.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

void TmuxTerminal::reset_terminal() const {
    tmux("send-keys -R");
}

// The marker is empty, so its existence is tested rather than its contents.
bool TmuxTerminal::wait_until_stopped() const {
    return wait_for([&] { return access((directory_ + "/stopped").c_str(), F_OK) == 0; });
}

// The wrapper removes this marker only after a stop. Called before one, it would stay and let the
// next stop continue at once.
void TmuxTerminal::resume() const {
    run_command("touch " + shell_quote(directory_ + "/resume"));
}

void TmuxTerminal::release() const {
    run_command("touch " + shell_quote(directory_ + "/go"));
}

void TmuxTerminal::resize(int width, int height) const {
    tmux("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height));
}

// The path is quoted once for tmux's shell and the whole command once more for ours. With -o a
// second call closes the pipe instead of opening another.
void TmuxTerminal::record_output() const {
    tmux("pipe-pane -o " + shell_quote("cat >> " + shell_quote(directory_ + "/output")));
}

std::string TmuxTerminal::recorded_output() const {
    return read_file("output");
}

// The settings the wrapper noted; a note it never wrote fails the test rather than equal
// the other missing one.
std::string TmuxTerminal::stty_before() const {
    return rstrip(file_contents(directory_ + "/stty_before"));
}
std::string TmuxTerminal::stty_after() const {
    return rstrip(file_contents(directory_ + "/stty_after"));
}

// Reads the settings from outside through the pane's device, so the running program takes no part.
std::string TmuxTerminal::stty_now() const {
    const std::string tty = rstrip(tmux("display -p '#{pane_tty}'"));
    return rstrip(run_command("stty -g -F " + shell_quote(tty)));
}

std::string file_contents_if_any(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    if (in) s << in.rdbuf();
    return s.str();
}

std::string file_contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return "";
    }
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TmuxTerminal::read_file(const std::string& name) const {
    return file_contents_if_any(directory_ + "/" + name);
}

// Begins with a newline so that row 1 lines up with the rest under a failure message; numbers
// below 10 get a blank in front.
std::string TmuxTerminal::dump() const {
    std::string s = "\n";
    int n = 0;
    for (const std::string& r : rows()) {
        ++n;
        if (n < 10) s += ' ';
        s += std::to_string(n) + "|" + r + "\n";
    }
    return s;
}
