// The live previews: at every pointer move the active tool shows, through the
// canvas's one preview item, what its next click would do, and a drag of the
// selection reads out distance and angle. Also the selection's union box that
// these previews shift about, kept until the selection or the drawing changes.
#include <QPainterPath>

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "app/main_window.h"
#include "app/modify/align_tool.h"
#include "app/pline/pline_tools.h"
#include "app/scene_controller.h"
#include "core/base/log.h"
#include "modules/pick_geom/extents.h"
#include "modules/spatial_index/spatial_index.h"

namespace pelmio {
namespace {

using T = ToolMode;
using dxf::Vec2;

/// Shows the preview of one row; false when the row has nothing to show
/// after all (the rows after it are tried).
using PreviewHandler = bool (*)(MainWindow&, ToolMode, double, double);

/// One row of the table: the tools it takes, an extra condition (none =
/// always) and what it shows.
struct PreviewRoute {
    std::vector<ToolMode> tools;
    bool (*applies)(MainWindow&);
    PreviewHandler show;
};

bool has_selection(MainWindow& w) {
    const DocumentContext* ctx = w._ctx();
    return ctx && !ctx->selected_entities.empty();
}


/// The canvas is dragging the selection: drag-move armed, a drag under way
/// from a known press point, and something selected.
bool selection_dragged(MainWindow& w) {
    const CadViewport* view = w.viewport;
    return view->drag_move_active && view->is_dragging() && view->press_world() && has_selection(w);
}

void add_box(QPainterPath& path, const WorldBox& box, double dx, double dy) {
    path.moveTo(box.x0 + dx, box.y0 + dy);
    path.lineTo(box.x1 + dx, box.y0 + dy);
    path.lineTo(box.x1 + dx, box.y1 + dy);
    path.lineTo(box.x0 + dx, box.y1 + dy);
    path.closeSubpath();
}

/// The union box shifted by (dx, dy); nothing without one.
void show_shifted_box(MainWindow& w, double dx, double dy) {
    ToolPreview* preview = w.viewport->tool_preview();
    const std::optional<WorldBox> box = w._selection_bbox();
    if (!box) {
        preview->clear();
        return;
    }
    QPainterPath path;
    add_box(path, *box, dx, dy);
    preview->show_path(path, false);
}

bool select_drag_preview(MainWindow& w, ToolMode, double x, double y) {
    const Vec2 press = *w.viewport->press_world();
    show_shifted_box(w, x - press.x, y - press.y);
    return true;
}


bool align_preview(MainWindow& w, ToolMode, double x, double y) {
    _align_preview(w, x, y);
    return true;
}

bool select_shape_preview(MainWindow& w, ToolMode, double x, double y) { return w._select_shape_preview(x, y); }

bool pline_vertex_preview(MainWindow& w, ToolMode, double x, double y) {
    _pline_preview(w, x, y);
    return true;
}

/// The rows in the order they are tried; a tool no row takes gets its
/// preview cleared.
const std::vector<PreviewRoute>& preview_routes() {
    static const std::vector<PreviewRoute> routes = {
        {{T::ALIGN}, nullptr, align_preview},
        {{T::SELECT_FENCE, T::SELECT_WPOLY, T::SELECT_CPOLY}, nullptr, select_shape_preview},
        {{T::PLINE_ADD_VERTEX, T::PLINE_DEL_VERTEX}, nullptr, pline_vertex_preview},
        {{T::SELECT}, selection_dragged, select_drag_preview},
    };
    return routes;
}

void show_tool_preview(MainWindow& w, ToolMode mode, double x, double y) {
    if (Tool* tool = w.tools().find(mode)) {
        if (!tool->move({x, y}) && w.viewport->tool_preview()->item()) w.viewport->tool_preview()->clear();
        return;
    }
    for (const PreviewRoute& route : preview_routes()) {
        if (std::find(route.tools.begin(), route.tools.end(), mode) == route.tools.end()) continue;
        if (route.applies && !route.applies(w)) continue;
        if (route.show(w, mode, x, y)) return;
    }
    ToolPreview* preview = w.viewport->tool_preview();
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

bool MainWindow::_show_move_drag(double x, double y) {
    if (!selection_dragged(*this)) return false;
    const Vec2 press = *viewport->press_world();
    if (!_move_guides_ready) {
        std::unordered_set<const dxf::Entity*> selected;
        for (const EntityPtr& e : _ctx()->selected_entities) selected.insert(e.get());
        _collect_align_levels(selected);
        _move_guides_ready = true;
    }
    const Vec2 locked = _ortho_lock_vector(x - press.x, y - press.y);
    MoveGuideAdjust guided = _move_guide_adjust(locked.x, locked.y);
    const OrthoRelock shift = _ortho_relock(locked, guided.dx, guided.dy, std::move(guided.guides));
    viewport->_update_align_guides(shift.guides);
    _live_vector_status(QStringLiteral("[移動]"), 0.0, 0.0, shift.vector.x, shift.vector.y, QStringLiteral("離すと移動"));
    show_shifted_box(*this, shift.vector.x, shift.vector.y);
    return true;
}

void MainWindow::_on_mouse_moved(double x, double y) {
    _last_pointer = dxf::Vec2{x, y};
    if (!has_open_drawing() || !viewport || !viewport->tool_preview()) return;
    // A drag that ended without its drop (focus lost, a dialog) must not
    // leave the next drag with this one's levels.
    if (_move_guides_ready && !viewport->is_dragging()) {
        _move_guides_ready = false;
        viewport->_update_align_guides({});
    }
    try {
        show_tool_preview(*this, tool_mode, x, y);
    } catch (const std::exception& e) {
        log_line("preview", std::string("the preview could not be computed; the last one stays: ") + e.what());
    } catch (...) {
        log_caught("preview", "the preview could not be computed; the last one stays");
    }
}

std::optional<WorldBox> MainWindow::_selection_bbox() {
    const DocumentContext* ctx = _ctx();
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
    if (const std::optional<SelectionBoxMemo>& memo = _selection_box_memo;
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
        else box = _entity_bbox(*e);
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
    if (all) key.box = WorldBox{all->xmin, all->ymin, all->xmax, all->ymax};
    _selection_box_memo = std::move(key);
    return _selection_box_memo->box;
}

} // namespace pelmio
