/*
 * Tells the rest of the program about its own running executable, straight from the Win32 API: its
 * load address, its bare name and its arguments, the texts in UTF-8.
 */
#include "platform/program_image.h"

#include <windows.h>

// It needs the types of <windows.h>.
#include <shellapi.h>

#include <cstring>

#include "platform/windows/utf16.h"

namespace console {

uintptr_t program_code_base() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

const char* program_name() {
    static std::string name;
    if (name.empty()) {
        // The wide name: the ANSI one turns letters its code page lacks into '?'.
        std::wstring path(MAX_PATH, L'\0');
        DWORD n = 0;
        // A result equal to the buffer's size means the path was cut off, so the buffer doubles,
        // 260 to 520 and on, until the path fits or the size reaches 32768.
        while ((n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
                   path.size() &&
               path.size() < 32768) {
            path.resize(path.size() * 2);
        }
        path.resize(n);
        name = utf8_from_utf16(path.substr(path.find_last_of(L"\\/") + 1));
        if (name.size() >= 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) {
            name.resize(name.size() - 4);
        }
    }
    return name.c_str();
}

std::vector<std::string> program_arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return arguments;
    // Starts at 1, since entry 0 is the program itself.
    for (int i = 1; i < count; ++i) arguments.push_back(utf8_from_utf16(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace console
