#include "platform/program_image.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace console {

uintptr_t program_code_base() {
    return reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
}

const char* program_name() {
    static char name[MAX_PATH] = "";
    if (name[0] == '\0') {
        char path[MAX_PATH];
        const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
        const char* start = path;
        for (DWORD i = 0; i < n; ++i) {
            if (path[i] == '\\' || path[i] == '/') start = path + i + 1;
        }
        std::snprintf(name, sizeof name, "%s", start);
        if (char* dot = std::strrchr(name, '.'); dot != nullptr && _stricmp(dot, ".exe") == 0) {
            *dot = '\0';
        }
    }
    return name;
}

}  // namespace console
