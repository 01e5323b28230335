/*
 * Adapts a ScreenModel to the OutputTarget interface by forwarding each call, keeping no position
 * of its own.
 */
#pragma once

#include "core/output_target.h"
#include "core/screen_model.h"

namespace console {

class ScreenTarget final : public OutputTarget {
  public:
    explicit ScreenTarget(ScreenModel& screen) : screen_(screen) {}
    std::optional<int> width() const override { return screen_.width(); }
    int column() const override { return screen_.cursor_col() - 1; }
    void write_char(uint8_t c) override { screen_.write_char(c); }
    void end_line() override { screen_.line_end(); }

  private:
    // Not owned: the screen must outlive this target.
    ScreenModel& screen_;
};

}  // namespace console
