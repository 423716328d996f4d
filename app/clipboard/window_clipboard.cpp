// The base-point copy and paste tools: their clicks copy and paste through
// the window's clipboard controller.
#include "app/clipboard/window_clipboard.h"

#include "app/clipboard/clipboard_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "core/document_context.h"

namespace pelmio {

// No step counter is kept: the selection decides what a click means. With nothing selected the
// click picks, and the next one, finding a selection, becomes the base point.
void copy_base_click(MainWindow& w, ToolMode, double x, double y) {
    DocumentContext* ctx = w._ctx();
    if (!ctx) return;
    w._prune_dead_selection();
    if (ctx->selected_entities.empty()) {
        w._pick_entity(x, y);
        w.status->showMessage(ctx->selected_entities.empty() ? QStringLiteral("[基点コピー] 先に図形を選択してください")
                                                             : QStringLiteral("[基点コピー] 基点(掴む位置)をクリック"),
                              0);
        return;
    }
    w.clipboard().copy_selection();
    // Must follow copy_selection, which clears the base point; set earlier, it would be lost.
    process_clipboard().base = dxf::Vec2{x, y};
    // The tool switch shows its own prompt; the result comes after it.
    w._set_tool(ToolMode::SELECT);
    w.status->showMessage(QStringLiteral("📌 基点コピー完了 (基点 %1,%2) — [基点貼り付け](PB)で配置できます")
                              .arg(QString::number(x, 'f', 1), QString::number(y, 'f', 1)),
                          5000);
}

void paste_base_click(MainWindow& w, ToolMode, double x, double y) {
    const clipboard::ClipboardState& state = process_clipboard();
    if (state.specs.empty()) {
        w.status->showMessage(QStringLiteral("[基点貼り付け] クリップボードが空です (基点コピー/Ctrl+C を先に)"), 3000);
        return;
    }
    // After a plain copy there is no base point, and the lower left corner of the recipes stands
    // in. With base (10, 20) and a click at (110, 50), each recipe moves by (100, 30).
    const dxf::Vec2 base = state.base.value_or(clipboard::specs_lower_left(state.specs));
    // The moved recipes are new ones and the clipboard keeps its own, so the next click measures
    // its shift from the same base again.
    std::vector<clipboard::EntitySpec> moved;
    moved.reserve(state.specs.size());
    for (const clipboard::EntitySpec& spec : state.specs)
        moved.push_back(clipboard::translate_spec(spec, x - base.x, y - base.y));
    w.clipboard().paste_specs(moved, QStringLiteral("基点貼り付け"));
}

} // namespace pelmio
