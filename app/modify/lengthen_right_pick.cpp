/*
 * Leaves the lengthen tool for selection and reports it; returns false without a drawing or in
 * another tool.
 */
#include "app/main_window.h"
#include "app/status_bar.h"

namespace pelmio {

bool MainWindow::_lengthen_right_pick(double, double) {
    if (!has_open_drawing() || tool_mode != ToolMode::LENGTHEN) return false;
    _set_tool(ToolMode::SELECT);
    status->showMessage(QStringLiteral("長さ変更を終了しました"), 3000);
    return true;
}

} // namespace pelmio
