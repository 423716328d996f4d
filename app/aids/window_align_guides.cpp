// Alignment guides of a move drag: the levels of the other entities' straight
// sides, and the snap of the moved selection's box onto them.
#include "app/main_window.h"

namespace pelmio {

void MainWindow::_collect_align_levels(const std::unordered_set<const dxf::Entity*>&) {
    if (!viewport) return;
    viewport->_align_levels_x.clear();
    viewport->_align_levels_y.clear();
}

MainWindow::MoveGuideAdjust MainWindow::_move_guide_adjust(double dx, double dy) { return {dx, dy, {}}; }

} // namespace pelmio
