#pragma once

#include <string>

#include "core/screen_model.h"

namespace console {

// Where the program's screen is shown: a terminal that takes escape sequences, or a surface
// of cells (the web page, a console drawn by its cell calls). The program layer presents its
// model whenever the user should see it; each display brings what it shows up to the model.
class Display {
  public:
    virtual ~Display() = default;

    // Shows the model as it is now, with the bell tones it rang; takes its bells and its
    // pending scrolls and clears.
    virtual void present(ScreenModel& model) = 0;
    // What is shown is no longer known (a resize, a stop and continue): the next present
    // draws everything anew, on a screen of this size.
    virtual void invalidate(int rows, int cols) = 0;
    // Undoes what the display changed in how the screen behaves (modes, the cursor's shape);
    // once, whichever way out comes first.
    virtual void restore() = 0;
};

// What a screen too small for the program shows in place of it, until it is large enough
// again: a short German line, cut to the screen's width.
std::string too_small_notice(int width, int cols);

}  // namespace console
