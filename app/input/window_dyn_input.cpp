// The window's side of typed input: finishing a multi-point tool on an empty
// Enter, and closing the dynamic input box for it.
#include <functional>

#include "app/input/dynamic_input_controller.h"
#include "app/main_window.h"

namespace pelmio {

void MainWindow::_dyn_hide() { dyn_input().dyn_hide(); }

bool MainWindow::_finish_multipoint_tool() {
    if (Tool* tool = _tools.find(tool_mode)) {
        if (!tool->finish()) return false;
        _dyn_hide();
        return true;
    }
    const std::size_t n = _tool_points().size();
    const auto finishing = [&]() -> std::function<void()> {
        switch (tool_mode) {
        case ToolMode::SELECT_FENCE:
        case ToolMode::SELECT_WPOLY:
        case ToolMode::SELECT_CPOLY:
            if (n >= 1) return [this] { _select_shape_finish(); };
            break;
        default: break;
        }
        return {};
    }();
    if (!finishing) return false;
    _dyn_hide();
    finishing();
    return true;
}


} // namespace pelmio
