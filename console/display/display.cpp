/*
 * Builds the one-line notice for a screen that is too small, cut to its columns; cols below 1
 * leaves it whole.
 */
#include "display/display.h"

namespace console {

std::string too_small_notice(int width, int cols) {
    std::string notice = "Fenster zu klein: mindestens " + std::to_string(width) + " x " +
                         std::to_string(ScreenModel::kWindowRows) + " Zeichen";
    if (cols >= 1 && notice.size() > static_cast<size_t>(cols))
        notice.resize(static_cast<size_t>(cols));
    return notice;
}

}  // namespace console
