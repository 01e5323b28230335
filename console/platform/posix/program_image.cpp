#include "platform/program_image.h"

#include <errno.h>

extern "C" const char __executable_start[];  // the linker's mark of the program's first byte

namespace console {

uintptr_t program_code_base() {
    return reinterpret_cast<uintptr_t>(__executable_start);
}

const char* program_name() {
    return program_invocation_short_name;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace console
