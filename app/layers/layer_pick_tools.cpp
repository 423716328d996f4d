/*
 * Routes a canvas click to one of two layer actions, chosen by the mode the tool object was built
 * with. A press picks an entity through the host and takes its layer name; the host then makes
 * that layer current or hides it, and the outcome goes to the status line. A miss leaves the tool
 * active and shows a prompt to click again.
 */
#include "app/layers/layer_pick_tools.h"

#include <string>

#include "app/support/qt_text.h"
#include "core/history/document_context.h"

namespace pelmio {
namespace {

/// The layer of a picked entity as it spells it, "0" for none or empty.
std::string picked_layer(const dxf::Entity& e) {
    const std::string_view layer = e.layer();
    return layer.empty() ? std::string("0") : std::string(layer);
}

} // namespace

void LayerPickTool::press(dxf::Vec2 at) {
    const DocumentContext* ctx = host_.document();
    // Without an open drawing a click is ignored, with no message.
    if (!ctx || !ctx->doc()) return;
    // May be null when nothing is hit; both handlers test for that before reading the layer.
    const dxf::EntityPtr picked = host_.pick_unsnapped(at);
    if (mode_ == ToolMode::LAYER_CURRENT_PICK) make_current(picked);
    else hide(picked);
}

void LayerPickTool::make_current(const dxf::EntityPtr& picked) {
    if (!picked) {
        host_.show_status(QStringLiteral("[レイヤを作図先に] 図形に当たりませんでした。作図先にしたいレイヤの図形の上で"
                                         "クリックしてください | Esc: 中止"),
                          0);
        return;
    }
    // On false the tool stays active and adds no message of its own.
    if (!host_.make_layer_current(picked_layer(*picked))) return;
    // Leaving the tool writes its prompt; the outcome of the pick stays in view.
    const QString result = host_.status_text();
    host_.set_tool(ToolMode::SELECT);
    host_.show_status(result, 5000);
}

void LayerPickTool::hide(const dxf::EntityPtr& picked) {
    if (!picked) {
        host_.show_status(QStringLiteral("[レイヤを非表示] 図形に当たりませんでした。非表示にしたいレイヤの図形の上で"
                                         "クリックしてください | Esc: 終了"),
                          0);
        return;
    }
    const HiddenLayer layer = host_.hide_layer(picked_layer(*picked));
    // Counts hides since the tool was created or last cancelled; the total appears in the message
    // below.
    ++hidden_;
    QString message =
        QStringLiteral("[レイヤを非表示] レイヤ '%1' を非表示にしました (計 %2)").arg(q(layer.name)).arg(hidden_);
    if (!layer.note.isEmpty()) message += QStringLiteral(" | ") + layer.note;
    host_.show_status(message + QStringLiteral(" — 続けて図形をクリック | ") + layer.undo_hint +
                          QStringLiteral(" | Esc: 終了"),
                      0);
}

void add_layer_pick_tools(ToolRegistry& tools, ToolHost& host) {
    // Each mode gets its own object, so the counter is not shared.
    for (const ToolMode mode : {ToolMode::LAYER_OFF_PICK, ToolMode::LAYER_CURRENT_PICK})
        tools.add(mode, std::make_unique<LayerPickTool>(host, mode));
}

} // namespace pelmio
