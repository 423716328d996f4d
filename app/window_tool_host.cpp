#include "app/window_tool_host.h"

#include <QPainterPath>
#include <QInputDialog>
#include <QRectF>

#include "app/clipboard/clipboard_controller.h"
#include "app/dimensions/dim_place.h"
#include "app/dimensions/dimension_settings_controller.h"
#include "app/groups/groups_controller.h"
#include "app/main_window.h"
#include "app/modify/transform_controller.h"
#include "app/selection/selection_ways_controller.h"
#include "app/status_bar.h"
#include "app/views/named_views_controller.h"
#include "modules/select_filter/select_filter.h"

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

bool WindowToolHost::ctrl_held() {
    return window_.viewport && window_.viewport->click_modifiers().testFlag(Qt::ControlModifier);
}

PickCandidate WindowToolHost::find_pick(dxf::Vec2 at, std::vector<MeasuredPick>* collect) {
    return window_._find_pick_candidate(at.x, at.y, collect);
}

void WindowToolHost::apply_pick(const PickCandidate& found, dxf::Vec2 at) {
    window_._apply_pick(found.entity, found.distance, found.threshold, at.x, at.y);
}

bool WindowToolHost::selectable(const dxf::EntityPtr& entity) {
    const auto [visible, frozen] = window_._selection_scope();
    return is_selectable(entity, visible, frozen);
}

std::vector<dxf::EntityPtr> WindowToolHost::with_group_mates(const std::vector<dxf::EntityPtr>& entities) {
    return window_.groups().group_expand(entities);
}

double WindowToolHost::pixel_size() { return window_.selection_ways().world_px(); }

double WindowToolHost::pick_radius() { return window_._world_pick_radius(); }

std::vector<dxf::EntityPtr> WindowToolHost::shape_hits(ToolMode way, const std::vector<dxf::Vec2>& points) {
    return window_.selection_ways().select_shape_hits(way, points);
}

std::vector<dxf::EntityPtr> WindowToolHost::trace_chain(const dxf::EntityPtr& start) {
    return window_.selection_ways().chain_from(start);
}

std::optional<dxf::Vec2> WindowToolHost::selection_drag_origin() { return window_.selection_ways().drag_origin(); }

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

bool WindowToolHost::show_selection_drag(dxf::Vec2 at) { return window_.selection_ways().show_move_drag(at.x, at.y); }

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
    TransformController& transform = window_.transform();
    return mode == ToolMode::ROTATE ? transform.ask_rotate_angle() : transform.ask_scale_factor();
}

QString WindowToolHost::mirror_mode_text() { return window_.transform().mirror_mode_text(); }

QString WindowToolHost::mirror_selection(dxf::Vec2 p1, dxf::Vec2 p2) {
    return window_.transform().mirror_selection_about(p1, p2);
}

QPainterPath WindowToolHost::mirror_ghost(dxf::Vec2 p1, dxf::Vec2 p2) {
    return window_.transform().mirror_ghost_path(p1, p2);
}

std::optional<LinePick> WindowToolHost::pick_line(dxf::Vec2 at) { return window_._pick_line_like(at.x, at.y); }

bool WindowToolHost::place_dimension(const DimRequest& request, const QString& error_prefix) {
    return pelmio::place_dimension(window_, request, error_prefix) != nullptr;
}

AnnotationStyle WindowToolHost::annotation_style() {
    DimensionSettingsController& dims = window_.dimension_settings();
    AnnotationStyle style;
    style.dim_style = dims.ensure_dim_style();
    style.layer = dims.ensure_dim_layer();
    const DimStyleSettings& s = dims.dim_style_settings();
    style.text_height = s.text_height;
    style.arrow_size = s.arrow_size;
    return style;
}

void WindowToolHost::copy_selection() { window_.clipboard().copy_selection(); }

bool WindowToolHost::paste_specs(const std::vector<clipboard::EntitySpec>& specs, const QString& label) {
    return window_.clipboard().paste_specs(specs, label);
}

} // namespace pelmio
