// Terminal bytes, with time passing between them, through the key decoder into the line
// editor: nothing may crash, and the editor must keep its own invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/line_editor.h"
#include "core/screen_model.h"
#include "keys/key_decoder.h"

using namespace console;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ScreenModel screen(data[0] % 2 == 0 ? 80 : 40);
    screen.set_cursor(1 + data[1] % 24, 1 + data[1] % screen.width());
    LineEditor editor(screen);
    editor.begin();
    KeyDecoder decoder;
    int64_t now = 0;
    for (size_t i = 2; i < size; ++i) {
        // A 0xF8 byte followed by n stands for a pause of 7n ms instead of a byte.
        if (data[i] == 0xF8 && i + 1 < size) {
            now += data[++i] * 7;
        } else {
            decoder.push(std::span(&data[i], 1), now);
        }
        while (const std::optional<int> key = decoder.next(now)) {
            if (*key != kRefusedKey && (*key < 1 || *key > 255)) std::abort();
            const EditorOutcome outcome = editor.handle_key(*key);
            if (editor.entry().size() > LineEditor::kMaxLength) std::abort();
            if (editor.cursor_index() > editor.entry().size()) std::abort();
            if (screen.cursor_row() < 1 || screen.cursor_row() > ScreenModel::kWindowRows)
                std::abort();
            if (outcome != EditorOutcome::editing) editor.begin();
        }
    }
    for (int row_25 = 1; row_25 <= screen.width(); ++row_25) {
        if (screen.cell(ScreenModel::kRows, row_25).character != ' ') std::abort();
    }
    return 0;
}
