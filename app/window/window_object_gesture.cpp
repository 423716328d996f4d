// The window's side of the direct gestures on objects: which object a press
// lands on and what the gesture acts on, the box that follows a drag, and the
// ends of a gesture: the tool's click (in the text tools, the text's content
// editor), the move of a left drag, the copy of a right drag and the details
// of a right click.
#include <QDockWidget>
#include <QGraphicsPathItem>

#include <algorithm>
#include <cmath>

#include "app/canvas/overlays.h"
#include "app/groups/groups_controller.h"
#include "app/window/main_window.h"
#include "app/window/picking_controller.h"
#include "app/window/scene_controller.h"
#include "app/properties/properties_controller.h"
#include "app/window/window_object_gesture.h"
#include "app/selection/selection_ways_controller.h"
#include "app/support/status_bar.h"
#include "app/text/text_edit_controller.h"
#include "app/tools/tool.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/entity_commands.h"
#include "core/history/entity_refs.h"
#include "dxf/model/type_ids.h"
#include "app/aids/drawing_aids_controller.h"

namespace pelmio {
namespace {

/// Drags shorter than this in both directions copy nothing.
constexpr double NO_SHIFT = 1e-9;

bool is_text(const dxf::Entity& e) {
    const auto type = e.type_id();
    return type == dxf::type_ids::TEXT || type == dxf::type_ids::MTEXT;
}

bool is_text_tool(ToolMode mode) { return mode == ToolMode::TEXT || mode == ToolMode::MTEXT; }

} // namespace

std::optional<ObjectGestureRecord> object_gesture_pick(MainWindow& w, double x, double y) {
    DocumentContext* ctx = w.context();
    if (!ctx || !w.document() || w.in_paperspace()) return std::nullopt;
    const ToolMode mode = w.tool_mode();
    const bool text_tool = is_text_tool(mode);
    if (mode != ToolMode::SELECT && !text_tool) return std::nullopt;
    const PickCandidate found =
        text_tool ? w.picking().find_text_candidate(x, y) : w.picking().find_pick_candidate(x, y);
    if (!found.hit()) return std::nullopt;
    EntityPtr entity = found.entity;
    ObjectGestureRecord record;
    const std::vector<EntityPtr>& selected = ctx->selected_entities;
    // A text tool acts on the one text under the pointer alone: neither what
    // was selected before the tool began nor the text's group mates are part
    // of adjusting the text just placed.
    if (text_tool)
        record.targets = {entity};
    else
        record.targets = std::find(selected.begin(), selected.end(), entity) != selected.end()
                             ? selected
                             : w.groups().group_expand({entity});
    record.entity = std::move(entity);
    record.context = ctx;
    record.mode = mode;
    return record;
}

void object_gesture_preview(MainWindow& w, ObjectGestureRecord& record, double x, double y) {
    if (!record.box_measured) {
        record.box_measured = true;
        record.box = w.selection_true_bbox(record.targets);
    }
    ToolPreview* preview = w.canvas()->tool_preview();
    if (!record.box || !preview) return;
    const dxf::Vec2 v = w.drawing_aids().ortho_lock_vector(x - record.start.x, y - record.start.y);
    // Built once; later moves only shift the item, however many targets there are.
    if (!record.preview_ready || !preview->item()) {
        preview->show_rect(record.box->xmin, record.box->ymin, record.box->xmax, record.box->ymax);
        record.preview_ready = true;
    }
    if (QGraphicsPathItem* item = preview->item()) item->setPos(v.x, v.y);
}

void object_gesture_click(MainWindow& w, const ObjectGestureRecord& record, double x, double y) {
    if (!is_text_tool(record.mode)) {
        w.on_point_clicked(x, y);
        return;
    }
    // An undo while the button was down may have taken the text away.
    if (!record.entity || !still_in_drawing(record.entity) || record.entity->doc() != w.document()) return;
    w.set_selection({record.entity}, QStringLiteral("文字の編集"));
    w.text_edit().edit_text_entity(record.entity);
}

void object_gesture_right_click(MainWindow& w, const ObjectGestureRecord& record, QPoint pixel,
                                 Qt::KeyboardModifiers modifiers, const QPoint& global_pos) {
    if (!is_text_tool(record.mode)) {
        w.set_selection(record.targets, QStringLiteral("詳細設定"));
        object_details(w, global_pos);
        return;
    }
    // Only a drag belongs to the text: a right click stays the tool's own,
    // a point read from the nearest snap or, on nothing, the canvas menu.
    const bool taken = w.canvas()->right_press(w.canvas()->mapToScene(pixel), modifiers);
    // The platform's menu event of this click has passed or is eaten by the
    // gesture; a snap mark must not eat the next one.
    w.canvas()->clear_right_click_snapped();
    if (taken) return;
    if (Tool* tool = w.tools().find(w.tool_mode()); tool && tool->right_finish()) return;
    w.show_canvas_context_menu(global_pos);
}

void object_gesture_finish(MainWindow& w, const ObjectGestureRecord& record, double x, double y) {
    DocumentContext* ctx = w.context();
    dxf::Document* doc = w.document();
    if (!ctx || !doc) return;
    // An undo during the drag, or another tab, leaves nothing to act on.
    for (const EntityPtr& e : record.targets)
        if (!e || !still_in_drawing(e) || e->doc() != doc) return;
    w.set_selection(record.targets, QString());
    if (record.button != Qt::RightButton) {
        w.selection_ways().on_drag_move_finished(record.start.x, record.start.y, x, y);
        return;
    }
    const dxf::Vec2 v = w.drawing_aids().ortho_lock_vector(x - record.start.x, y - record.start.y);
    if (std::abs(v.x) < NO_SHIFT && std::abs(v.y) < NO_SHIFT) return;
    CommandList copies;
    copies.reserve(record.targets.size());
    for (const EntityPtr& e : record.targets) copies.push_back(std::make_shared<CopyEntityCommand>(doc, e, v.x, v.y));
    auto batch = std::make_shared<BatchCommand>(copies, "右ドラッグで複製");
    ctx->cmd_history.lock_notice = [&w](int count, const std::vector<std::string>& layers, bool refused) {
        w.lock_notice(count, layers, refused);
    };
    try {
        ctx->cmd_history.execute(batch);
    } catch (const std::exception& e) {
        log_line("複製", std::string("a right-drag copy failed: ") + e.what());
        w.scene().refresh();
        w.status_line()->showMessage(QStringLiteral("複製できませんでした: ") + QString::fromUtf8(e.what()), 6000);
        return;
    }
    // The locked-layer gate refused it and said so.
    if (ctx->cmd_history.top() != batch) return;
    std::vector<EntityPtr> made;
    made.reserve(copies.size());
    for (const CommandPtr& c : copies)
        if (const auto* copy = static_cast<const CopyEntityCommand*>(c.get()); copy->copied) made.push_back(copy->copied);
    ctx->selected_entities = made;
    w.scene().refresh();
    w.status_line()->showMessage(
        QStringLiteral("%1個を複製しました — Ctrl+Zで戻す / 続けてドラッグできます").arg(made.size()), 4000);
}

void object_details(MainWindow& w, const QPoint& global_pos) {
    w.prune_dead_selection();
    const DocumentContext* ctx = w.context();
    if (ctx && ctx->selected_entities.size() == 1 && is_text(*ctx->selected_entities.front())) {
        // Until the text appearance dialog is installed, a text gets the menu like any object.
        if (const std::function<void()> dialog = w.commands().call(CommandId::edit_text_appearance)) {
            dialog();
            return;
        }
    }
    w.canvas()->clear_right_click_snapped();
    w.show_canvas_context_menu(global_pos);
}

void show_object_properties(MainWindow& w) {
    w.properties().update_properties_panel();
    if (auto* dock = w.findChild<QDockWidget*>(QStringLiteral("PropertiesDock"))) {
        dock->show();
        dock->raise();
    }
}

ObjectGestureCalls object_gesture_calls(MainWindow& w) {
    ObjectGestureCalls calls;
    calls.pick = [&w](double x, double y) { return object_gesture_pick(w, x, y); };
    calls.preview = [&w](ObjectGestureRecord& record, double x, double y) { object_gesture_preview(w, record, x, y); };
    calls.click = [&w](const ObjectGestureRecord& record, double x, double y) { object_gesture_click(w, record, x, y); };
    calls.right_click = [&w](const ObjectGestureRecord& record, QPoint pixel, Qt::KeyboardModifiers modifiers,
                             const QPoint& global_pos) {
        object_gesture_right_click(w, record, pixel, modifiers, global_pos);
    };
    calls.finish = [&w](const ObjectGestureRecord& record, double x, double y) { object_gesture_finish(w, record, x, y); };
    return calls;
}

} // namespace pelmio
