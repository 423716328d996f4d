#include "app/main_window.h"

namespace pelmio {

// Filled by the lengthen tool's right-click ending.
bool MainWindow::_lengthen_right_pick(double, double) { return false; }

} // namespace pelmio
