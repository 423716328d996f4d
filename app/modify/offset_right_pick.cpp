// The offset tool's right click: picks the entity under it at the last
// distance, so that a side click (or nothing, on both sides) repeats it.
#include "app/canvas/cad_viewport.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/base/number_format.h"

namespace pelmio {

bool MainWindow::_offset_right_pick(double x, double y) {
    DocumentContext* ctx = _ctx();
    if (!ctx || !_doc() || tool_mode != ToolMode::OFFSET || !(_offset_dist > 0.0)) return false;
    _prune_dead_selection();
    // A side click is awaited: the canvas's own right click may give it.
    if (!ctx->selected_entities.empty() && progress._offset_ready) return false;
    // The pick replaces the selection, whatever keys were held.
    viewport->set_click_modifiers(Qt::NoModifier);
    ctx->selected_entities.clear();
    _clear_selection_visuals();
    _pick_entity(x, y);
    if (ctx->selected_entities.empty()) return false;
    progress._offset_ready = true;
    _tool_points().clear();
    if (_offset_both) {
        _execute_offset(std::nullopt);
    } else {
        status->showMessage(QStringLiteral("[オフセット] 前回の距離 %1 で選択 → オフセットしたい側をクリック | "
                                           "距離を変える: 左クリックで選び直す")
                                .arg(QString::fromStdString(format_general(_offset_dist))),
                            0);
    }
    return true;
}

} // namespace pelmio
