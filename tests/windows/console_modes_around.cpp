// console_modes_around FILE PROGRAM [ARGUMENT...]: runs PROGRAM in this console and writes to
// FILE the console's input and output modes, code pages and cursor before and after it, then
// its exit status. A program must leave the console as it found it.
//
// The break key reaches every program of a console: this one takes it as handled, so it lives
// on to look at the console after PROGRAM ended by it.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

BOOL WINAPI break_handled(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

void write_modes(std::FILE* file) {
    DWORD input_mode = 0;
    DWORD output_mode = 0;
    CONSOLE_CURSOR_INFO cursor{};
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &input_mode) ||
        !GetConsoleMode(output, &output_mode) || !GetConsoleCursorInfo(output, &cursor)) {
        std::fprintf(file, "no console\n");
        return;
    }
    std::fprintf(file, "input mode %#lx, output mode %#lx, code pages %u %u, cursor %lu%% %s\n",
                 static_cast<unsigned long>(input_mode), static_cast<unsigned long>(output_mode),
                 GetConsoleCP(), GetConsoleOutputCP(), static_cast<unsigned long>(cursor.dwSize),
                 cursor.bVisible ? "shown" : "hidden");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: console_modes_around FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    SetConsoleCtrlHandler(break_handled, TRUE);
    std::string command;
    for (int i = 2; i < argc; ++i) command += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    write_modes(file);
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "console_modes_around: cannot start %s\n", argv[2]);
        return 2;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    write_modes(file);
    std::fprintf(file, "status %lu\n", static_cast<unsigned long>(status));
    std::fclose(file);
    return 0;
}
