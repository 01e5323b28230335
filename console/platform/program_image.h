#pragma once

#include <cstdint>

namespace console {

// Where the program's code was placed for this run: run-time error reports give a call
// site as an offset from it, the same in every run.
uintptr_t program_code_base();

// The name the program was started by, without its folder (and on Windows its ".exe"): for
// messages and the usage line.
const char* program_name();

}  // namespace console
