// The base-point copy and paste tools: the copy notes its base point in the
// clipboard state, the paste moves the copied recipes by the base's shift.
#include "app/clipboard/base_point_tools.h"

#include "app/clipboard/clipboard_controller.h"
#include "core/history/document_context.h"
#include "modules/io/clipboard/entity_spec.h"

namespace pelmio {

void BasePointTool::press(dxf::Vec2 at) {
    if (mode_ == ToolMode::COPY_BASE) copy(at);
    else paste(at);
}

void BasePointTool::copy(dxf::Vec2 at) {
    DocumentContext* ctx = host_.document();
    if (!ctx) return;
    host_.prune_selection();
    if (ctx->selected_entities.empty()) {
        host_.select_at(at);
        host_.show_status(ctx->selected_entities.empty() ? QStringLiteral("[基点コピー] 先に図形を選択してください")
                                                         : QStringLiteral("[基点コピー] 基点(掴む位置)をクリック"),
                          0);
        return;
    }
    host_.copy_selection();
    process_clipboard().base = at;
    // The tool switch shows its own prompt; the result comes after it.
    host_.set_tool(ToolMode::SELECT);
    host_.show_status(QStringLiteral("📌 基点コピー完了 (基点 %1,%2) — [基点貼り付け](PB)で配置できます")
                          .arg(QString::number(at.x, 'f', 1), QString::number(at.y, 'f', 1)),
                      5000);
}

void BasePointTool::paste(dxf::Vec2 at) {
    const clipboard::ClipboardState& state = process_clipboard();
    if (state.specs.empty()) {
        host_.show_status(QStringLiteral("[基点貼り付け] クリップボードが空です (基点コピー/Ctrl+C を先に)"), 3000);
        return;
    }
    const dxf::Vec2 base = state.base.value_or(clipboard::specs_lower_left(state.specs));
    std::vector<clipboard::EntitySpec> moved;
    moved.reserve(state.specs.size());
    for (const clipboard::EntitySpec& spec : state.specs)
        moved.push_back(clipboard::translate_spec(spec, at.x - base.x, at.y - base.y));
    host_.paste_specs(moved, QStringLiteral("基点貼り付け"));
}

void add_base_point_tools(ToolRegistry& tools, ToolHost& host) {
    for (const ToolMode mode : {ToolMode::COPY_BASE, ToolMode::PASTE_BASE})
        tools.add(mode, std::make_unique<BasePointTool>(host, mode));
}

} // namespace pelmio
