#include "app/main_window.h"

namespace pelmio {

// Filled by the offset tool's right-click repeat.
bool MainWindow::_offset_right_pick(double, double) { return false; }

} // namespace pelmio
