// key_records.exe FILE PROGRAM [ARGUMENTS]: starts PROGRAM in this console and writes key
// records into the console's input as the lines appended to FILE ask, each line at once
// (one WriteConsoleInputW call), as the console itself makes them for an Alt+numpad entry, a
// paste or quick typing: what a terminal cannot send. Ends with PROGRAM's exit status.
//
// A line holds records separated by blanks, each d|u:KEY:CHARACTER:CONTROL in hexadecimal
// (key down or up, the virtual key code, the UTF-16 character, the control key state).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool parse_record(const std::string& word, INPUT_RECORD& record) {
    char direction = 0;
    unsigned key = 0, character = 0, control = 0;
    if (std::sscanf(word.c_str(), "%c:%x:%x:%x", &direction, &key, &character, &control) != 4 ||
        (direction != 'd' && direction != 'u')) {
        return false;
    }
    record = {};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    k.bKeyDown = direction == 'd';
    k.wRepeatCount = 1;
    k.wVirtualKeyCode = static_cast<WORD>(key);
    k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    k.uChar.UnicodeChar = static_cast<WCHAR>(character);
    k.dwControlKeyState = control;
    return true;
}

// Writes one line's records; false for a line that is no list of records.
bool write_line(HANDLE input, const std::string& line) {
    std::vector<INPUT_RECORD> records;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        const std::string word = line.substr(at, end == std::string::npos ? end : end - at);
        at = end == std::string::npos ? line.size() : end + 1;
        if (word.empty()) continue;
        INPUT_RECORD record;
        if (!parse_record(word, record)) return false;
        records.push_back(record);
    }
    DWORD written = 0;
    return records.empty() || (WriteConsoleInputW(input, records.data(),
                                                  static_cast<DWORD>(records.size()), &written) &&
                               written == records.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: key_records FILE PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    std::string command_line;
    for (int i = 2; i < argc; ++i)
        command_line += std::string(i > 2 ? " " : "") + '"' + argv[i] + '"';
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "key_records: cannot start %s (error %lu)\n", command_line.c_str(),
                     GetLastError());
        return 2;
    }
    const HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    long done = 0;  // bytes of FILE already written as records
    std::string pending;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
        FILE* file = std::fopen(argv[1], "rb");
        if (file == nullptr) continue;
        std::fseek(file, done, SEEK_SET);
        int c;
        while ((c = std::fgetc(file)) != EOF) {
            ++done;
            if (c == '\r') continue;
            if (c != '\n') {
                pending += static_cast<char>(c);
                continue;
            }
            if (!write_line(input, pending)) {
                std::fprintf(stderr, "key_records: cannot write the records '%s'\n",
                             pending.c_str());
                TerminateProcess(process.hProcess, 2);
                return 2;
            }
            pending.clear();
        }
        std::fclose(file);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
