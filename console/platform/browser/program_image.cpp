#include "platform/program_image.h"

#include <errno.h>

namespace console {

// WebAssembly code has no address of its own: call sites count from 0.
uintptr_t program_code_base() {
    return 0;
}

const char* program_name() {
    return program_invocation_short_name;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace console
