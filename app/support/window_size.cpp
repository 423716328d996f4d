/*
 * Limits width and height independently of each other.
 */
#include "app/support/window_size.h"

#include <algorithm>

namespace pelmio {

QSize fit_window_size(int want_w, int want_h, int avail_w, int avail_h, int margin) {
    // The minimum wins: wanting 1000 with 600 available and margin 40 gives 560, then 640.
    const int width = std::max(640, std::min(want_w, std::max(1, avail_w - margin)));
    const int height = std::max(400, std::min(want_h, std::max(1, avail_h - margin)));
    return {width, height};
}

} // namespace pelmio
