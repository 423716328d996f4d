#include "app/window_tool_host.h"

#include <QPainterPath>
#include <QInputDialog>
#include <QRectF>

#include <cmath>

#include "app/layers/layer_ops_controller.h"
#include "app/modify/break_history.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/views/named_views_controller.h"
#include "core/base/log.h"
#include "modules/spatial_index/spatial_index.h"

namespace pelmio {

DocumentContext* WindowToolHost::document() { return window_._ctx(); }

std::vector<dxf::Vec3>& WindowToolHost::tool_points() { return window_._tool_points(); }

bool WindowToolHost::run_command(const CommandPtr& command, const QString& failure) {
    return window_._run_tool_command(command, failure);
}

dxf::EntityPtr WindowToolHost::pick(dxf::Vec2 at) {
    const PickCandidate found = window_._find_pick_candidate(at.x, at.y);
    return found.hit() ? found.entity : nullptr;
}

void WindowToolHost::set_selection(const std::vector<dxf::EntityPtr>& entities, const QString& message) {
    window_._set_selection(entities, message);
}

void WindowToolHost::show_selection() { window_._show_selection_visuals(); }

void WindowToolHost::prune_selection() { window_._prune_dead_selection(); }

void WindowToolHost::select_at(dxf::Vec2 at) { window_._pick_entity(at.x, at.y); }

std::optional<WorldBox> WindowToolHost::selection_box() { return window_._selection_bbox(); }

ToolPreview* WindowToolHost::preview() { return window_.viewport ? window_.viewport->tool_preview() : nullptr; }

void WindowToolHost::set_ortho_anchor(std::optional<dxf::Vec2> anchor) { window_.viewport->set_ortho_anchor(anchor); }

void WindowToolHost::zoom_to(const QRectF& window) {
    window_.named_views().push_view_history();
    CadViewport& view = *window_.viewport;
    view.fit_rect(window);
    view.resetCachedContent();
    view.viewport()->update();
    view._update_lod();
}

void WindowToolHost::arm_drag_move(bool on) { window_.viewport->drag_move_active = on; }

bool WindowToolHost::show_selection_drag(dxf::Vec2 at) { return window_._show_move_drag(at.x, at.y); }

void WindowToolHost::show_status(const QString& text, int timeout_ms) { window_.status->showMessage(text, timeout_ms); }

void WindowToolHost::show_vector_status(const QString& label, dxf::Vec2 base, dxf::Vec2 cursor, const QString& tail) {
    window_._live_vector_status(label, base.x, base.y, cursor.x, cursor.y, tail);
}

void WindowToolHost::prompt_number() { window_._prompt_dyn_input(); }

std::string WindowToolHost::draw_layer() { return window_._draw_layer(); }

std::optional<PolygonParams> WindowToolHost::ask_polygon_params() { return window_._ask_polygon_params(); }

std::optional<QString> WindowToolHost::ask_hatch_pattern(const QStringList& patterns) {
    if (window_.hatch_pattern_hook) return window_.hatch_pattern_hook(patterns);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(&window_, QStringLiteral("ハッチ"), QStringLiteral("パターン:"), patterns, 0, false, &ok);
    if (!ok) return std::nullopt;
    return chosen;
}

void WindowToolHost::set_tool(ToolMode mode) { window_._set_tool(mode); }

bool WindowToolHost::run(CommandId command) {
    const CommandTable::Run call = window_.commands().call(command);
    if (!call) return false;
    call();
    return true;
}

QWidget* WindowToolHost::dialog_parent() { return &window_; }

std::optional<double> WindowToolHost::ask_transform_value(ToolMode mode) {
    return mode == ToolMode::ROTATE ? window_._ask_rotate_angle() : window_._ask_scale_factor();
}

QString WindowToolHost::mirror_mode_text() { return window_._mirror_mode_text(); }

QString WindowToolHost::mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) { return window_._mirror_selection_about(p1, p2); }

QPainterPath WindowToolHost::mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) { return window_._mirror_ghost_path(p1, p2); }

// Erase and layer pick tools

bool WindowToolHost::in_paper_space() { return window_._in_paperspace(); }

void WindowToolHost::clear_selection() {
    if (DocumentContext* ctx = window_._ctx()) ctx->selected_entities.clear();
    window_._clear_selection_visuals();
}

dxf::EntityPtr WindowToolHost::pick_unsnapped(dxf::Vec2 at) {
    std::vector<dxf::Vec2> tries;
    const std::optional<SnapPoint>& snap = window_.viewport->current_snap();
    if (snap && std::abs(snap->point.x - at.x) <= 1e-9 && std::abs(snap->point.y - at.y) <= 1e-9) {
        const QPointF raw = window_.viewport->last_mouse_scene();
        tries.push_back({raw.x(), raw.y()});
    }
    tries.push_back(at);
    for (const dxf::Vec2& p : tries)
        if (dxf::EntityPtr found = pick(p)) return found;
    return nullptr;
}

QString WindowToolHost::status_text() { return window_.status->currentMessage(); }

bool WindowToolHost::make_layer_current(const std::string& layer) {
    return window_.layer_ops().set_current_layer(layer);
}

HiddenLayer WindowToolHost::hide_layer(const std::string& layer) {
    LayerOpsController& ops = window_.layer_ops();
    const std::string name = ops.hide_layer(layer);
    return {name, ops.layer_draw_target_note({name}), LayerOpsController::LAYER_OP_UNDO_HINT};
}

// Polyline vertex tools

double WindowToolHost::pick_radius() { return window_._world_pick_radius(); }

std::optional<std::vector<dxf::EntityPtr>> WindowToolHost::indexed_near(dxf::Vec2 at, double radius) {
    if (!_break_index_ready(window_)) return std::nullopt;
    return window_._spatial_index->query_point(at.x, at.y, radius);
}

PickFilter WindowToolHost::pick_filter() { return window_._pick_layer_filter(); }

std::optional<std::pair<dxf::Vec2, dxf::Vec2>> WindowToolHost::pointer_drag(dxf::Vec2 at) {
    try {
        const CadViewport* view = window_.viewport;
        if (!view->is_dragging() || !view->press_pos()) return std::nullopt;
        const QPointF press = view->mapToScene(*view->press_pos());
        const dxf::Vec2 release = view->current_snap() ? view->current_snap()->point : at;
        return std::make_pair(dxf::Vec2{press.x(), press.y()}, release);
    } catch (const std::exception& e) {
        log_line("ポリライン編集", std::string("the drag could not be read: ") + e.what());
        return std::nullopt;
    }
}

dxf::Vec2 WindowToolHost::raw_cursor(dxf::Vec2 at) {
    const CadViewport* view = window_.viewport;
    if (!view->last_cursor_world()) return at;
    return {view->last_mouse_scene().x(), view->last_mouse_scene().y()};
}

void WindowToolHost::set_raw_picks(bool on) { window_.viewport->erase_pick_mode = on; }

void WindowToolHost::refresh() { window_._refresh(); }

} // namespace pelmio
