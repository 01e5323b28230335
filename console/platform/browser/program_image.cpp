#include "platform/program_image.h"

namespace console {

// WebAssembly code has no address of its own: call sites count from 0.
uintptr_t program_code_base() {
    return 0;
}

}  // namespace console
