// The direct drag-move of the selection: whether a press lands on the
// selection, the MOVE tool's switch to another entity at a press, and the end
// of a drag that moves every selected entity as one undoable step.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/groups/groups_controller.h"
#include "app/host/document_access.h"
#include "app/host/pick_access.h"
#include "app/host/scene_access.h"
#include "app/host/selection_access.h"
#include "app/host/status_sink.h"
#include "app/host/tool_switch.h"
#include "app/tools/tool.h"
#include "app/selection/selection_ways_controller.h"
#include "app/modify/move_tool.h"
#include "app/support/qt_text.h"
#include "app/selection/select_support.h"
#include "app/selection/shifted_box.h"
#include "core/base/log.h"
#include "core/history/batch_command.h"
#include "core/commands/transform_commands.h"
#include "core/edit/transforms.h"
#include "dxf/model/type_ids.h"
#include "modules/state/image_attach/image_attach.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/pick_geom/pick.h"
#include "app/aids/drawing_aids_controller.h"

namespace pelmio {
namespace {

/// Drag-move stays armed in MOVE while something is selected.
void rearm_drag_move(const DocumentAccess& documents, const ToolSwitch& tools, CadViewport& canvas) {
    // Works both ways: with another tool or an empty selection this disarms the drag as well.
    const DocumentContext* ctx = documents.context();
    canvas.drag_move_active = tools.tool_mode() == ToolMode::MOVE && ctx && !ctx->selected_entities.empty();
}

/// Tells the MOVE tool whether a press switched it to another entity.
void set_move_retargeted(ToolRegistry& registry, bool on) {
    if (auto* move = dynamic_cast<MoveTool*>(registry.find(ToolMode::MOVE))) move->set_retargeted(on);
}

} // namespace

void SelectionWaysController::on_hit_test_selection(double wx, double wy, std::vector<bool>* result) {
    // The answer goes back through the first element of the caller's vector. With no vector, or an
    // empty one, the press is not tested and the selection cannot switch.
    if (!result || result->empty()) return;
    (*result)[0] = move_retarget_at_press(wx, wy);
}

// Measures the press against each selected entity, with the pick radius in world units as the
// limit. Boxes rule out distant entities before the costlier distance is taken.
bool SelectionWaysController::selection_hit(double wx, double wy) {
    const DocumentContext* ctx = documents_.context();
    if (!ctx || ctx->selected_entities.empty()) return false;
    const double thr = picking_.world_pick_radius();
    // The index may belong to another drawing's context; its boxes are used only when it was built
    // for this one.
    const bool owned = scene_.spatial_index_owner() == ctx && scene_.spatial_index();
    for (const EntityPtr& e : ctx->selected_entities) {
        if (!e) continue;
        try {
            if (e->type_id() == dxf::type_ids::IMAGE) {
                const std::optional<Box> b = entity_box(*e);
                // A press anywhere inside an image counts as a hit, while other entities need the
                // press within the radius of their geometry.
                if (point_in_image(*e, wx, wy)) return true;
                const std::optional<double> d = pick_distance(*e, wx, wy, thr, b);
                if (d && *d < thr) return true;
                continue;
            }
            std::optional<Box> box;
            if (owned)
                if (const Box* filed = scene_.spatial_index()->_bbox_by_id().find(e.get())) box = *filed;
            if (!box) box = entity_box(*e);
            // An infinite line has no finite box, so it goes on to the distance test without one;
            // anything else lacking a box is skipped.
            if (!box && !is_infinite_line(*e)) continue;
            // With a radius of 2, an entity whose box is 5 away cannot be hit and is passed over
            // here.
            if (box && box_distance(box, wx, wy) >= thr) continue;
            const std::optional<double> d = pick_distance(*e, wx, wy, thr, box);
            if (d && *d < thr) return true;
        } catch (const std::exception& err) {
            // The loop goes on, so one entity that fails to measure does not keep the others from
            // being hit.
            log_line("select", std::string("a selected entity could not be measured: ") + err.what());
        }
    }
    return false;
}

// Returns true when a drag may start at the press: it hit the selection, or the selection has just
// been switched to what lies under it.
bool SelectionWaysController::move_retarget_at_press(double wx, double wy) {
    DocumentContext* ctx = documents_.context();
    if (!ctx || !documents_.document() || ctx->selected_entities.empty()) return false;
    if (selection_hit(wx, wy)) return true;
    // With a base point already set, the press belongs to the click-by-click move and must not
    // change the selection.
    if (!tools_.tool_points().empty()) return false;
    const PickCandidate found = picking_.find_pick_candidate(wx, wy);
    if (!found.hit()) return false;
    std::vector<EntityPtr>& selected = ctx->selected_entities;
    // The general pick can find a selected entity that the test above missed; it needs no switch.
    if (std::find(selected.begin(), selected.end(), found.entity) != selected.end()) return true;
    const std::vector<EntityPtr> group = groups_.group_expand({found.entity});
    // Ctrl adds the missing members of the picked group to the selection; without it the group
    // replaces the selection.
    if (scene_.canvas().click_modifiers().testFlag(Qt::ControlModifier)) {
        for (const EntityPtr& e : group)
            if (std::find(selected.begin(), selected.end(), e) == selected.end()) selected.push_back(e);
    } else {
        selected = group;
    }
    set_move_retargeted(tool_registry_, true);
    // The guide levels were gathered for the old selection, so the next drag step has to collect
    // them again.
    move_guides_ready_ = false;
    tools_.tool_points().clear();
    scene_.canvas().set_ortho_anchor(std::nullopt);
    if (ToolPreview* preview = scene_.canvas().tool_preview()) preview->clear();
    scene_.canvas().drag_move_active = true;
    selection_.show_selection_visuals();
    status_.show_status(QStringLiteral("[移動] 「%1」に切り替え (%2 個選択) — そのままドラッグで移動 / 基点クリック→移動先クリック")
                            .arg(q(entity_type_name(found.entity)))
                            .arg(selected.size()),
                        0);
    return true;
}

void SelectionWaysController::on_drag_move_finished(double x1, double y1, double x2, double y2) {
    // Cleared before the early returns below, so that no outcome of the drag leaves the switch
    // flag set.
    set_move_retargeted(tool_registry_, false);
    // Has to precede the emptiness test, since pruning can remove the last selected entity.
    selection_.prune_dead_selection();
    DocumentContext* ctx = documents_.context();
    dxf::Document* doc = documents_.document();
    if (!ctx || !doc || ctx->selected_entities.empty()) {
        scene_.canvas().drag_move_active = false;
        return;
    }
    if (tools_.tool_mode() == ToolMode::MOVE) {
        // The finished drag replaces a move begun by clicks, so its points and ortho anchor go.
        tools_.tool_points().clear();
        scene_.canvas().set_ortho_anchor(std::nullopt);
    }
    const dxf::Vec2 raw = drawing_aids_.ortho_lock_vector(x2 - x1, y2 - y1);
    dxf::Vec2 v = raw;
    // The same lock, guide and relock steps as in show_move_drag, so the drop agrees with the
    // preview. If no preview step ran, no guides were collected and the locked vector is used as
    // it is.
    if (move_guides_ready_) {
        const MoveGuideAdjust guided = move_guide_adjust(raw.x, raw.y);
        v = drawing_aids_.ortho_relock(raw, guided.dx, guided.dy, guided.guides).vector;
    }
    move_guides_ready_ = false;
    scene_.canvas()._update_align_guides({});
    // A shift such as (0, 5e-10) counts as no move and leaves no undo step, but the drag is armed
    // again for the next try.
    if (std::abs(v.x) < 1e-9 && std::abs(v.y) < 1e-9) {
        rearm_drag_move(documents_, tools_, scene_.canvas());
        return;
    }
    CommandList moves;
    moves.reserve(ctx->selected_entities.size());
    for (const EntityPtr& e : ctx->selected_entities) moves.push_back(std::make_shared<MoveEntityCommand>(doc, e, v.x, v.y));
    // One command per entity inside one batch, so a single undo takes the whole move back.
    auto batch = std::make_shared<BatchCommand>(std::move(moves), "Move");
    // When the command fails, the return skips both the rearming and the success message.
    if (!documents_.run_tool_command(batch, QStringLiteral("移動できませんでした: "))) return;
    rearm_drag_move(documents_, tools_, scene_.canvas());
    if (ToolPreview* preview = scene_.canvas().tool_preview()) preview->clear();
    status_.show_status(QStringLiteral("移動完了 (Δx=%1, Δy=%2) — 続けてドラッグで移動できます")
                            .arg(v.x, 0, 'f', 1)
                            .arg(v.y, 0, 'f', 1),
                        3000);
}

// Gives the press point only while an armed drag is running with something selected;
// show_move_drag takes nothing as a sign that the mouse move is not its own.
std::optional<dxf::Vec2> SelectionWaysController::drag_origin() const {
    const CadViewport* view = &scene_.canvas();
    const DocumentContext* ctx = documents_.context();
    if (!view || !view->drag_move_active || !view->is_dragging() || !view->press_world()) return std::nullopt;
    if (!ctx || ctx->selected_entities.empty()) return std::nullopt;
    return *view->press_world();
}

bool SelectionWaysController::show_move_drag(double x, double y) {
    const std::optional<dxf::Vec2> press = drag_origin();
    if (!press) return false;
    // The levels are collected at the first step of a drag and reused until it ends, so later
    // mouse moves do not repeat the work.
    if (!move_guides_ready_) {
        std::unordered_set<const dxf::Entity*> selected;
        for (const EntityPtr& e : documents_.context()->selected_entities) selected.insert(e.get());
        collect_align_levels(selected);
        move_guides_ready_ = true;
    }
    const dxf::Vec2 locked = drawing_aids_.ortho_lock_vector(x - press->x, y - press->y);
    MoveGuideAdjust guided = move_guide_adjust(locked.x, locked.y);
    const DrawingAidsController::OrthoRelock shift =
        drawing_aids_.ortho_relock(locked, guided.dx, guided.dy, std::move(guided.guides));
    scene_.canvas()._update_align_guides(shift.guides);
    drawing_aids_.live_vector_status(QStringLiteral("[移動]"), 0.0, 0.0, shift.vector.x, shift.vector.y, QStringLiteral("離すと移動"));
    // Only a shifted box is drawn during the drag; the entities themselves stay put until
    // on_drag_move_finished runs the commands.
    show_shifted_box(scene_.canvas().tool_preview(), selection_.selection_bbox(), shift.vector.x, shift.vector.y);
    return true;
}

void SelectionWaysController::drop_stale_move_guides() {
    // Covers a drag that ended without on_drag_move_finished. While a drag is still running the
    // guides are in use and must stay.
    if (!move_guides_ready_ || scene_.canvas().is_dragging()) return;
    move_guides_ready_ = false;
    scene_.canvas()._update_align_guides({});
}

} // namespace pelmio
