#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace console {

// Where the program's code was placed for this run: run-time error reports give a call
// site as an offset from it, the same in every run.
uintptr_t program_code_base();

// The name the program was started by, without its folder (and on Windows its ".exe"): for
// messages and the usage line.
const char* program_name();

// The program's arguments after its name, as UTF-8 for messages: on Windows from the wide
// command line, since `argv` there is in the ANSI code page and loses what it lacks.
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace console
