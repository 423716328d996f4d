/*
 * Adapts the main window to the interface that drawing tools work against: nearly every method
 * forwards to the window, its viewport, its status bar or one of its controllers. The host keeps
 * no state of its own beyond the window it refers to, so tools see the window's current document,
 * points and selection on each call. The few methods with logic of their own turn a miss, a
 * cancelled dialog or an unavailable command into null, nullopt or false, which the calling tool
 * has to check.
 */
#include "app/window_tool_host.h"

#include <QPainterPath>
#include <QInputDialog>
#include <QRectF>

#include "app/input/dynamic_input_controller.h"
#include "app/main_window.h"
#include "app/status_bar.h"
#include "app/views/named_views_controller.h"

namespace pelmio {

DocumentContext* WindowToolHost::document() { return window_._ctx(); }

// Hands out the window's own list by reference, so points that a tool adds or clears change the
// window's state directly.
std::vector<dxf::Vec3>& WindowToolHost::tool_points() { return window_._tool_points(); }

bool WindowToolHost::run_command(const CommandPtr& command, const QString& failure) {
    return window_._run_tool_command(command, failure);
}

// Only looks up the entity at the point and returns null on a miss; the candidate's entity is used
// only when it reports a hit.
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

// The view history is pushed before the view changes, so that it records the view being left. The
// cached content is dropped and a repaint requested after the fit, and the level of detail is
// updated last, when the new scale is in force.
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

void WindowToolHost::prompt_number() { window_.dyn_input().prompt_dyn_input(); }

std::string WindowToolHost::draw_layer() { return window_._draw_layer(); }

std::optional<PolygonParams> WindowToolHost::ask_polygon_params() { return window_._ask_polygon_params(); }

std::optional<QString> WindowToolHost::ask_hatch_pattern(const QStringList& patterns) {
    // A hook, when set, replaces the modal dialog and its answer is returned unchanged, nullopt
    // included.
    if (window_.hatch_pattern_hook) return window_.hatch_pattern_hook(patterns);
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(&window_, QStringLiteral("ハッチ"), QStringLiteral("パターン:"), patterns, 0, false, &ok);
    // getItem returns a string even after a cancel, so only the flag tells a cancel from a choice.
    if (!ok) return std::nullopt;
    return chosen;
}

void WindowToolHost::set_tool(ToolMode mode) { window_._set_tool(mode); }

// True means that the command had a call and it was run, not that it achieved anything; false
// means that the table gave an empty call.
bool WindowToolHost::run(CommandId command) {
    const CommandTable::Run call = window_.commands().call(command);
    if (!call) return false;
    call();
    return true;
}

QWidget* WindowToolHost::dialog_parent() { return &window_; }

std::optional<double> WindowToolHost::ask_transform_value(ToolMode mode) {
    // Every mode other than ROTATE asks for a scale factor, so a further mode needs its own branch
    // here.
    return mode == ToolMode::ROTATE ? window_._ask_rotate_angle() : window_._ask_scale_factor();
}

QString WindowToolHost::mirror_mode_text() { return window_._mirror_mode_text(); }

QString WindowToolHost::mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) { return window_._mirror_selection_about(p1, p2); }

QPainterPath WindowToolHost::mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) { return window_._mirror_ghost_path(p1, p2); }

} // namespace pelmio
