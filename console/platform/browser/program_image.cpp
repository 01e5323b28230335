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

}  // namespace console
