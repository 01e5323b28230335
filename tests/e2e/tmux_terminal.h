#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A program running in a real terminal emulator (a detached tmux session of its own),
// driven by keys and read back as screen rows. Everything waits by polling the screen
// against a deadline.
class TmuxTerminal {
  public:
    struct Options {
        int width = 80;
        int height = 25;
        std::vector<std::pair<std::string, std::string>> environment;
        // Shell commands run in the program's directory before it starts.
        std::string setup;
        // The program starts only once release() is called.
        bool held = false;

        static Options sized(int width, int height) {
            Options o;
            o.width = width;
            o.height = height;
            return o;
        }
        static Options with(std::string name, std::string value) {
            Options o;
            o.environment.emplace_back(std::move(name), std::move(value));
            return o;
        }
    };
    struct Cursor {
        int row;  // 1-based
        int col;
        bool visible;
    };

    TmuxTerminal(const std::string& program, Options options);
    explicit TmuxTerminal(const std::string& program) : TmuxTerminal(program, Options{}) {}
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // Key names as tmux knows them (Enter, Left, C-c, F1, ...).
    void keys(const std::vector<std::string>& names);
    // Literal text, UTF-8.
    void type(const std::string& text);
    // Types a line and presses Enter.
    void answer(const std::string& text);

    // Rows 1..height, trailing blanks removed.
    std::vector<std::string> rows() const;
    std::string row(int n) const { return rows().at(static_cast<size_t>(n - 1)); }
    // The screen with its colours as tmux reports them (SGR sequences).
    std::string styled() const;
    Cursor cursor() const;
    // Whether the terminal is in keypad-transmit mode (application cursor keys and keypad).
    bool keypad_transmit() const;

    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 10000) const;
    bool wait_for_row(int n, const std::string& text, int timeout_ms = 10000) const;
    bool wait_for_text(const std::string& text, int timeout_ms = 10000) const;
    // Waits until the cursor mark stands right behind "PROMPT? "; returns the prompt's row,
    // or 0 when it never came.
    int wait_for_prompt(const std::string& prompt, int timeout_ms = 10000) const;
    // The program's exit status once it has ended (128 + signal when a signal ended it).
    std::optional<int> wait_for_exit(int timeout_ms = 10000) const;
    // The signal that ended the program, or none when it exited by itself.
    std::optional<int> wait_for_signal_death(int timeout_ms = 10000) const;

    void send_signal(int signal) const;
    // Starts a program that was held.
    void release() const;
    // The program's process state as the kernel shows it ('S' sleeping, 'T' stopped, ...).
    char program_state() const;
    // After a stop signal: waits until the shell has seen the program stop; then, as `fg`
    // does, resume() continues it in the foreground.
    bool wait_until_stopped() const;
    void resume() const;
    // Clears the pane as a terminal reset would, behind the program's back.
    void reset_terminal() const;
    void resize(int width, int height) const;
    // From now on, every byte the program sends to the terminal is kept; recorded_output()
    // gives what came so far.
    void record_output() const;
    std::string recorded_output() const;
    std::string stty_before() const;
    std::string stty_after() const;
    // The pane's terminal settings at this moment.
    std::string stty_now() const;
    const std::string& directory() const { return directory_; }
    std::string dump() const;  // the screen, for failure messages

  private:
    std::string tmux(const std::string& arguments) const;
    std::string read_file(const std::string& name) const;
    // A file the wrapper writes in the program's folder, once it is there (empty if never).
    std::string wait_for_file(const std::string& name, int timeout_ms) const;

    std::string socket_;
    std::string directory_;
};

// Whether a command may fail or write to standard error without failing the test.
enum class CommandMayFail { no, yes };
// Runs a shell command and returns its standard output. Unless the caller says it may, a
// command that ends with a status other than 0, by a signal, or with anything on standard
// error fails the test.
std::string run_command(const std::string& command, CommandMayFail may_fail = CommandMayFail::no);
std::string shell_quote(const std::string& s);
// A file's bytes. A file that cannot be read fails the test: its "nothing" would pass for
// a file that is there and empty.
std::string file_contents(const std::string& path);
// A file's bytes, empty when it is not there (yet): for polling and for optional files.
std::string file_contents_if_any(const std::string& path);
