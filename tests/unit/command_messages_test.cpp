// What a printer command said, read back from its file through the system-call seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>

#include "platform/posix/printer_command.h"

namespace console {
namespace {

// A file that answers each read as scripted: some bytes, or a failure with an errno. When
// the script runs out the file is at its end.
struct ScriptedFile {
    struct Read {
        std::string bytes;
        int error = 0;
    };
    std::deque<Read> reads;
    int calls = 0;

    off_t lseek(int, off_t, int) { return 0; }
    ssize_t read(int, void* into, size_t n) {
        // A loop that keeps reading after a failure would come back for ever.
        if (++calls > 100) {
            ADD_FAILURE() << "read again and again";
            return 0;
        }
        if (reads.empty()) return 0;
        Read next = reads.front();
        reads.pop_front();
        if (next.error != 0) {
            errno = next.error;
            return -1;
        }
        const size_t taken = std::min(n, next.bytes.size());
        std::copy_n(next.bytes.data(), taken, static_cast<char*>(into));
        return static_cast<ssize_t>(taken);
    }
};

std::string messages(ScriptedFile& file) {
    char buffer[kCommandMessageBytes];
    return std::string(buffer, first_message_lines(file, 3, buffer));
}

TEST(CommandMessages, ReadsOnAfterAnInterruptionAndKeepsWhatCameBeforeAFailure) {
    struct Case {
        const char* name;
        std::deque<ScriptedFile::Read> reads;
        std::string shown;
    } cases[] = {
        {"in pieces", {{"lp: "}, {"queue stopped\n"}}, "lp: queue stopped\n"},
        {"interrupted", {{"lp: "}, {"", EINTR}, {"queue stopped\n"}}, "lp: queue stopped\n"},
        {"interrupted first", {{"", EINTR}, {"", EINTR}, {"ok\n"}}, "ok\n"},
        {"read error", {{"lp: printer"}, {"", EIO}, {"never read\n"}}, "lp: printer"},
        {"read error at once", {{"", EIO}}, ""},
    };
    for (Case& c : cases) {
        ScriptedFile file{c.reads};
        EXPECT_EQ(messages(file), c.shown) << c.name;
        EXPECT_LE(file.calls, 5) << c.name;
    }
}

TEST(CommandMessages, FirstTwentyLinesAtMost) {
    std::string said;
    for (int line = 1; line <= 30; ++line) said += "line " + std::to_string(line) + "\n";
    ScriptedFile file{{{said}}};
    const std::string shown = messages(file);
    EXPECT_EQ(shown, said.substr(0, said.find("line 21")));
    ScriptedFile endless{{{std::string(10000, 'x')}, {std::string(10000, 'y')}}};
    EXPECT_EQ(messages(endless), std::string(kCommandMessageBytes, 'x'));
}

}  // namespace
}  // namespace console
