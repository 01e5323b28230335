#include "platform/program_image.h"

extern "C" const char __executable_start[];  // the linker's mark of the program's first byte

namespace console {

uintptr_t program_code_base() {
    return reinterpret_cast<uintptr_t>(__executable_start);
}

}  // namespace console
