// The click dispatch: the gates every click passes before the active tool
// takes it, and the raw picks the tools ask the canvas for.
#include <cmath>

#include "app/input/dynamic_input_controller.h"
#include "app/window/main_window.h"
#include "app/support/status_bar.h"
#include "app/tools/tool_clicks.h"
#include "core/base/number_format.h"

namespace pelmio {

void MainWindow::on_point_clicked(double wx, double wy) {
    if (!has_open_drawing()) return;
    if (dyn_input().dyn_visible()) dyn_input().dyn_cancel();
    // the print frame is placed in paper space too, before the other click rules
    if (tool_mode_ == ToolMode::PRINT_FRAME_PICK) {
        if (Tool* tool = tools_.find(tool_mode_)) tool->press({wx, wy});
        return;
    }
    if (in_paperspace() && tool_mode_ != ToolMode::SELECT) {
        status->showMessage(
            QStringLiteral("紙空間は閲覧・プロット用です。作図/編集はモデルタブで行ってください。"), 3000);
        return;
    }
    if (is_new_draw_tool(tool_mode_) && !new_drawing_allowed()) return;
    if (Tool* tool = tools_.find(tool_mode_)) tool->press({wx, wy});
}

void MainWindow::on_erase_pick(double x, double y) {
    if (!has_open_drawing()) return;
    // Raw picks: the tool that turned the canvas's erase-pick mode on takes
    // them without the gates and snaps of a click.
    if (Tool* tool = tools_.find(tool_mode_)) tool->press({x, y});
}

QString number_text(double value, int decimals, bool grouped) {
    // A value that rounds to zero shows as zero, never "-0.0".
    if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
    if (!grouped) return QString::number(value, 'f', decimals);
    return QString::fromStdString(format_thousands(value, decimals));
}

} // namespace pelmio
