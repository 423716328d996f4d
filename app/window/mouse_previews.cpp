// The live previews: at every pointer move the active tool shows, through the
// canvas's one preview item, what its next click would do, and a drag of the
// selection reads out distance and angle. Also the selection's union box that
// these previews shift about, kept until the selection or the drawing changes.
#include <QPainterPath>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "app/window/main_window.h"
#include "app/pline/pline_tools.h"
#include "app/selection/selection_ways_controller.h"
#include "app/window/scene_controller.h"
#include "core/base/log.h"
#include "modules/geom/pick_geom/extents.h"
#include "modules/geom/spatial_index/spatial_index.h"

namespace pelmio {
namespace {

using dxf::Vec2;

void show_tool_preview(MainWindow& w, ToolMode mode, double x, double y) {
    // A tool with nothing to show clears what an earlier move left.
    Tool* tool = w.tools().find(mode);
    if (tool && tool->move({x, y})) return;
    ToolPreview* preview = w.canvas()->tool_preview();
    if (preview->item()) preview->clear();
}

/// Identifies the selection's entities in their order, cheaply enough for every move.
std::size_t selection_fingerprint(const std::vector<EntityPtr>& selected) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const EntityPtr& e : selected) {
        h ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.get()));
        h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}

} // namespace

void MainWindow::on_mouse_moved(double x, double y) {
    last_pointer = dxf::Vec2{x, y};
    if (!has_open_drawing() || !viewport || !viewport->tool_preview()) return;
    // A drag that ended without its drop (focus lost, a dialog) must not
    // leave the next drag with this one's levels.
    selection_ways().drop_stale_move_guides();
    try {
        show_tool_preview(*this, tool_mode_, x, y);
    } catch (const std::exception& e) {
        log_line("preview", std::string("the preview could not be computed; the last one stays: ") + e.what());
    } catch (...) {  // boundary: the slot of the canvas's pointer moves
        log_caught("preview", "the preview could not be computed; the last one stays");
    }
}

std::optional<WorldBox> MainWindow::selection_bbox() {
    const DocumentContext* ctx = context();
    if (!ctx) return std::nullopt;
    const std::vector<EntityPtr>& selected = ctx->selected_entities;
    const CommandHistory& history = ctx->cmd_history;
    SelectionBoxMemo key{ctx,
                         ctx->doc(),
                         history.top(),
                         history.undo_stack().size(),
                         history.redo_stack().size(),
                         selected.size(),
                         selection_fingerprint(selected),
                         std::nullopt};
    if (const std::optional<SelectionBoxMemo>& memo = selection_box_memo;
        memo && memo->ctx == key.ctx && memo->doc.lock() == ctx->doc() && memo->top.lock() == history.top() &&
        memo->undo == key.undo && memo->redo == key.redo && memo->count == key.count &&
        memo->fingerprint == key.fingerprint)
        return memo->box;

    // The index measured these boxes already; only entities it does not hold are measured here.
    const BoxById* filed = scene().spatial_index_owner() == ctx ? &scene().spatial_index()->_bbox_by_id() : nullptr;
    std::optional<Box> all;
    for (const EntityPtr& e : selected) {
        if (!e || !e->is_alive()) continue;
        std::optional<Box> box;
        if (const Box* held = filed ? filed->find(e.get()) : nullptr) box = *held;
        else box = entity_box(*e);
        if (!box || !std::isfinite(box->xmin) || !std::isfinite(box->ymin) || !std::isfinite(box->xmax) ||
            !std::isfinite(box->ymax))
            continue;
        if (!all) {
            all = box;
            continue;
        }
        all->xmin = std::min(all->xmin, box->xmin);
        all->ymin = std::min(all->ymin, box->ymin);
        all->xmax = std::max(all->xmax, box->xmax);
        all->ymax = std::max(all->ymax, box->ymax);
    }
    if (all) key.box = *all;
    selection_box_memo = std::move(key);
    return selection_box_memo->box;
}

} // namespace pelmio
