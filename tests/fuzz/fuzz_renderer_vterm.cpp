// Random screen operations and terminal sizes: libvterm, replaying the renderer's bytes,
// must show exactly the model, and so must the screen the Windows console edition plays
// them on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "../support/renderer_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string difference = console::check_renderer_against_vterm({data, size});
    if (difference.empty())
        difference = console::check_renderer_against_played_screen({data, size});
    if (!difference.empty()) {
        std::fprintf(stderr, "%s\n", difference.c_str());
        std::abort();
    }
    return 0;
}
