#pragma once
// The size a top-level window or large dialog opens at on the screen it is on.
#include <QSize>

namespace pelmio {

/// Fits the wanted window size into the available screen area less
/// `margin`, but never below 640 × 400, so that the status bar stays above
/// the task bar on small or high-DPI screens.
QSize fit_window_size(int want_w, int want_h, int avail_w, int avail_h, int margin = 40);

} // namespace pelmio
