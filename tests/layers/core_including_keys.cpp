// A file of the core layer that reaches up into the keys layer: it must not build with the
// core's include roots, and builds with the keys layer's (which may use the core).
#include "core/screen_model.h"
#include "keys/key_decoder.h"

int main() {
    console::KeyDecoder decoder;
    console::ScreenModel model;
    return model.width() == 80 && !decoder.deadline() ? 0 : 1;
}
